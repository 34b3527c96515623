// diff_files: the revision delta between two AGS4 documents as JSON text.
#pragma once

#include <Python.h>

namespace borelith::py {

// diff_files(a, b, dict_version=None, encoding=None)
PyObject* diff_files(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
