#pragma once

// How a declared function or class reaches the module: each subsystem lists its declarations
// in a `registrations<...>()` table, and the module adds them under their declared names in
// the public order it fixes.

#include <Python.h>

#include <array>

#include "tarmelix/py/binding/class.hpp"
#include "tarmelix/py/binding/function.hpp"

namespace tarmelix::py::binding {

struct Registration {
    const char* name;
    PyObject* (*build)(PyObject* module);  // a new reference, or NULL with an exception set
};

// A class declaration has a Core; anything else is a module function.
template <class Declaration>
constexpr Registration registration() {
    if constexpr (requires { typename Declaration::Core; })
        return {Declaration::name, class_type<Declaration>};
    else
        return {Declaration::name, function<Declaration>};
}

template <class... Declarations>
constexpr std::array<Registration, sizeof...(Declarations)> registrations() {
    return {registration<Declarations>()...};
}

}  // namespace tarmelix::py::binding
