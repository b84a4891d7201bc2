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
    DictShape(const DictShape&) = delete;
    DictShape& operator=(const DictShape&) = delete;

    std::size_t size() const { return keys_.size(); }
    PyObject* key(std::size_t index) const { return keys_[index]; }
    // A new dict with every key, each value None.
    Object copy() const;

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
    explicit ResultDict(const DictShape& shape) : shape_(&shape), dict_(shape.copy()) {}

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

    PyObject* release();

  private:
    void store(PyObject* value);

    const DictShape* shape_;
    Object dict_;
    std::size_t filled_ = 0;
};

inline PyObject* to_python(ResultDict dict) { return dict.release(); }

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

inline PyObject* to_python(OpenDict dict) { return dict.release(); }

}  // namespace tarmelix::py::binding
