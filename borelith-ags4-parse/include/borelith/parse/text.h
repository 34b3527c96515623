// Small text operations over UTF-8 shared by the rules and the fixes.
// Characters are Unicode scalar values.
#pragma once

#include <borelith/platform/utf8_text.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// Pieces between occurrences of a non-empty separator, empty pieces included.
std::vector<std::string_view> split_by(std::string_view text, std::string_view sep);
// The same pieces into `out`, which is cleared first (and keeps its storage
// across calls).
void split_by(std::string_view text, std::string_view sep, std::vector<std::string_view>& out);

struct TextCursor {
  std::string_view text;
  std::size_t pos = 0;  // byte position
};

// Moves forward by n characters or to the end; returns how many were left
// unskipped.
std::size_t skip_chars(TextCursor& cursor, std::size_t n);

std::size_t char_count(std::string_view text);

// The next piece cut at every CR LF and then at every lone CR or LF; empty
// pieces included; none once every piece has been returned.
struct LinePieceCursor {
  std::string_view text;
  std::size_t pos = 0;
  bool done = false;
};
std::optional<std::string_view> next_line_piece(LinePieceCursor& cursor);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes the scalar value at byte `pos` of UTF-8 and returns it with its
// length in bytes; a sequence cut off by the end of the text is as long as
// what remains.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t pos);

// Removes White_Space characters at both ends. Inline for its common case,
// a text that starts and ends with a visible ASCII character: every cell a
// rule or a table reads goes through here.
std::string_view trim_white_space_at_ends(std::string_view text);
inline std::string_view trim_white_space(std::string_view text) {
  const auto visible = [](char c) { return static_cast<unsigned char>(c) - 0x21u < 0x5Fu; };  // '!' to DEL
  if (text.empty() || (visible(text.front()) && visible(text.back()))) return text;
  return trim_white_space_at_ends(text);
}

// True for the empty text and for text made only of White_Space.
bool is_blank(std::string_view text);

}  // namespace borelith
