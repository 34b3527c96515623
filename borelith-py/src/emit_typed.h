// The module functions that emit AGS4 from typed Arrow tables:
//   emit_ags4_from_arrow(tables, edition=None, mode=None, units=None,
//     types=None, synthesise_metadata=False, tran_issue=None, tran_date=None,
//     tran_producer=None, tran_recipient=None, tran_status=None,
//     tran_description=None, tran_remarks=None, dict_rows=None,
//     row_order=None) -> (bytes, findings_json, applied, fixes_applied)
//   emit_ags4_from_arrow_unchecked(tables, edition=None, units=None,
//     types=None) -> bytes
// Every argument is converted first, in parameter order (every table read
// in full); then the checks run in this order and the first refusal raises:
// mode (RuntimeError), edition (RuntimeError), the TRAN stamp (ValueError),
// dict_rows and row_order (ValueError). An emitter failure raises
// RuntimeError with its text. Both hold the interpreter lock throughout.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* emit_ags4_from_arrow_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* emit_ags4_from_arrow_unchecked_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames);

}  // namespace borelith::py
