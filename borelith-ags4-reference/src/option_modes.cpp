/*
 * Maps option text to its index in a list of accepted spellings, or returns a message that lists
 * all of them.
 */
#include <borelith/reference/option_modes.h>

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

namespace borelith {

Expected<std::size_t, std::string> parse_option_index(std::string_view name, std::span<const std::string_view> texts,
                                                      std::string_view text) {
  // The input is trimmed and ASCII lower-cased before matching, so " Flat " matches "flat".
  // Entries in texts must therefore be lower case, or they can never match.
  std::string lowered(trim_white_space(text));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == lowered) return i;
  }
  // The message quotes the text as it was given, before trimming and lower-casing.
  std::string message = "unknown " + std::string(name) + " " + quoted_form(text) + "; expected one of ";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) message += ", ";
    message += texts[i];
  }
  return unexpected(std::move(message));
}

}  // namespace borelith
