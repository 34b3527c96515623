// "Did you mean" ranking of abbreviation codes: how close a candidate code is
// to a typed one, by letter case, separator characters or a few edits.
// Pure functions; nothing is rewritten.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// Ranked in this order, Case best.
enum class ClosenessKind { Case, Separators, Typo };

struct Closeness {
  ClosenessKind kind;
  std::size_t distance;  // edits between the lower-cased codes; 0 for Case
  friend bool operator==(const Closeness&, const Closeness&) = default;
};

// None when the candidate is the typed code itself or is not close.
std::optional<Closeness> code_closeness(std::string_view typed, std::string_view candidate);

// Optimal string alignment distance (adjacent swaps cost one edit) over
// Unicode scalar values.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The text without "-", ".", "/" and "_".
std::string strip_code_separators(std::string_view text);

// At most three candidates, best first (kind, then distance, then code
// bytes), each once and as it stood in the list; borrowed from it.
std::vector<std::string_view> closest_codes(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace borelith
