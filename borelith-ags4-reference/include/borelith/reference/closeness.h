// "Did you mean" ranking of abbreviation codes: how close a candidate code is
// to a typed one, by letter case, separator characters or a few edits.
// Pure functions; nothing is rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The work one document may spend on rankings by CodeCandidates. A unit is
// about one step of an edit-distance table, one character hashed or one
// candidate looked at. Once a ranking finds too few units left, the budget
// is spent and every later ranking is refused: a document cannot make the
// suggestions cost more than a fixed amount, whatever its size.
class RankingBudget {
 public:
  // Enough for thousands of undefined codes against thousands of candidates
  // (tens of milliseconds); a hostile document meets the end.
  static constexpr std::uint64_t kPerDocument = std::uint64_t{1} << 24;

  explicit RankingBudget(std::uint64_t units = kPerDocument) : left_(units) {}

  // Takes `units`; false, and nothing left from then on, when fewer remain.
  bool take(std::uint64_t units) {
    if (units > left_) {
      left_ = 0;
      return false;
    }
    left_ -= units;
    return true;
  }

 private:
  std::uint64_t left_;
};

// A list of candidate codes made ready for many rankings: closest() answers
// exactly as closest_codes over the list would, looking only at the
// candidates that can be close (equal lower-cased, equal without
// separators, or sharing a text after at most two characters are deleted
// from each), never at the whole list. Borrows the candidates' texts. Not
// for concurrent use.
class CodeCandidates {
 public:
  explicit CodeCandidates(std::span<const std::string_view> candidates);
  CodeCandidates(CodeCandidates&&) noexcept;
  CodeCandidates& operator=(CodeCandidates&&) noexcept;
  ~CodeCandidates();

  // closest_codes(typed, candidates); none when the budget runs out first.
  std::optional<std::vector<std::string_view>> closest(std::string_view typed, RankingBudget& budget);

  // The candidates equal to `typed` after full lower-casing of both (the
  // typed code itself too, when it is one), in byte order: the first `most`
  // of them and how many there are.
  struct CaseMatches {
    std::vector<std::string_view> first;
    std::size_t count = 0;
  };
  CaseMatches same_but_case(std::string_view typed, std::size_t most) const;

 private:
  struct Index;
  std::unique_ptr<Index> index_;
};

}  // namespace borelith
