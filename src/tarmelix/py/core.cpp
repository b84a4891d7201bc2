// Placeholder surface: replaced by the real bindings of this subsystem.
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

PyObject* risk_metrics_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* drawdown_tracker_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* min_max_scaler_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* standard_scaler_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_kelly_fraction_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_kelly_position_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_rsi_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_bollinger_bands_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_volatility_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_portfolio_returns_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_sharpe_ratio_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_max_drawdown_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_normalize_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_softmax_function(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_sigmoid_function(PyObject*) { return Py_NewRef(Py_None); }

}  // namespace tarmelix::py
