// The raw read functions: every group's cells of an AGS4 file as plain
// texts, and the one CSV and the one JSON rendering of a group that every
// surface prints.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* read_groups_raw_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* render_read_json_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* render_read_csv_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
