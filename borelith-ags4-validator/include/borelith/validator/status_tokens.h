// The words of a heading status such as "KEY+REQUIRED".
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace borelith {

struct StatusTokenCursor {
  std::string_view text;
  char separator = '+';
  std::size_t pos = 0;
  bool done = false;
};

// The next piece between separators, trimmed of Unicode white space and with
// ASCII letters upper-cased; pieces empty after trimming are skipped. None at
// the end.
std::optional<std::string> next_status_token(StatusTokenCursor& cursor);

// Every token of a status split at "+", each once, in byte order.
std::set<std::string> status_tokens(std::string_view status);

}  // namespace borelith
