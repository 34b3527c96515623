// How transport and workbook failures reach Python: a RuntimeError
// "borelith error (exit N): <message>", N being 3 for a source that cannot
// be found and 6 for every other failure.
#pragma once

#include <utility>

#include <borelith/core/codec_error.h>
#include <borelith/platform/expected.h>

namespace borelith::py {

[[noreturn]] void raise_codec_error(const CodecError& error);

// The value of a codec operation, or its failure raised as above.
template <class T>
T or_raise(Expected<T, CodecError> result) {
  if (!result) raise_codec_error(result.error());
  return std::move(*result);
}

}  // namespace borelith::py
