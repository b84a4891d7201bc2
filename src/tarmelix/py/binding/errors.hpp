#pragma once

// How failures cross the Python boundary. Inside a binding body a Python exception is signalled
// by throwing PythonError once the exception is set; every entry point catches it (and any C++
// exception) in `guard`, so nothing unconverted ever reaches the interpreter.

#include <Python.h>

#include <string>
#include <string_view>

#include "tarmelix/common/out_of_memory.hpp"
#include "tarmelix/py/binding/object.hpp"

namespace tarmelix::py::binding {

// Thrown after a Python exception has been set; the entry point returns NULL.
struct PythonError {};

// Sets ValueError with `message` and throws PythonError.
[[noreturn]] void raise_value_error(std::string_view message);
// Sets an exception of `type` with `message` and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view message);
// Throws PythonError if `object` is NULL (an exception is then already set); returns it otherwise.
PyObject* check(PyObject* object);

// Sets the module's internal-failure exception (derived from BaseException, so handlers of
// Exception do not swallow a broken invariant). Aborts the process if even that fails.
void set_internal_failure(const char* text) noexcept;

// The qualified name of an object's type, as shown in conversion messages ("int", "NoneType").
std::string type_name(PyObject* object);

// The pending exception, taken out of the interpreter as one object (its traceback attached),
// or NULL when none is pending.
Object take_raised_exception();

// Replaces a pending exception that is exactly TypeError by TypeError "argument '{param}': ...",
// keeping its cause. Any other pending exception is left alone.
void prefix_argument_error(const char* param);

// Runs a binding body, turning PythonError and C++ exceptions into a set Python exception.
template <class Body>
auto guard(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const PythonError&) {
    } catch (const common::OutOfMemory& failure) {
        PyErr_SetString(PyExc_MemoryError, failure.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& failure) {
        set_internal_failure(failure.what());
    } catch (...) {
        set_internal_failure(nullptr);
    }
    return {};
}

}  // namespace tarmelix::py::binding
