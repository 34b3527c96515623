/*
 * Builds a handle class's type object from its PyType_Spec on first call and caches it. A failed
 * build becomes a RuntimeError chained to the build's error, and PythonError is thrown.
 */
#include "handle_class.h"

namespace borelith::py {

PyTypeObject* TypeCell::get() {
  if (type_ != nullptr) return reinterpret_cast<PyTypeObject*>(type_);
  PyObject* built = PyType_FromSpec(spec_);
  // type_ stays null on this path, so a later get() tries the build again.
  if (built == nullptr) {
    PyObject *cause_type, *cause, *cause_tb;
    PyErr_Fetch(&cause_type, &cause, &cause_tb);
    PyErr_NormalizeException(&cause_type, &cause, &cause_tb);
    // The traceback is attached to the exception itself so it survives the release of cause_tb
    // below.
    if (cause != nullptr && cause_tb != nullptr) PyException_SetTraceback(cause, cause_tb);
    Py_XDECREF(cause_type);
    Py_XDECREF(cause_tb);
    std::string text = std::string("An error occurred while initializing class ") + class_name_;
    PyRef error = created(PyObject_CallFunction(PyExc_RuntimeError, "s", text.c_str()));
    if (cause != nullptr) PyException_SetCause(error.get(), cause);  // steals `cause`
    PyErr_SetObject(PyExc_RuntimeError, error.get());
    throw PythonError{};
  }
  type_ = built;
  return reinterpret_cast<PyTypeObject*>(type_);
}

}  // namespace borelith::py
