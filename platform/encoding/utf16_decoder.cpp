// UTF-16LE and UTF-16BE. A byte-order mark is an ordinary U+FEFF here.
#include <cstddef>

#include "decoder_internal.h"

namespace borelith::detail {

bool decode_utf16(bool big_endian, std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t units = in.size() / 2;
  Utf8Sink sink(out);
  Utf16Joiner joiner(sink);
  const int hi = big_endian ? 0 : 1;
  for (std::size_t u = 0; u < units; ++u) {
    const unsigned char* p = s + 2 * u;
    joiner.push(static_cast<std::uint32_t>(p[hi]) << 8 | p[1 - hi]);
  }
  joiner.finish(in.size() % 2 != 0);
  return joiner.replaced();
}

}  // namespace borelith::detail
