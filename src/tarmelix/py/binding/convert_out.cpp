#include "tarmelix/py/binding/convert_out.hpp"

namespace tarmelix::py::binding {

PyObject* to_python(const std::vector<double>& values) {
    Object list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

// Every new list counts toward the cyclic collector's thresholds, and each collection it
// triggers would walk the half-built result (and, once it has aged, everything else alive),
// which cost more than building the floats. The lists are therefore kept out of the collector's
// sight while they are filled (nothing can reach them yet, and lists of floats form no cycles)
// and handed to it once complete, exactly as tracked as any other new list.
PyObject* to_python(const Rows& table) {
    const auto row_count = static_cast<Py_ssize_t>(table.rows);
    Object rows(PyList_New(row_count));
    if (!rows) return nullptr;
    PyObject_GC_UnTrack(rows.get());
    const double* value = table.values.data();
    for (Py_ssize_t r = 0; r < row_count; ++r) {
        PyObject* row = PyList_New(static_cast<Py_ssize_t>(table.cols));
        if (row == nullptr) return nullptr;
        PyObject_GC_UnTrack(row);
        PyList_SET_ITEM(rows.get(), r, row);
        for (std::size_t c = 0; c < table.cols; ++c) {
            PyObject* item = PyFloat_FromDouble(*value++);
            if (item == nullptr) return nullptr;
            PyList_SET_ITEM(row, static_cast<Py_ssize_t>(c), item);
        }
    }
    for (Py_ssize_t r = 0; r < row_count; ++r) PyObject_GC_Track(PyList_GET_ITEM(rows.get(), r));
    PyObject_GC_Track(rows.get());
    return rows.release();
}

}  // namespace tarmelix::py::binding
