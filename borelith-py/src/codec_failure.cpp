#include "codec_failure.h"

#include <Python.h>

#include <string>

#include "call_frame.h"

namespace borelith::py {

// Raises a codec failure as RuntimeError, its text carrying the error's exit code and its message
// shaped by the given recovery hints.
void raise_codec_error(const CodecError& error, const RecoveryHints& hints) {
  raise(PyExc_RuntimeError,
        "borelith error (exit " + std::to_string(error.exit_code()) + "): " + error.message(hints));
}

}  // namespace borelith::py
