// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/py/binding/convert_in.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/object.hpp"

namespace tarmelix::py::binding {
namespace {

bool refuse(PyObject* object, const char* target) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'",
                 type_name(object).c_str(), target);
    return false;
}

bool type_attribute_is(PyObject* type, const char* attribute,
                       std::initializer_list<const char*> names) {
    Object value(PyObject_GetAttrString(type, attribute));
    if (!value || !PyUnicode_Check(value.get())) {
        PyErr_Clear();
        return false;
    }
    const char* text = PyUnicode_AsUTF8(value.get());
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    for (const char* name : names)
        if (std::strcmp(text, name) == 0) return true;
    return false;
}

bool is_numpy_bool(PyObject* object) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    return type_attribute_is(type, "__module__", {"numpy"}) &&
           type_attribute_is(type, "__name__", {"bool_", "bool"});
}

// The checks every list kind shares: a str is refused outright, anything else must pass the
// sequence-protocol check.
bool accept_sequence(PyObject* object) {
    if (PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return false;
    }
    if (!PySequence_Check(object)) return refuse(object, "Sequence");
    return true;
}

// Iterates any sequence, converting each item with `convert`.
template <class T>
bool convert_items(PyObject* object, std::vector<T>& out) {
    out.clear();
    // The length only reserves space, and a sequence may claim far more than it yields, so the
    // reservation is capped; a longer sequence simply grows the vector.
    constexpr Py_ssize_t kLargestReservation = Py_ssize_t{1} << 16;
    Py_ssize_t size = PySequence_Size(object);
    if (size < 0)
        PyErr_Clear();
    else
        out.reserve(static_cast<std::size_t>(std::min(size, kLargestReservation)));
    Object iterator(PyObject_GetIter(object));
    if (!iterator) return false;
    while (true) {
        Object item(PyIter_Next(iterator.get()));
        if (!item) return !PyErr_Occurred();
        T value{};
        if (!convert(item.get(), value)) return false;
        out.push_back(std::move(value));
    }
}

// Exact lists and tuples: exact floats are read in place. Other items go through the generic
// conversion with a reference held, and the size is re-read each step because a conversion
// hook may change the list, exactly as list iteration would see it.
bool convert_float_items_fast(PyObject* sequence, std::vector<double>& out) {
    const bool is_list = PyList_CheckExact(sequence);
    auto size = [&] { return is_list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence); };
    out.clear();
    out.reserve(static_cast<std::size_t>(size()));
    for (Py_ssize_t i = 0; i < size(); ++i) {
        PyObject* item = is_list ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
        if (PyFloat_CheckExact(item)) {
            out.push_back(PyFloat_AS_DOUBLE(item));
            continue;
        }
        const Object held(Py_NewRef(item));  // a conversion hook may drop it from the list
        double value = 0.0;
        if (!convert(held.get(), value)) return false;
        out.push_back(value);
    }
    return true;
}

bool is_native_double_format(const char* format) {
    if (format == nullptr) return false;
    std::string_view text(format);
    return text == "d" || text == "@d" || text == "=d" ||
           (text == "<d" && std::endian::native == std::endian::little) ||
           (text == ">d" && std::endian::native == std::endian::big);
}

// A one-dimensional C-contiguous float64 buffer (a NumPy array, array('d'), memoryview) is
// copied in one go. Returns false without an exception when the object does not qualify.
bool copy_float64_buffer(PyObject* object, std::vector<double>& out) {
    if (!PyObject_CheckBuffer(object)) return false;
    // Released however the copy ends: the resize below may throw (out of memory), and a buffer
    // left held keeps its exporter locked (a NumPy array that can never be resized again).
    struct HeldBuffer {
        Py_buffer view{};
        bool held = false;
        ~HeldBuffer() {
            if (held) PyBuffer_Release(&view);
        }
    } buffer;
    if (PyObject_GetBuffer(object, &buffer.view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        return false;
    }
    buffer.held = true;
    const Py_buffer& view = buffer.view;
    const bool usable =
        view.ndim == 1 && view.itemsize == sizeof(double) && is_native_double_format(view.format);
    if (usable) {
        out.resize(static_cast<std::size_t>(view.len) / sizeof(double));
        if (!out.empty()) std::memcpy(out.data(), view.buf, out.size() * sizeof(double));
    }
    return usable;
}

}  // namespace

bool convert(PyObject* object, double& out) {
    if (PyFloat_CheckExact(object)) {
        out = PyFloat_AS_DOUBLE(object);
        return true;
    }
    out = PyFloat_AsDouble(object);
    return !(out == -1.0 && PyErr_Occurred());
}

bool convert(PyObject* object, std::uint64_t& out) {
    if (PyLong_Check(object)) {
        out = PyLong_AsUnsignedLongLong(object);
    } else {
        Object index(PyNumber_Index(object));
        if (!index) return false;
        out = PyLong_AsUnsignedLongLong(index.get());
    }
    return !(out == static_cast<std::uint64_t>(-1) && PyErr_Occurred());
}

bool convert(PyObject* object, bool& out) {
    if (PyBool_Check(object)) {
        out = object == Py_True;
        return true;
    }
    if (!is_numpy_bool(object)) return refuse(object, "PyBool");
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return false;
    out = truth == 1;
    return true;
}

bool convert(PyObject* object, std::string& out) {
    if (!PyUnicode_Check(object)) return refuse(object, "PyString");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) return false;
    out.assign(utf8, static_cast<std::size_t>(size));
    return true;
}

bool convert(PyObject* object, std::vector<double>& out) {
    if (!accept_sequence(object)) return false;
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object))
        return convert_float_items_fast(object, out);
    if (copy_float64_buffer(object, out)) return true;
    return convert_items(object, out);
}

bool convert(PyObject* object, std::vector<std::string>& out) {
    return accept_sequence(object) && convert_items(object, out);
}

bool convert(PyObject* object, std::vector<std::uint64_t>& out) {
    return accept_sequence(object) && convert_items(object, out);
}

bool convert(PyObject* object, std::vector<std::vector<double>>& out) {
    return accept_sequence(object) && convert_items(object, out);
}

bool convert(PyObject* object, Mapping& out) {
    if (!PyDict_Check(object)) return refuse(object, "PyDict");
    out.dict = object;
    return true;
}

}  // namespace tarmelix::py::binding
