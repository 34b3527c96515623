/*
 * Checks that cells_equivalent, parse_ags_value_exact, read_exact_decimal, same_decimal_value and
 * KeyForm agree on when two AGS cell texts hold the same value, using tables of cases. Most pair
 * checks run in both orders, so each relation must be symmetric. The KeyForm tests tie the key
 * text and same() to cells_equivalent over every pair of texts in a column, so a key built from
 * one can stand in for the other.
 */
#include <borelith/types/exact_value.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace borelith {
namespace {

// One row of the equivalence table: each side's cell text, or nullopt for an absent cell, with its
// TYPE, and whether the two cells must count as equivalent.
struct Case {
  std::optional<std::string_view> a;
  std::string_view type_a;
  std::optional<std::string_view> b;
  std::string_view type_b;
  bool equivalent;
};

TEST(CellsEquivalent, TableOfCases) {
  // Gives nullopt a short name so that absent cells stay readable in the table below.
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
  // Each case is checked in both orders, so cells_equivalent must give the same answer whichever
  // side comes first.
  for (const Case& c : cases) {
    // value_or prints "<absent>" for a null side, so a failing case still shows which side was
    // missing.
    EXPECT_EQ(cells_equivalent(c.a, c.type_a, c.b, c.type_b), c.equivalent)
        << c.a.value_or("<absent>") << " " << c.type_a << " / " << c.b.value_or("<absent>") << " " << c.type_b;
    EXPECT_EQ(cells_equivalent(c.b, c.type_b, c.a, c.type_a), c.equivalent) << "swapped";
  }
}

// A value comes back only when the text reads to it exactly. For example, "12.0" under 0DP gives
// int64 12, but "12.5" would lose its .5, so it gives nullopt, as do INF, a null cell and a blank
// cell.
TEST(ParseAgsValueExact, GivesTheValueOnlyWhenNothingIsLost) {
  EXPECT_EQ(parse_ags_value_exact("12.0", "0DP"), AgsValue(std::int64_t{12}));
  EXPECT_EQ(parse_ags_value_exact(" 1.25 ", "2DP"), AgsValue(1.25));
  // The least int64 is written as -9223372036854775807 - 1 because 9223372036854775808 does not
  // fit int64 before it is negated.
  EXPECT_EQ(parse_ags_value_exact("-9223372036854775808", "0DP"), AgsValue(std::int64_t{-9223372036854775807 - 1}));
  EXPECT_EQ(parse_ags_value_exact("12.5", "0DP"), std::nullopt);
  EXPECT_EQ(parse_ags_value_exact("INF", "2DP"), std::nullopt);
  EXPECT_EQ(parse_ags_value_exact(std::nullopt, "X"), std::nullopt);
  EXPECT_EQ(parse_ags_value_exact(" ", "X"), std::nullopt);
}

// Leading and trailing zeros are dropped from the digits, and the exponent is the power of ten of
// the last kept digit. For example, "1.50" gives "15" and -1, and "1200" gives "12" and 2. Zero
// gives empty digits and is never negative, and an exponent too large to hold gives nullopt.
TEST(ReadExactDecimal, DigitsWithoutZerosAndTheExponentOfTheLast) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> digits;  // none: not a decimal
    bool negative = false;
    std::int64_t exponent = 0;
  } cases[] = {
      {"1.50", "15", false, -1},  {"15e-1", "15", false, -1}, {"-0.0120", "12", true, -3}, {"1200", "12", false, 2},
      {"+.5", "5", false, -1},    {"5.", "5", false, 0},      {"-0", "", false, 0},        {"0e99", "", false, 0},
      {"1E+3", "1", false, 3},    {"1e1099511627777", std::nullopt}, {"1e-1099511627777", std::nullopt},
      {" 1", std::nullopt},       {"inf", std::nullopt},      {"1e", std::nullopt},        {".", std::nullopt},
      {"1.2.3", std::nullopt},    {"", std::nullopt},
  };
  // One scratch buffer serves every call, and each result is compared before the next call reuses
  // it.
  std::string scratch;
  for (const Case& c : cases) {
    const auto d = read_exact_decimal(c.text, scratch);
    ASSERT_EQ(d.has_value(), c.digits.has_value()) << c.text;
    // A text that was rejected, as the table expected, has nothing more to compare.
    if (!d) continue;
    EXPECT_EQ(*d, (ExactDecimal{c.negative, *c.digits, c.exponent})) << c.text;
  }
}

