#include <borelith/platform/unicode.h>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <new>

namespace borelith {
namespace {

// One code point decoded from UTF-8; `len` 0 means the bytes at that place
// are not a valid sequence.
struct Decoded {
  char32_t c = 0;
  std::size_t len = 0;
};

Decoded decode_at(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - i, 4));
  std::int32_t k = 0;
  UChar32 c = 0;
  U8_NEXT(p + i, k, n, c);
  if (c < 0) return {};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(k)};
}

bool all_ascii(std::string_view s) {
  for (unsigned char b : s)
    if (b >= 0x80) return false;
  return true;
}

}  // namespace

namespace {

using CaseMapFn = std::int32_t (*)(const UCaseMap*, char*, std::int32_t, const char*, std::int32_t, UErrorCode*);

// One full case mapping of a UTF-8 text in the root locale (""), so that no
// process locale (Turkish, Lithuanian) changes it. ICU copies ill-formed
// bytes through unchanged.
std::string map_case(std::string_view text, CaseMapFn fn) {
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) throw std::bad_alloc();
  out.resize(text.size() * 3 + 16);
  for (;;) {
    status = U_ZERO_ERROR;
    const std::int32_t n = fn(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                              static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    if (U_FAILURE(status)) throw std::bad_alloc();
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

}  // namespace

std::string to_upper_full(std::string_view text) {
  if (all_ascii(text)) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  return map_case(text, &ucasemap_utf8ToUpper);
}

std::string to_lower_full(std::string_view text) {
  if (all_ascii(text)) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  return map_case(text, &ucasemap_utf8ToLower);
}

std::string fold_case_full(std::string_view text) {
  if (all_ascii(text)) return to_lower_full(text);
  return map_case(text, &ucasemap_utf8FoldCase);
}

std::string quoted_form(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  auto hex_escape = [&](char32_t c) {
    out += "\\u{";
    char digits[8];
    int n = 0;
    do {
      digits[n++] = kHex[c & 0xF];
      c >>= 4;
    } while (c != 0);
    while (n > 0) out.push_back(digits[--n]);
    out.push_back('}');
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.len == 0) {
      out += "\xEF\xBF\xBD";  // a byte that is not UTF-8 reads as U+FFFD, shown as itself
      ++i;
      continue;
    }
    const std::string_view bytes = text.substr(i, d.len);
    i += d.len;
    switch (d.c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    // Not printable: controls, format, private-use, surrogate and unassigned
    // code points, and every separator but the ASCII space; and every mark
    // that extends a grapheme (it would otherwise combine with the quote).
    const auto c = static_cast<UChar32>(d.c);
    bool escape = false;
    switch (u_charType(c)) {
      case U_CONTROL_CHAR:
      case U_FORMAT_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
      case U_PRIVATE_USE_CHAR:
      case U_UNASSIGNED:
      case U_SURROGATE:
        escape = true;
        break;
      case U_SPACE_SEPARATOR:
        escape = c != ' ';
        break;
      default:
        escape = u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
    }
    if (escape) {
      hex_escape(d.c);
    } else {
      out += bytes;
    }
  }
  out.push_back('"');
  return out;
}

std::size_t lower_full_char(char32_t c, char32_t out[3]) {
  if (c < 0x80) {
    out[0] = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return 1;
  }
  UChar in[2];
  std::int32_t in_len = 0;
  UBool error = false;
  U16_APPEND(in, in_len, 2, static_cast<UChar32>(c), error);
  if (error) {  // not a scalar value: left as it is
    out[0] = c;
    return 1;
  }
  // The longest full lower-case mapping is three characters, six units at most.
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = u_strToLower(mapped, 8, in, in_len, "", &status);
  if (U_FAILURE(status) || n > 8) {
    out[0] = c;
    return 1;
  }
  std::size_t count = 0;
  for (std::int32_t i = 0; i < n && count < 3;) {
    UChar32 m = 0;
    U16_NEXT(mapped, i, n, m);
    out[count++] = static_cast<char32_t>(m);
  }
  return count;
}

}  // namespace borelith
