// ASCII transliteration of non-ASCII characters, for the Rule 1 repair.
#include "fixes_internal.h"
#include "transliteration_table_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

namespace borelith::detail {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The table's text for a code point below the table's end; none when its
// reference does not lie wholly inside the mapping text on character
// boundaries.
std::optional<std::string_view> table_text(char32_t c) {
  const char* entry = kTransliterationEntries + static_cast<std::size_t>(c) * 3;
  const auto third = static_cast<unsigned char>(entry[2]);
  if (third <= 2) return std::string_view(entry, third);
  const std::size_t offset =
      static_cast<unsigned char>(entry[0]) | static_cast<std::size_t>(static_cast<unsigned char>(entry[1])) << 8;
  const std::size_t end = offset + third;
  if (end > kTransliterationMappingSize) return std::nullopt;
  if (is_continuation(kTransliterationMapping[offset])) return std::nullopt;
  if (end < kTransliterationMappingSize && is_continuation(kTransliterationMapping[end])) return std::nullopt;
  return std::string_view(kTransliterationMapping + offset, third);
}

}  // namespace

std::string ascii_replacement(char32_t c) {
  if (c >= kTransliterationCodePoints) return "?";
  const std::optional<std::string_view> text = table_text(c);
  if (!text) return "?";
  if (text->find_first_of("\r\n") != std::string_view::npos) return " ";
  return std::string(*text);
}

std::optional<FixEdit> transliterate_to_ascii(TransliterationCursor& cursor) {
  const std::string_view t = cursor.text;
  while (cursor.pos < t.size()) {
    const auto [c, len] = decode_utf8_at(t, cursor.pos);
    const std::size_t at = cursor.pos;
    const std::uint32_t index = cursor.index;
    cursor.pos += len;
    ++cursor.index;
    if (c < 0x80) continue;
    return FixEdit{cursor.line, index, index + 1, std::string(t.substr(at, len)), escape_quotes(ascii_replacement(c))};
  }
  return std::nullopt;
}

}  // namespace borelith::detail
