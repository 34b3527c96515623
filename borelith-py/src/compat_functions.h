// The module functions of the compatibility writer (compat_emit.h):
//   emit_ags4_compat(tables) -> bytes
//   emit_ags4_compat_to_path(tables, path) -> None, through a temporary file
//     beside `path` (MatrixStream) that replaces it only once every group is
//     written and on the device.
// A refused record or value raises ValueError with the emitter's text; the
// file function raises RuntimeError "compat write: temp file: ..." when the
// temporary cannot be made, "compat write: flush: ..." and "compat write:
// rename into place: ..." when finishing fails. Whatever fails, `path`
// keeps its content and no temporary remains.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* emit_ags4_compat_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* emit_ags4_compat_to_path_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                         PyObject* kwnames);

}  // namespace borelith::py
