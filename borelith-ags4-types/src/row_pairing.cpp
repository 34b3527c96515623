/*
 * Finds the key headings that every side declares, each listed once, in the order the first side
 * lists them.
 */
#include <borelith/types/row_pairing.h>

#include <algorithm>
#include <unordered_map>

namespace borelith {

std::vector<std::string> key_headings_in_common(std::span<const std::vector<std::string>> declared) {
  std::vector<std::string> common;
  if (declared.empty()) return common;
  // Per heading: how many sides declare it, and the last side that did.
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> sides;
  for (std::size_t s = 0; s < declared.size(); ++s) {
    for (const std::string& heading : declared[s]) {
      // A new entry's last side is declared.size(), which no side index reaches, so a side's first
      // mention of a heading counts and its repeats do not.
      auto& [count, last] = sides.try_emplace(heading, 0, declared.size()).first->second;
      if (last != s) ++count;
      last = s;
    }
  }
  for (const std::string& heading : declared.front()) {
    auto& [count, last] = sides[heading];
    // Setting last to declared.size() marks the heading as listed, so a heading the first side
    // repeats is pushed once; for sides {A, B, A} and {B, A}, common is {A, B}.
    if (count == declared.size() && last != declared.size()) {
      common.push_back(heading);
      last = declared.size();  // listed
    }
  }
  return common;
}

}  // namespace borelith
