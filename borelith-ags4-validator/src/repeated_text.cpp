#include "repeated_text_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>  // quoted_form

#include <optional>

namespace borelith::detail {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The first kRepeatedTextChars characters of `text`; none when that is all of it.
std::optional<std::string_view> cut(std::string_view text) {
  if (text.size() <= kRepeatedTextChars) return std::nullopt;  // no more characters than bytes
  TextCursor cursor{text, 0};
  skip_chars(cursor, kRepeatedTextChars);
  if (cursor.pos >= text.size()) return std::nullopt;
  return text.substr(0, cursor.pos);
}

}  // namespace

std::string repeated_text(std::string_view text, bool whole) {
  const auto prefix = whole ? std::nullopt : cut(text);
  return prefix ? std::string(*prefix) + std::string(kEllipsis) : std::string(text);
}

std::string repeated_quoted(std::string_view text, bool whole) {
  const auto prefix = whole ? std::nullopt : cut(text);
  return prefix ? quoted_form(*prefix) + std::string(kEllipsis) : quoted_form(text);
}

}  // namespace borelith::detail
