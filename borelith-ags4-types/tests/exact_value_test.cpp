#include <borelith/types/exact_value.h>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace borelith {
namespace {

struct Case {
  std::optional<std::string_view> a;
  std::string_view type_a;
  std::optional<std::string_view> b;
  std::string_view type_b;
  bool equivalent;
};

TEST(CellsEquivalent, TableOfCases) {
  constexpr auto none = std::nullopt;
  const Case cases[] = {
      // Equal typed values from exact reads.
      {" 5", "0DP", "5", "0DP", true},
      {"1.50", "2DP", "1.5", "2DP", true},
      {"abc ", "X", "abc", "X", true},
      {"1e3", "0DP", "1000", "0DP", true},
      {"1.0", "0DP", "+1", "0DP", true},
      {"-0", "2DP", "0.00", "2DP", true},
      {"0.1", "2SF", ".10", "3SF", true},
      {"Y", "YN", "yes", "YN", true},
      {"2020-01-02", "DT", "2020-01-02 00:00:00", "DT", true},
      {"2020-01-02T10:00:00.5000000000", "DT", "2020-01-02 10:00:00.5", "DT", true},
      // Identical texts, whatever they read to.
      {"", "X", "", "X", true},
      {"1.2", "0DP", "1.2", "0DP", true},
      {"abc", "2DP", "abc", "2DP", true},
      {none, "X", none, "X", true},
      // A fraction dropped, digits lost or a null read hides nothing.
      {"1.2", "0DP", "1.9", "0DP", false},
      {"1.2", "0DP", "1", "0DP", false},
      {"9007199254740993", "0DP", "9007199254740992", "0DP", false},
      {"1.00000000000000001", "2DP", "1", "2DP", false},
      {"0.30000000000000001", "2DP", "0.3", "2DP", false},
      {"1e-400", "2DP", "0", "2DP", false},
      {"abc", "2DP", "xyz", "2DP", false},
      {"", "X", " ", "X", false},
      {"2020-01-02 10:00:00.0000000001", "DT", "2020-01-02 10:00:00", "DT", false},
      // Different values, kinds or presence.
      {"5", "0DP", "5.0", "1DP", false},
      {"0.3", "2DP", "0.30000000000000004", "2DP", false},
      {"", "X", none, "X", false},
      {none, "X", "a", "X", false},
      {"1e99999999999999999999", "2DP", "1", "2DP", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cells_equivalent(c.a, c.type_a, c.b, c.type_b), c.equivalent)
        << c.a.value_or("<absent>") << " " << c.type_a << " / " << c.b.value_or("<absent>") << " " << c.type_b;
    EXPECT_EQ(cells_equivalent(c.b, c.type_b, c.a, c.type_a), c.equivalent) << "swapped";
  }
}

TEST(ParseAgsValueExact, GivesTheValueOnlyWhenNothingIsLost) {
  EXPECT_EQ(parse_ags_value_exact("12.0", "0DP"), AgsValue(std::int64_t{12}));
  EXPECT_EQ(parse_ags_value_exact(" 1.25 ", "2DP"), AgsValue(1.25));
  EXPECT_EQ(parse_ags_value_exact("-9223372036854775808", "0DP"), AgsValue(std::int64_t{-9223372036854775807 - 1}));
  EXPECT_EQ(parse_ags_value_exact("12.5", "0DP"), std::nullopt);
  EXPECT_EQ(parse_ags_value_exact("INF", "2DP"), std::nullopt);
  EXPECT_EQ(parse_ags_value_exact(std::nullopt, "X"), std::nullopt);
  EXPECT_EQ(parse_ags_value_exact(" ", "X"), std::nullopt);
}

}  // namespace
}  // namespace borelith
