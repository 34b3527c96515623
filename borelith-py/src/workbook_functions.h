// The workbook functions: AGS4 to an XLSX workbook and a workbook back to
// AGS4, between files (ags4_to_excel, excel_to_ags4) or in memory
// (ags4_bytes_to_xlsx, xlsx_bytes_to_ags4). Each returns the stats dict
// ("sheets_written", "rows_written", "warnings"), the in-memory ones as
// (bytes, stats); every failure is a RuntimeError "borelith error (exit N):
// <message>".
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* ags4_to_excel_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* excel_to_ags4_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* ags4_bytes_to_xlsx_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* xlsx_bytes_to_ags4_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
