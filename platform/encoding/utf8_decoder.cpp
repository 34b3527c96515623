// UTF-8 as the WHATWG decoder reads it: valid stretches are copied as they
// are, and each maximal invalid subpart becomes one U+FFFD.
#include <cstddef>

#include "decoder_internal.h"

namespace borelith::detail {
namespace {

// Checks the sequence that starts at the non-ASCII byte s[0]. On success
// `len` is its length; otherwise `len` is the length of the maximal subpart
// (the lead byte and the continuation bytes that fit it), at least 1, and the
// next byte, if any, starts afresh.
inline bool utf8_sequence(const unsigned char* s, std::size_t n, std::size_t& len) {
  const unsigned c = s[0];
  std::size_t need;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;       // overlong below U+0800
    else if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;       // overlong below U+10000
    else if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    len = 1;  // continuation byte, C0, C1, F5..FF
    return false;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (k == n || s[k] < lo || s[k] > hi) {
      len = k;
      return false;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  len = k;
  return true;
}

// Length of the longest prefix of s[0, n) that is valid UTF-8 and ends on a
// character boundary.
std::size_t utf8_valid_prefix(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      i += ascii_prefix(s + i, n - i);
      continue;
    }
    std::size_t len;
    if (!utf8_sequence(s + i, n - i, len)) return i;
    i += len;
  }
  return n;
}

}  // namespace

bool decode_utf8(std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = utf8_valid_prefix(s, n);
  out.append(in.data(), i);
  if (i == n) return false;
  do {
    std::size_t bad;
    utf8_sequence(s + i, n - i, bad);
    out.append("\xEF\xBF\xBD", 3);
    i += bad;
    const std::size_t k = utf8_valid_prefix(s + i, n - i);
    out.append(in.data() + i, k);
    i += k;
  } while (i < n);
  return true;
}

}  // namespace borelith::detail

namespace borelith {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  return detail::utf8_valid_prefix(s, bytes.size()) == bytes.size();
}

}  // namespace borelith
