#include <borelith/reference/closeness.h>
#include <borelith/reference/dict_view.h>
#include <borelith/platform/unicode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace borelith {
namespace {

using Names = std::vector<std::string_view>;
constexpr auto kCase = ClosenessKind::Case;
constexpr auto kSep = ClosenessKind::Separators;
constexpr auto kTypo = ClosenessKind::Typo;

TEST(Closeness, Classification) {
  struct Case {
    const char* typed;
    const char* candidate;
    std::optional<Closeness> expected;
  };
  const Case cases[] = {
      {"TP", "TP", std::nullopt},
      {"tp", "TP", Closeness{kCase, 0}},
      {"\u00c9TANG", "\u00e9tang", Closeness{kCase, 0}},    // accented letters fold too
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2", Closeness{kCase, 0}},  // final sigma
      {"U-100", "U100", Closeness{kSep, 1}},
      {"u.1/0_0", "U100", Closeness{kSep, 3}},
      {"--", "__", std::nullopt},                           // only separators: never Separators
      {"", "-", std::nullopt},
      {"ABC", "ABD", std::nullopt},                         // below 4 characters: no typo
      {"UNDISTURBD", "UNDISTURBED", Closeness{kTypo, 1}},
      {"ABCDEF", "ABCDEG", Closeness{kTypo, 1}},
      {"ABCDEF", "abcdeg", Closeness{kTypo, 1}},            // counts as given, distance lower-cased
      {"ABCDEF", "ABCDXY", std::nullopt},                   // 6 characters: bound 1
      {"ABCDEF", "ABCDEFGH", Closeness{kTypo, 2}},          // the larger count sets the bound
      {"ABCD", "ABCDEFG", std::nullopt},                    // counts differ by 3 > bound 2
      {"ABCDEF", "ABCDEXY", Closeness{kTypo, 2}},           // 6 and 7: bound 2
      {"ABCDE", "ABCDXY", std::nullopt},                    // 5 and 6: bound 1
      {"ABCD", "BACD", Closeness{kTypo, 1}},                // a swap is one edit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_closeness(c.typed, c.candidate), c.expected) << c.typed << " / " << c.candidate;
  }
}

TEST(Closeness, EditDistance) {
  EXPECT_EQ(edit_distance("", ""), 0u);
  EXPECT_EQ(edit_distance("abc", ""), 3u);
  EXPECT_EQ(edit_distance("ab", "ba"), 1u);
  EXPECT_EQ(edit_distance("ca", "abc"), 3u);  // no edit after a swap
  EXPECT_EQ(edit_distance("\u00b5m", "um"), 1u);  // scalar values, not bytes
  EXPECT_EQ(strip_code_separators("a-b.c/d_e f"), "abcde f");
}

TEST(Closeness, Ranking) {
  const std::string_view candidates[] = {"ABCDX", "abcde", "A-BCDE", "ABCDE", "abcde", "ABCDY", "ABCDZ", "ABC"};
  EXPECT_EQ(closest_codes("ABCDE", candidates), (Names{"abcde", "A-BCDE", "ABCDX"}));
  const std::string_view only_self[] = {"ABCDE"};
  EXPECT_TRUE(closest_codes("ABCDE", only_self).empty());
  // Ties of kind and distance go by bytes: upper case first, prefixes first.
  const std::string_view ties[] = {"ab", "AB", "a-b"};
  EXPECT_EQ(closest_codes("Ab", ties), (Names{"AB", "ab", "a-b"}));
  const std::string_view typos[] = {"ABCDEY", "ABCDEX", "ABCDE"};
  EXPECT_EQ(closest_codes("ABCDEZ", typos), (Names{"ABCDE", "ABCDEX", "ABCDEY"}));
  const std::string_view dup[] = {"abc", "abc"};
  EXPECT_EQ(closest_codes("ABC", dup), (Names{"abc"}));
}

// The rules read literally: full edit distances, no band, no index.
std::optional<Closeness> closeness_as_written(std::string_view t, std::string_view c) {
  if (t == c) return std::nullopt;
  const std::string lt = to_lower_full(t), lc = to_lower_full(c);
  if (lt == lc) return Closeness{kCase, 0};
  if (!strip_code_separators(lt).empty() && strip_code_separators(lt) == strip_code_separators(lc))
    return Closeness{kSep, edit_distance(lt, lc)};
  const std::size_t nt = edit_distance(t, ""), nc = edit_distance(c, "");
  if (std::min(nt, nc) < 4) return std::nullopt;
  const std::size_t bound = std::max(nt, nc) < 7 ? 1 : 2;
  if (std::max(nt, nc) - std::min(nt, nc) > bound || edit_distance(lt, lc) > bound) return std::nullopt;
  return Closeness{kTypo, edit_distance(lt, lc)};
}

// Codes from a few letters, so that many are close: letter case,
// separators, an accented letter, a letter whose lower case is two
// (U+0130), lengths 0 to 9, and a few past the length up to which
// deletions are indexed.
std::vector<std::string> random_codes(std::mt19937& rng, std::size_t n) {
  static const char* const kPieces[] = {"a", "A", "b", "B", "c", "-", ".", "\u00e9", "\u00c9", "\u0130"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string code;
    const std::size_t length = i % 17 == 0 ? 64 + rng() % 4 : rng() % 10;
    for (std::size_t k = 0; k < length; ++k) code += kPieces[rng() % std::size(kPieces)];
    out.push_back(std::move(code));
  }
  return out;
}

// The code after one to three random edits: a deletion, an insertion, a
// substitution or a swap of neighbours, anywhere.
std::string edited(std::mt19937& rng, std::string code) {
  for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
    const std::size_t at = code.empty() ? 0 : rng() % code.size();
    const char letter = "aAbBc-"[rng() % 6];
    switch (code.empty() ? 1 : rng() % 4) {
      case 0: code.erase(at, 1); break;
      case 1: code.insert(code.begin() + static_cast<std::ptrdiff_t>(at), letter); break;
      case 2: code[at] = letter; break;
      default:
        if (at + 1 < code.size()) std::swap(code[at], code[at + 1]);
    }
  }
  return code;
}