// Under one TYPE, two texts have the same key form exactly when they are
// equivalent cells: every pair of a table of texts is tried both ways.
TEST(SameDecimalValue, PaddingAndNotationAsideNoDigitChanged) {
  // Only finite decimals can match: nan, inf, words and an overflowing exponent are never the
  // same, not even as identical texts. "1.005" against "1.00" fails because a digit would change.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"1.5", "1.50", true},       {" 1.5 ", "15e-1", true},  {"0", "-0.00", true},   {"+2", "2.0", true},
      {"155.1", "160", false},     {"1.005", "1.00", false},  {"-1", "1", false},     {"nan", "NaN", false},
      {"inf", "inf", false},       {"abc", "abc", false},     {"0.012345", "0.0123", false},
      {"1e9999999999999", "1e9999999999999", false},
  };
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(same_decimal_value(a, b), same) << a << " " << b;
    EXPECT_EQ(same_decimal_value(b, a), same) << b << " " << a;
  }
}

// For every TYPE, each ordered pair of a column's texts, a text with itself included, must give
// equal key texts and a true same() exactly when cells_equivalent holds.
TEST(KeyForm, SameFormExactlyWhenCellsAreEquivalent) {
  struct Column {
    std::string_view type;
    std::vector<std::string_view> texts;
  } columns[] = {
      {"2DP", {"0", "0.00", "-0", "+0.0e5", "1.5", "1.50", " 1.5 ", "15e-1", "1.51", "abc", "", " ", "inf", "1e400",
               "1e-400", "0.30000000000000001", "0.3", "1.00000000000000001", "1", "1.000000000000000010",
               "123456789012345678901234567890"}},
      {"0DP", {"5", " 5", "5.0", "+5", "5e0", "1.2", "1", "1.20", "9007199254740993", "9007199254740992",
               "123456789012345678", "123456789012345678.0", "1234567890123456780e-1", "x", ""}},
      {"ID", {"BH1", " BH1", "BH1 ", "bh1", "", " ", "\t", "B H1"}},
      {"", {"a", " a", "A"}},
      {"DT", {"2020-01-02", "2020-01-02 00:00:00", "2020-01-02T00:00", "2020-01-02T10:00:00.5000000000",
              "2020-01-02 10:00:00.5", "2020-01-02 10:00:00.0000000001", "2020-01-02 10:00:00", "02/01/2020", ""}},
      {"YN", {"Y", "yes", " TRUE", "1", "N", "0", "no", "maybe", ""}},
  };
  for (const Column& column : columns) {
    // One KeyForm is built per TYPE and reused across every pair in its column.
    KeyForm form(column.type);
    for (std::string_view a : column.texts) {
      for (std::string_view b : column.texts) {
        const bool equivalent = cells_equivalent(a, column.type, b, column.type);
        EXPECT_EQ(std::string(form(a)) == std::string(form(b)), equivalent)
            << column.type << ": \"" << a << "\" / \"" << b << "\"";
        EXPECT_EQ(form.same(a, b), equivalent) << column.type << ": \"" << a << "\" / \"" << b << "\"";
      }
    }
  }
}

// A verbatim form compares texts as written: padding and notation count, and form returns the text
// unchanged.
TEST(KeyForm, VerbatimComparesTextsOnly) {
  KeyForm form = KeyForm::verbatim();
  EXPECT_TRUE(form.same("1.5", "1.5"));
  EXPECT_FALSE(form.same("1.5", "1.50"));
  EXPECT_FALSE(form.same("a", " a"));
  EXPECT_EQ(form(" a"), " a");
}

}  // namespace
}  // namespace borelith
