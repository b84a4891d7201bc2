/*
 * Builds the two things a DictShape holds, the interned keys and a template dict mapping each key
 * to None, and raises the two logic errors ResultDict reports when values and keys do not line up.
 */
#include "tarmelix/py/binding/result_dict.hpp"

#include <stdexcept>

namespace tarmelix::py::binding {

PyObject* interned(const char* text) { return check(PyUnicode_InternFromString(text)); }

DictShape::DictShape(std::initializer_list<const char*> keys)
    : DictShape(std::span<const char* const>(keys.begin(), keys.size())) {}

DictShape::DictShape(std::span<const char* const> keys) : template_(check(PyDict_New())) {
    keys_.reserve(keys.size());
    for (const char* text : keys) {
        keys_.push_back(interned(text));
        // A repeated key lands once in the template but twice in keys_, so it takes two values.
        if (PyDict_SetItem(template_, keys_.back(), Py_None) != 0) throw PythonError{};
    }
}

void ResultDict::too_many_values() {
    throw std::logic_error("result dict given more values than keys");
}

void ResultDict::unfilled_key() {
    throw std::logic_error("result dict left a key without a value");
}

}  // namespace tarmelix::py::binding
