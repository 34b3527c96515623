#pragma once

#include <borelith/parse/reader.h>

namespace borelith::detail {

// parse_ags4 with a lower ceiling for text offsets and span counts, so that
// tests can reach the size failures without 4 GiB of input.
Expected<ParsedFile, ParseError> parse_ags4_limited(std::string_view input, const ParseOptions& options,
                                                   std::uint64_t limit);

}  // namespace borelith::detail
