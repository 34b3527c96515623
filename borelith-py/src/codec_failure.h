// How transport and workbook failures reach Python: a RuntimeError
// "borelith error (exit N): <message>", N being 3 for a source that cannot
// be found and 6 for every other failure.
#pragma once

#include <borelith/core/codec_error.h>

namespace borelith::py {

[[noreturn]] void raise_codec_error(const CodecError& error);

}  // namespace borelith::py
