// ASCII letter case, for the format's own words (TYPE names, statuses,
// keywords such as "INF"): matched without regard to case, while texts
// themselves keep theirs. User text that may hold any letter goes through
// the Unicode case mapping instead.
#pragma once

#include <cstddef>
#include <string_view>

namespace borelith {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `a` and `b` are the same text once their ASCII letters share one
// case.
constexpr bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace borelith
