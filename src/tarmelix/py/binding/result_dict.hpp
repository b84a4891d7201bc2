#pragma once

// The dicts calls return. A result with fixed keys declares them once, as a DictShape: the keys
// become interned str objects and a template dict holding them in order, both made on first use
// and kept for the life of the process. Each result is a copy of the template (sized right from
// the start, so filling it never resizes) whose values are then replaced in key order: a copy
// and one store per value, the same for a training loop's step and a one-off report.
//
//     static const binding::DictShape shape{"features", "terminal"};
//     return binding::ResultDict(shape).add(state.features).add(state.done);
//
// A dict whose keys are data (a probability per label, an array per output) is an OpenDict.

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tarmelix/py/binding/convert_out.hpp"
#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/object.hpp"

namespace tarmelix::py::binding {

// An interned str for `text`, made once and kept for the life of the process (a borrowed
// reference), for keys and for values that recur in every result, such as labels.
PyObject* interned(const char* text);

class DictShape {
  public:
    // The keys in their documented order. Needs the GIL, like everything here.
    DictShape(std::initializer_list<const char*> keys);
    explicit DictShape(std::span<const char* const> keys);
    DictShape(const DictShape&) = delete;
    DictShape& operator=(const DictShape&) = delete;

    PyObject* const* begin() const { return keys_.data(); }
    PyObject* const* end() const { return keys_.data() + keys_.size(); }
    // A new dict with every key, each value None. PyDict_Copy of a dict without deleted
    // entries is one allocation of the right size and a copy of its table, far cheaper than
    // inserting the keys one by one.
    Object copy() const {
        PyObject* dict = PyDict_Copy(template_);
        if (dict == nullptr) throw PythonError{};
        return Object(dict);
    }

  private:
    // Owned, and never released: shapes live in statics, which are destroyed after the
    // interpreter has finalized, when no reference may be dropped any more.
    std::vector<PyObject*> keys_;
    PyObject* template_;
};

// A result dict of a DictShape, filled in key order. Converting it while a key still lacks its
// value is a bug in the surface and fails as an internal error.
class ResultDict {
  public:
    explicit ResultDict(const DictShape& shape)
        : dict_(shape.copy()), next_key_(shape.begin()), end_key_(shape.end()) {}

    // The next key's value; throws PythonError if converting it fails.
    template <class V>
    ResultDict&& add(V&& value) && {
        store(to_python(std::forward<V>(value)));
        return std::move(*this);
    }
    template <class V>
    ResultDict& add(V&& value) & {
        store(to_python(std::forward<V>(value)));
        return *this;
    }

    PyObject* release() {
        if (next_key_ != end_key_) unfilled_key();
        return dict_.release();
    }

  private:
    // Inline: a training loop stores several values per step.
    void store(PyObject* value) {
        Object owned(value);
        if (value == nullptr) throw PythonError{};
        if (next_key_ == end_key_) too_many_values();
        if (PyDict_SetItem(dict_.get(), *next_key_, value) != 0) throw PythonError{};
        ++next_key_;
    }
    [[noreturn]] static void too_many_values();
    [[noreturn]] static void unfilled_key();

    Object dict_;
    PyObject* const* next_key_;  // the key the next value goes under
    PyObject* const* end_key_;
};

inline PyObject* to_python(ResultDict&& dict) { return dict.release(); }

// A list of one result dict per item, each converted as soon as it is built (no vector of
// pending dicts in between: a long list of entities costs only its dicts).
template <class T, class Build>
Object list_of(const std::vector<T>& items, Build build) {
    Object list(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), build(items[i]).release());
    return list;
}

// A dict whose keys are only known at run time, in insertion order.
class OpenDict {
  public:
    OpenDict() : dict_(check(PyDict_New())) {}

    // Stores `value` under `key` (a borrowed str, or text to convert); throws PythonError if a
    // conversion fails.
    template <class V>
    OpenDict& set(PyObject* key, V&& value) {
        Object converted(check(to_python(std::forward<V>(value))));
        if (PyDict_SetItem(dict_.get(), key, converted.get()) != 0) throw PythonError{};
        return *this;
    }
    template <class V>
    OpenDict& set(std::string_view key, V&& value) {
        Object key_object(check(to_python(key)));
        return set(key_object.get(), std::forward<V>(value));
    }

    PyObject* release() { return dict_.release(); }

  private:
    Object dict_;
};

inline PyObject* to_python(OpenDict&& dict) { return dict.release(); }

}  // namespace tarmelix::py::binding
