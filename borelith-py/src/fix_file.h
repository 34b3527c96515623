// fix_file, the mechanical fixes of one AGS4 document, and the Python form
// of a fix ledger that the emit functions hand out as well.
#pragma once

#include <Python.h>

#include <span>

#include <borelith/validator/fixes.h>

#include "py_ref.h"

namespace borelith::py {

// fix_file(path=None, text=None, data=None, dict_version=None,
// encoding=None, include_risky=False, only=None, exclude=None,
// dict_path=None, dict_bytes=None, dict_replace=False,
// on_code_case="keep", recode=None)
PyObject* fix_file(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A new list with one dict per record, in ledger order: "kind", "label",
// "rule", "line" (int, or None for a whole-file repair) and "risk" ("safe"
// or "risky"), in this order.
PyRef applied_to_py(std::span<const FixRecord> ledger);

}  // namespace borelith::py
