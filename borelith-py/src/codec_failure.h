// How transport and workbook failures reach Python: a RuntimeError
// "borelith error (exit N): <message>", N being 3 for a source that cannot
// be found, 5 for a destination that is the source itself and 6 for every
// other failure.
#pragma once

#include <utility>

#include <borelith/core/codec_error.h>
#include <borelith/platform/expected.h>

namespace borelith::py {

// Recovery as the functions that read AGS4 with the raw read codec offer
// it: their own parameters, or, for ags4_to_excel, which has none, its
// in-memory twin's.
inline constexpr RecoveryHints kParameterHints{"re-read with recover_duplicate_headings=True",
                                               "Re-read with truncate_excess_fields=True"};
inline constexpr RecoveryHints kBytesTwinHints{
    "convert the bytes with ags4_bytes_to_xlsx(data, recover_duplicate_headings=True)",
    "Convert the bytes with ags4_bytes_to_xlsx(data, truncate_excess_fields=True)"};

[[noreturn]] void raise_codec_error(const CodecError& error, const RecoveryHints& hints = kParameterHints);

// The value of a codec operation, or its failure raised as above.
template <class T>
T or_raise(Expected<T, CodecError> result, const RecoveryHints& hints = kParameterHints) {
  if (!result) raise_codec_error(result.error(), hints);
  return std::move(*result);
}

}  // namespace borelith::py
