// ASCII-only letter case, as the rules compare descriptions and DICT words:
// A-Z and a-z match each other, every other byte only itself.
#pragma once

#include <algorithm>
#include <string_view>

namespace borelith::detail {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Same length, and the same bytes once A-Z are mapped to a-z.
inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace borelith::detail
