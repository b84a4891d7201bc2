// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/py/binding/errors.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarmelix::py::binding {
namespace {

constexpr const char* kGenericFailureText = "internal error in tarmelix_ml";

[[noreturn]] void abort_at_boundary() {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
}

PyObject* internal_failure_type() {
    // Lives for the whole process, like the module itself.
    static PyObject* type =
        PyErr_NewException("tarmelix_ml.InternalError", PyExc_BaseException, nullptr);
    return type;
}

PyObject* qualified_name(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
    return PyType_GetQualName(type);
#else  // 3.10 has no accessor; its __qualname__ attribute is the same text
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__");
#endif
}

}  // namespace

void raise(PyObject* type, std::string_view message) {
    const Object text(
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (text) PyErr_SetObject(type, text.get());
    throw PythonError{};
}

void raise_value_error(std::string_view message) { raise(PyExc_ValueError, message); }

PyObject* check(PyObject* object) {
    if (object == nullptr) throw PythonError{};
    return object;
}

void set_internal_failure(const char* text) noexcept {
    PyObject* type = internal_failure_type();
    if (type == nullptr) abort_at_boundary();
    PyErr_SetString(type, text != nullptr && *text != '\0' ? text : kGenericFailureText);
    if (!PyErr_Occurred()) abort_at_boundary();
}

std::string type_name(PyObject* object) {
    const Object name(qualified_name(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

Object take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return Object(PyErr_GetRaisedException());
#else  // before 3.12 an exception is fetched as three parts, the value maybe not yet made
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const Object owned_type(type);
    const Object owned_traceback(traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    return Object(value);
#endif
}

void prefix_argument_error(const char* param) {
    PyObject* pending = PyErr_Occurred();
    if (pending == nullptr || pending != PyExc_TypeError) return;
    const Object raised = take_raised_exception();
    Object message(raised ? PyObject_Str(raised.get()) : nullptr);
    if (!message) {
        PyErr_Clear();
        message = Object(PyUnicode_FromString(""));
    }
    const Object text(message ? PyUnicode_FromFormat("argument '%s': %U", param, message.get())
                              : nullptr);
    const Object wrapped(text ? PyObject_CallOneArg(PyExc_TypeError, text.get()) : nullptr);
    if (!wrapped) return;  // what failed on the way is the pending exception
    if (raised) PyException_SetCause(wrapped.get(), PyException_GetCause(raised.get()));
    PyErr_SetObject(PyExc_TypeError, wrapped.get());
}

}  // namespace tarmelix::py::binding
