#pragma once

// Module functions. A function is declared as a struct:
//
//   struct PySma {
//       static constexpr const char* name = "py_sma";
//       static constexpr const char* doc = "Simple Moving Average.";
//       static constexpr std::array params = {Param{"prices"}, Param{"window"}};
//       static auto call(std::vector<double> prices, std::uint64_t window) { ... }
//   };
//
// and built with `function<PySma>(module)`. Its docstring is "py_sma(prices, window)\n--\n\n"
// followed by `doc` (see signature_doc.hpp).

#include <Python.h>

#include <algorithm>
#include <array>
#include <string>

#include "tarmelix/py/binding/invoke.hpp"
#include "tarmelix/py/binding/object.hpp"
#include "tarmelix/py/binding/signature_doc.hpp"

namespace tarmelix::py::binding {

template <class Definition>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const Signature signature{std::string(Definition::name) + "()", Definition::params};
        return with_parsed_arguments<Definition::params.size()>(
            signature, args, nargs, kwnames, [](PyObject* const* slots) {
                return Callable<decltype(&Definition::call)>::template call<Definition::params>(
                    &Definition::call, slots);
            });
    });
}

// A built-in function bound to `module` (its __self__ is the module, its __module__ the
// module's name).
template <class Definition>
PyObject* function(PyObject* module) {
    // PyMethodDef keeps pointers to its texts, so they live as long as the process.
    static const std::string doc =
        signature_doc(Definition::name, CallKind::Plain, Definition::params, Definition::doc);
    static PyMethodDef definition{
        Definition::name,
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function_entry<Definition>)),
        METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
    Object module_name(PyModule_GetNameObject(module));
    if (!module_name) return nullptr;
    return PyCFunction_NewEx(&definition, module, module_name.get());
}

}  // namespace tarmelix::py::binding
