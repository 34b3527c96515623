// merge_files: two or more AGS4 documents merged into one, with the merge's
// warnings and revisions as JSON text.
#pragma once

#include <Python.h>

namespace borelith::py {

// merge_files(files, on_type_clash="error", on_missing_tran="reconcile",
// dict_version=None, encoding=None, tran_issue=None, tran_date=None,
// tran_producer=None, tran_recipient=None, tran_status=None,
// tran_description=None, tran_remarks=None, dict_rows="keep",
// row_order="input", on_code_case="keep", recode=None)
PyObject* merge_files(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace borelith::py
