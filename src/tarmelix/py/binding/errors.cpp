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
    PyObject* text =
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text != nullptr) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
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
    PyObject* name = qualified_name(Py_TYPE(object));
    if (name == nullptr) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
    std::string result = utf8 != nullptr ? std::string(utf8, static_cast<std::size_t>(size))
                                         : std::string(Py_TYPE(object)->tp_name);
    if (utf8 == nullptr) PyErr_Clear();
    Py_DECREF(name);
    return result;
}

void prefix_argument_error(const char* param) {
    PyObject* pending = PyErr_Occurred();
    if (pending == nullptr || pending != PyExc_TypeError) return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* message = value != nullptr ? PyObject_Str(value) : nullptr;
    if (message == nullptr) {
        PyErr_Clear();
        message = PyUnicode_FromString("");
    }
    PyObject* text =
        message != nullptr ? PyUnicode_FromFormat("argument '%s': %U", param, message) : nullptr;
    PyObject* wrapped = text != nullptr ? PyObject_CallOneArg(PyExc_TypeError, text) : nullptr;
    Py_XDECREF(text);
    Py_XDECREF(message);
    if (wrapped == nullptr) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    if (value != nullptr) PyException_SetCause(wrapped, PyException_GetCause(value));
    PyErr_SetObject(PyExc_TypeError, wrapped);
    Py_DECREF(wrapped);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

}  // namespace tarmelix::py::binding
