#include "tarmelix/py/binding/result_dict.hpp"

#include <stdexcept>

namespace tarmelix::py::binding {

PyObject* interned(const char* text) { return check(PyUnicode_InternFromString(text)); }

DictShape::DictShape(std::initializer_list<const char*> keys) : template_(check(PyDict_New())) {
    keys_.reserve(keys.size());
    for (const char* text : keys) {
        keys_.push_back(interned(text));
        if (PyDict_SetItem(template_, keys_.back(), Py_None) != 0) throw PythonError{};
    }
}

// PyDict_Copy of a dict without deleted entries is one allocation of the right size and a
// memcpy of its table, far cheaper than inserting the keys one by one.
Object DictShape::copy() const { return Object(check(PyDict_Copy(template_))); }

void ResultDict::store(PyObject* value) {
    Object owned(check(value));
    if (filled_ == shape_->size())
        throw std::logic_error("result dict given more values than keys");
    if (PyDict_SetItem(dict_.get(), shape_->key(filled_), owned.get()) != 0) throw PythonError{};
    ++filled_;
}

PyObject* ResultDict::release() {
    if (filled_ != shape_->size()) throw std::logic_error("result dict left a key without a value");
    return dict_.release();
}

}  // namespace tarmelix::py::binding
