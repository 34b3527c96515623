// The parse functions: one AGS4 document, given as a path, a text or bytes,
// handed to Python in the shape one reader of the scripting layer needs.
//   parse_primitives: every cell as a str, per group and DATA row;
//   parse_arrow: per-group metadata and the Reading handle that keeps the
//     parsed document natively (reading_class.h);
//   parse_compat_arrow: per group one all-text Arrow table
//     (group_tables.h), every GROUP occurrence and the ragged DATA rows.
// A document that cannot be read gives the failure dictionary; only an
// argument that cannot be converted raises. parse_arrow and
// parse_compat_arrow release the interpreter lock while they read and
// parse; every Python object is built with it held.
#pragma once

#include <Python.h>

#include <borelith/parse/parsed_file.h>

#include "py_ref.h"

namespace borelith::py {

PyObject* parse_primitives_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* parse_arrow_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* parse_compat_arrow_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// What run_check(keep_reading=True) hands out of the document it checked:
// "group_order", then per group ("groups") what parse_arrow gives but the
// number of DATA rows ("rows") for their lines (a caller that wants those
// asks table_for for a _line column, without an object per row), then the
// Reading that keeps the document ("_handle"). Holds the lock.
PyRef kept_reading(ParsedFile doc);

}  // namespace borelith::py