TEST(Closeness, BandedDistanceDecidesAsTheFullOne) {
  std::mt19937 rng(7);
  for (const std::string& code : random_codes(rng, 3000)) {
    if (std::any_of(code.begin(), code.end(), [](char c) { return c & 0x80; })) continue;  // edits cut bytes
    const std::string other = edited(rng, code);
    EXPECT_EQ(code_closeness(code, other), closeness_as_written(code, other)) << code << " / " << other;
  }
}

TEST(Closeness, IndexedCandidatesRankAsTheList) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    const std::vector<std::string> owned = random_codes(rng, 300);
    const std::vector<std::string_view> list(owned.begin(), owned.end());
    CodeCandidates candidates(list);
    RankingBudget budget;
    for (const std::string& typed : random_codes(rng, 60)) {
      EXPECT_EQ(candidates.closest(typed, budget), closest_codes(typed, list)) << typed;
    }
    for (std::size_t k = 0; k < 20; ++k) {  // codes of the list, and near ones
      const std::string& typed = owned[rng() % owned.size()];
      EXPECT_EQ(candidates.closest(typed, budget), closest_codes(typed, list)) << typed;
    }
  }
}

TEST(Closeness, IndexedCandidatesWhoseLowerCaseIsLonger) {
  // U+0130 lower-cases to two scalar values: a candidate of six counts as
  // short, yet is two substitutions from a typed code of seven.
  const std::string_view list[] = {"\u0130ABCDE"};
  CodeCandidates candidates(list);
  RankingBudget budget;
  EXPECT_EQ(closest_codes("IXAYCDE", list), Names{list[0]});
  EXPECT_EQ(candidates.closest("IXAYCDE", budget), std::optional<Names>{Names{list[0]}});
}

TEST(Closeness, RankingsStopAtTheBudget) {
  const std::string_view list[] = {"abc", "ABC", "AbC"};
  CodeCandidates candidates(list);
  RankingBudget small(30);  // one ranking of these costs 28 units
  EXPECT_EQ(candidates.closest("aBC", small), (std::optional<Names>{Names{"ABC", "AbC", "abc"}}));
  EXPECT_EQ(candidates.closest("abC", small), std::nullopt);
  EXPECT_EQ(candidates.closest("x", small), std::nullopt);  // spent for good
  CodeCandidates none({});
  EXPECT_EQ(none.closest("ABCDE", small), std::optional<Names>{Names{}});
}

TEST(Closeness, SameButCase) {
  const std::string_view list[] = {"abc", "ABC", "Abc", "abd", "aBc"};
  const CodeCandidates candidates(list);
  const CodeCandidates::CaseMatches two = candidates.same_but_case("ABc", 2);
  EXPECT_EQ(two.first, (Names{"ABC", "Abc"}));
  EXPECT_EQ(two.count, 4u);
  EXPECT_EQ(candidates.same_but_case("x", 2).count, 0u);
}

TEST(Closeness, CaseVariantOfAccentedCode) {
  // The same full lower-casing serves the dictionary's case-variant lookup.
  DictView v{DictVersion::V4_2};
  EXPECT_EQ(case_variant_codes(v, "LOCA_TYPE", "Tp"), Names{"TP"});
}

}  // namespace
}  // namespace borelith
