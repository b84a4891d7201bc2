// Placeholder surface: replaced by the real bindings of this subsystem.
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

PyObject* tf_session_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_tf_bridge_class(PyObject*) { return Py_NewRef(Py_None); }

}  // namespace tarmelix::py
