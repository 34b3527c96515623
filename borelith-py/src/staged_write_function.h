// The module function staged_write(path, data): bytes written to a file
// through a temporary in its folder that replaces the file only once it is
// whole.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* staged_write_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
