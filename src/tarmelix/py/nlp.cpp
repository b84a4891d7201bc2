// Placeholder surface: replaced by the real bindings of this subsystem.
#include "tarmelix/py/surfaces.hpp"

namespace tarmelix::py {

PyObject* fin_sentiment_analyzer_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* financial_ner_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* zero_shot_classifier_class(PyObject*) { return Py_NewRef(Py_None); }
PyObject* py_sentiment_label_function(PyObject*) { return Py_NewRef(Py_None); }

}  // namespace tarmelix::py
