// The module function staged_write(path, data, follow_links=True): bytes
// written to a file through a temporary in its folder that replaces the
// file only once it is whole.
#pragma once

#include <Python.h>

#include <borelith/platform/io_error.h>

namespace borelith::py {

// Raises the OSError subclass that matches the error's kind
// (FileNotFoundError, PermissionError, FileExistsError, ...), whose single
// argument is the error's text.
[[noreturn]] void raise_os_error(const IoError& error);

PyObject* staged_write_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
