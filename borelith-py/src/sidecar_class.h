// The class Sidecar: a read-only handle to one validity certificate
// (borelith/core/sidecar.h) with its byte-offset index.
//
// Instances come only from Sidecar.mint, which validates the bytes itself
// and refuses any error finding, and from Sidecar.from_json; nothing ever
// changes one. Every method and attribute reads the certificate under a
// shared borrow; run_check holds one on its `cert` for its whole call, also
// while it runs without the interpreter lock.
#pragma once

#include <Python.h>

#include <borelith/core/sidecar.h>

namespace borelith::py {

// The type object, built on first use and kept for the life of the process
// (PythonError when it cannot be built).
PyTypeObject* sidecar_type();

}  // namespace borelith::py
