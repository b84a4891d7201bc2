// Placeholder surface: replaced by the real bindings of this subsystem.
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

PyObject* trading_env_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* q_learning_agent_class(PyObject*) { return Py_NewRef(Py_None); }

}  // namespace tarmelix::py
