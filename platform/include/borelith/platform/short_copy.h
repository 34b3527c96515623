// Copying the short texts that fill records, messages and tables by the
// million, where a library call per text costs more than the copy.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace borelith {

// Copies `text` to p and returns the end: a word at a time, the last word
// overlapping the one before.
inline char* copy_short(char* p, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t k = 0; k + 8 < n; k += 8) std::memcpy(p + k, from + k, 8);
    std::memcpy(p + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(p, from, 4);
    std::memcpy(p + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) p[k] = from[k];
  }
  return p + n;
}

}  // namespace borelith
