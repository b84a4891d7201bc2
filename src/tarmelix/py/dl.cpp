// Placeholder surface: replaced by the real bindings of this subsystem.
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

PyObject* lstm_config_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* transformer_config_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* autoencoder_config_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* training_config_class(PyObject*) { return Py_NewRef(Py_None); }

}  // namespace tarmelix::py
