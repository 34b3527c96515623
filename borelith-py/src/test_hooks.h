// Test-only functions of the module, compiled in only when the build turns
// on BORELITH_PY_TEST_HOOKS (the test build of tools/test; never a release
// wheel). They exercise the call frame without needing any engine: the
// argument matcher and converters, the result and failure dictionaries, a
// handle class, and deliberate internal faults. They are bound as module
// attributes whose names start with "_test" and are not listed in __all__.
#pragma once

#include <Python.h>

namespace borelith::py {

#ifdef BORELITH_PY_TEST_HOOKS
void add_test_hooks(PyObject* module);
#else
inline void add_test_hooks(PyObject*) {}
#endif

}  // namespace borelith::py
