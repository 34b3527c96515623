/*
 * Builds the quoted, escaped form of a UTF-8 text for messages. quoted_value walks the text one
 * code point at a time with next_code_point and writes the six named escapes itself. An ill-formed
 * byte, a grapheme-extending mark or a character is_printable rejects goes to
 * append_unicode_escape; every other code point is copied as its original bytes. The helpers share
 * no state, and ICU's u_charType and u_hasBinaryProperty supply the character classes.
 */
#include "quoted_value.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace borelith::py {

namespace {

// The code point at `pos` and its length in bytes; U+FFFD and one byte for
// an ill-formed sequence (the caller escapes it).
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t pos, bool& ill_formed) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  ill_formed = false;
  if (b0 < 0x80) return {b0, 1};
  // The lead byte gives the length: F0 to F4 start four bytes, C2 to DF start two, and 80 to C1
  // give 0, which marks the byte ill-formed at once (C0 and C1 could only begin overlong forms).
  std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  char32_t c = len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
  // A sequence cut off by the end of the text fails here, before any byte past the end is read:
  // "\xE2\x82" at the end has len 3 but only two bytes.
  bool ok = len != 0 && pos + len <= s.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    // Every byte after the lead must have the form 10xxxxxx; the loop stops at the first that does
    // not.
    ok = (b & 0xC0) == 0x80;
    c = (c << 6) | (b & 0x3F);
  }
  // Each length has a smallest code point it may encode, so overlong forms are refused: E0 80 80
  // decodes to 0, which is below 0x800.
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  // Surrogate halves and values above U+10FFFF are refused as well: F4 90 80 80 decodes to
  // 0x110000.
  if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ill_formed = true;
    return {0xFFFD, 1};
  }
  return {c, len};
}

// Printable: neither a control, format, surrogate, private-use or
// unassigned character nor a separator other than the space.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_unicode_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
  out.push_back('}');
}

}  // namespace

std::string quoted_value(std::string_view text) {
  std::string out;
  // The size plus the two quotes is enough when nothing is escaped; escapes grow the string past
  // that.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    bool ill_formed = false;
    auto [c, len] = next_code_point(text, pos, ill_formed);
    // An ill-formed byte arrives as U+FFFD and falls to the default case, so the named escapes
    // only ever match real characters.
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        // A combining mark passes is_printable but would join the character before it, which may
        // be the opening quote or an escape, so it is written as an escape. The ill_formed test
        // keeps a bad byte apart from a real U+FFFD in the input, which is printable and copied as
        // it stands.
        if (ill_formed || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
          append_unicode_escape(out, c);
        } else {
          // The original bytes of the code point are copied, not a re-encoding of c.
          out.append(text.substr(pos, len));
        }
    }
    pos += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace borelith::py
