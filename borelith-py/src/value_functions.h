// The value functions: the category of an AGS TYPE code, its numeric
// display hint, and a cell's text read as a Python value of its TYPE, as
// the engine reads it everywhere else.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* canonical_type_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* display_hint_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* parse_value_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
