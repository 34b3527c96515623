// Entry points of the check functions: run_check, and the engine's
// identity and rule catalogue (engine_version, engine_fingerprint,
// list_rules).
#pragma once

#include <Python.h>

namespace borelith::py {

// run_check(path=None, text=None, data=None, dict_version=None,
// include_warnings=False, include_fyi=False, warnings_as_errors=False,
// check_files=False, encoding=None, dict_path=None, dict_bytes=None,
// dict_replace=False, cert=None, strict_cert=False, keep_reading=False)
PyObject* run_check(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

PyObject* engine_version(PyObject* module, PyObject* unused);
PyObject* engine_fingerprint(PyObject* module, PyObject* unused);
PyObject* list_rules(PyObject* module, PyObject* unused);

}  // namespace borelith::py
