// The single-byte encodings: ASCII bytes stand for themselves, bytes 80..FF
// are looked up in the encoding's table.
#include <array>
#include <cstddef>

#include "decoder_internal.h"

namespace borelith::detail {

const std::array<std::uint16_t, 128> kXUserDefinedUpper = [] {
  std::array<std::uint16_t, 128> t{};
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = static_cast<std::uint16_t>(0xF780 + b);
  return t;
}();

bool decode_single_byte(const std::uint16_t* upper, std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = ascii_prefix(s, n);
  if (i == n) {  // the common record: nothing to translate
    out.append(in.data(), n);
    return false;
  }
  Utf8Sink sink(out);
  sink.put_bytes(in.data(), i);
  bool replaced = false;
  while (i < n) {
    for (; i < n && s[i] >= 0x80; ++i) {
      const std::uint16_t cp = upper[s[i] - 0x80];
      if (cp == 0) {
        sink.put_replacement();
        replaced = true;
      } else {
        sink.put_bmp(cp);
      }
    }
    const std::size_t k = ascii_prefix(s + i, n - i);
    sink.put_bytes(in.data() + i, k);
    i += k;
  }
  return replaced;
}

}  // namespace borelith::detail
