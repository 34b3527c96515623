// The transport functions: any file or byte string zstd-compressed
// ("pack"), or compressed and sealed in an age passphrase envelope
// ("lock"), and restored ("unpack", "unlock"). Every failure is a
// RuntimeError "borelith error (exit N): <message>", N being 3 for a source
// that cannot be found, 5 for a destination that is the source and 6
// otherwise.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* transport_pack_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* transport_unpack_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* transport_lock_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* transport_unlock_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* transport_pack_bytes_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* transport_unpack_bytes_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);
PyObject* transport_lock_bytes_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* transport_unlock_bytes_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);

}  // namespace borelith::py
