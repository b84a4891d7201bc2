#pragma once

// Conversions of Python arguments into C++ values, chosen by the C++ parameter type:
//   double                         float
//   std::uint64_t                  count (unsigned 64-bit; negative -> OverflowError)
//   bool                           bool (True/False or a NumPy bool scalar only)
//   std::string                    text (str, taken as UTF-8)
//   std::vector<double>            float list (exact list/tuple of floats and float64 buffers
//                                  take fast paths with identical results)
//   std::vector<std::string>       text list
//   std::vector<std::uint64_t>     count list
//   std::vector<std::vector<double>>  list of float rows
//   Mapping                        dict (borrowed for the call)
// Each `convert` returns false with a Python exception set on failure.

#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarmelix::py::binding {

// A dict argument, borrowed from the caller for the duration of the call.
struct Mapping {
    PyObject* dict;
};

bool convert(PyObject* object, double& out);
bool convert(PyObject* object, std::uint64_t& out);
bool convert(PyObject* object, bool& out);
bool convert(PyObject* object, std::string& out);
bool convert(PyObject* object, std::vector<double>& out);
bool convert(PyObject* object, std::vector<std::string>& out);
bool convert(PyObject* object, std::vector<std::uint64_t>& out);
bool convert(PyObject* object, std::vector<std::vector<double>>& out);
bool convert(PyObject* object, Mapping& out);

}  // namespace tarmelix::py::binding
