#pragma once

// The one argument parser behind every function, method and constructor: it matches positional
// and keyword arguments to named parameters and raises the TypeError texts callers rely on.

#include <Python.h>

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace tarmelix::py::binding {

struct NoDefault {};

// A parameter's default, used (without conversion) when the argument is omitted.
using DefaultValue = std::variant<NoDefault, double, std::uint64_t, bool, const char*>;

struct Param {
    const char* name;
    DefaultValue default_value = NoDefault{};

    constexpr bool required() const { return std::holds_alternative<NoDefault>(default_value); }
};

struct Signature {
    std::string display;  // "py_sma()", "RiskMetrics.compute()", "DrawdownTracker.__new__()"
    std::span<const Param> params;
};

// Fills `slots` (one per parameter, NULL when omitted) from a fast call. Returns false with
// TypeError set when the call does not fit the signature.
bool parse_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots);

// The same for a constructor's argument tuple and keyword dict (either may be NULL).
bool parse_tuple_and_dict(const Signature& signature, PyObject* args, PyObject* kwargs,
                          PyObject** slots);

}  // namespace tarmelix::py::binding
