// Placeholder surface: replaced by the real bindings of this subsystem.
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

PyObject* backtest_result_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* run_backtest_function(PyObject*) { return Py_NewRef(Py_None); }

}  // namespace tarmelix::py
