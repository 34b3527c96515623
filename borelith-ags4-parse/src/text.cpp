/*
 * Helpers over UTF-8 text held in string views. They split at a separator, step over and count
 * characters by skipping continuation bytes, and cut lines at CR, LF or CRLF. They also test and
 * trim Unicode White_Space. Trimming and the blank test decode one sequence at a time with
 * decode_utf8_at and step by the length it returns, so a sequence cut short by the end of the text
 * counts as one replacement character and is never read past.
 */
#include <borelith/parse/text.h>

#include <cstring>

namespace borelith {

// Every separator splits, so n separators give n+1 pieces: "a,,b" split by "," gives "a", "", "b",
// and an empty text gives one empty piece. The pieces view `text` and live only as long as it
// does.
void split_by(std::string_view text, std::string_view sep, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(sep, from);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(from));
      return;
    }
    out.push_back(text.substr(from, at - from));
    from = at + sep.size();
  }
}

std::vector<std::string_view> split_by(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  split_by(text, sep, out);
  return out;
}

namespace {
inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

// A character is a lead byte plus the continuation bytes after it. Returns how many of the `n`
// were still left when the text ran out, so 0 means all were skipped.
std::size_t skip_chars(TextCursor& cursor, std::size_t n) {
  const std::string_view t = cursor.text;
  while (n > 0 && cursor.pos < t.size()) {
    ++cursor.pos;
    while (cursor.pos < t.size() && is_continuation(static_cast<unsigned char>(t[cursor.pos]))) ++cursor.pos;
    --n;
  }
  return n;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not of the form 10xxxxxx, which is one per character: "é" (C3 A9)
  // counts as 1.
  for (unsigned char b : text) count += !is_continuation(b);
  return count;
}

// Returns the text up to the next CR or LF and steps past that break, taking CRLF as one break.
// The last piece, which may be empty, is returned once with done set, so "a\r\n" gives "a" and
// then "".
std::optional<std::string_view> next_line_piece(LinePieceCursor& cursor) {
  if (cursor.done) return std::nullopt;
  const std::string_view t = cursor.text;
  std::size_t i = cursor.pos;
  while (i < t.size() && t[i] != '\r' && t[i] != '\n') ++i;
  std::string_view piece = t.substr(cursor.pos, i - cursor.pos);
  if (i == t.size()) {
    cursor.done = true;
    cursor.pos = i;
    return piece;
  }
  cursor.pos = (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ? i + 2 : i + 1;
  return piece;
}

// The Unicode White_Space set: tab through carriage return, space, U+0085, U+00A0, U+1680, U+2000
// to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  const std::size_t left = text.size() - pos;
  auto cont = [&](std::size_t k) -> char32_t { return static_cast<unsigned char>(text[pos + k]) & 0x3F; };
  if (b0 < 0x80) return {b0, 1};
  // The length comes from the lead byte alone: below 0xE0 it is two bytes, below 0xF0 three, else
  // four. Each following byte adds its low six bits.
  const std::size_t len = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is a replacement character as
  // long as what remains, so callers that step by the length stay inside.
  if (len > left) return {0xFFFD, left};
  if (len == 2) return {static_cast<char32_t>((b0 & 0x1F) << 6 | cont(1)), 2};
  if (len == 3) return {static_cast<char32_t>((b0 & 0x0F) << 12 | cont(1) << 6 | cont(2)), 3};
  return {static_cast<char32_t>((b0 & 0x07) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3)), 4};
}

namespace {

// Length of the White_Space character that ends at byte `end`, or 0.
std::size_t white_space_before(std::string_view t, std::size_t end) {
  // Backs up over continuation bytes to a lead byte. The character counts only if its decoded
  // length ends exactly at `end`, so a stray continuation byte is not joined to an earlier
  // character.
  std::size_t start = end - 1;
  while (start > 0 && is_continuation(static_cast<unsigned char>(t[start]))) --start;
  auto [c, len] = decode_utf8_at(t, start);
  return (start + len == end && is_white_space(c)) ? end - start : 0;
}

}  // namespace

// Trims the front by decoding forward, then the back one character at a time. The back loop stops
// at `b`, so an all-white-space text becomes empty.
std::string_view trim_white_space_at_ends(std::string_view t) {
  std::size_t b = 0;
  while (b < t.size()) {
    auto [c, len] = decode_utf8_at(t, b);
    if (!is_white_space(c)) break;
    b += len;
  }
  std::size_t e = t.size();
  while (e > b) {
    std::size_t len = white_space_before(t, e);
    if (len == 0) break;
    e -= len;
  }
  return t.substr(b, e - b);
}

bool is_blank(std::string_view t) {
  // An empty text counts as blank.
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {  // ASCII needs no decoding
      if (!is_white_space(b)) return false;
      ++i;
      continue;
    }
    auto [c, len] = decode_utf8_at(t, i);
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

}  // namespace borelith
