#pragma once

// Conversions of C++ results into new Python objects. Each `to_python` returns a new reference,
// or NULL with an exception set.
//   double -> float, std::uint64_t/std::int64_t/int -> int, bool -> bool, std::string -> str,
//   std::vector<T> -> list, std::tuple<...> -> tuple, Rows -> list of float lists,
//   std::optional<T> -> T or None, Object -> the object itself,
//   std::expected<T, E> -> T, or ValueError(E.message()) for an error value.
// Result dicts are in result_dict.hpp.

#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/object.hpp"

namespace tarmelix::py::binding {

inline PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
inline PyObject* to_python(bool value) { return PyBool_FromLong(value ? 1 : 0); }
inline PyObject* to_python(int value) { return PyLong_FromLong(value); }
inline PyObject* to_python(long value) { return PyLong_FromLong(value); }
inline PyObject* to_python(long long value) { return PyLong_FromLongLong(value); }
inline PyObject* to_python(unsigned long value) { return PyLong_FromUnsignedLong(value); }
inline PyObject* to_python(unsigned long long value) { return PyLong_FromUnsignedLongLong(value); }
inline PyObject* to_python(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
inline PyObject* to_python(const std::string& text) { return to_python(std::string_view(text)); }
inline PyObject* to_python(const char* text) { return to_python(std::string_view(text)); }
inline PyObject* to_python(Object object) { return object.release(); }
// Raw pointers would silently become bools; hand over owned objects as Object instead.
template <class T>
PyObject* to_python(T*) = delete;

PyObject* to_python(const std::vector<double>& values);

// A row-major table of doubles (rows x cols values), converted to a list of float lists.
struct Rows {
    std::vector<double> values;
    std::size_t rows;
    std::size_t cols;
};
PyObject* to_python(const Rows& table);

// The value of a core result, or ValueError with the error's message (thrown as PythonError).
template <class T, class E>
T value_or_raise(std::expected<T, E> result) {
    if (!result) raise_value_error(result.error().message());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class T>
PyObject* to_python(std::vector<T> values);
template <class... T>
PyObject* to_python(std::tuple<T...> values);
template <class T>
PyObject* to_python(std::optional<T> value);
template <class T, class E>
PyObject* to_python(std::expected<T, E>&& result);

template <class T>
PyObject* to_python(std::vector<T> values) {
    Object list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = to_python(std::move(values[i]));
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

template <class... T>
PyObject* to_python(std::tuple<T...> values) {
    Object tuple(PyTuple_New(sizeof...(T)));
    if (!tuple) return nullptr;
    bool ok = true;
    std::apply(
        [&](auto&... item) {
            Py_ssize_t index = 0;
            ((ok = ok &&
                   [&] {
                       PyObject* converted = to_python(std::move(item));
                       if (converted == nullptr) return false;
                       PyTuple_SET_ITEM(tuple.get(), index++, converted);
                       return true;
                   }()),
             ...);
        },
        values);
    return ok ? tuple.release() : nullptr;
}

template <class T>
PyObject* to_python(std::optional<T> value) {
    if (!value) Py_RETURN_NONE;
    return to_python(std::move(*value));
}

template <class T, class E>
PyObject* to_python(std::expected<T, E>&& result) {
    if constexpr (std::is_void_v<T>) {
        value_or_raise(std::move(result));
        Py_RETURN_NONE;
    } else {
        return to_python(value_or_raise(std::move(result)));
    }
}

}  // namespace tarmelix::py::binding
