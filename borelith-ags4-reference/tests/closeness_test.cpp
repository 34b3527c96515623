#include <borelith/reference/closeness.h>
#include <borelith/reference/dict_view.h>
#include <gtest/gtest.h>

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

TEST(Closeness, CaseVariantOfAccentedCode) {
  // The same full lower-casing serves the dictionary's case-variant lookup.
  DictView v{DictVersion::V4_2};
  EXPECT_EQ(case_variant_codes(v, "LOCA_TYPE", "Tp"), Names{"TP"});
}

}  // namespace
}  // namespace borelith
