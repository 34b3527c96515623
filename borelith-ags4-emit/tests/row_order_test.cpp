/*
 * Tests the emitter's ordering rules: natural text comparison, exact decimal reading of numeric
 * KEY cells, and byte sort keys that must order the same way as the cell comparison. It also
 * covers the key permutation, column order by dictionary edition, and KEY row order in written
 * groups, including user groups whose KEY headings come from a DICT table. Randomised tests with
 * fixed seeds compare the sort-key path against compare_key_cells, a direct reference comparison
 * defined here. Group-level tests build GroupMatrix tables with the shared helpers and read
 * written columns back with column_cells.
 */
#include <borelith/parse/text.h>
#include <borelith/reference/group_registry.h>
#include <gtest/gtest.h>

#include "emit_test_support.h"
#include "row_order_internal.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace borelith {
namespace {

using testing::column_cells;
using testing::matrix;
using testing::Rows;
using testing::write_groups;

TEST(NaturalTextOrder, Table) {
  // Ten to the 29th, far past 64 bits, so digit runs must compare by length and digits rather than
  // as machine integers ("99" still sorts first).
  const std::string thirty_digits = "1" + std::string(29, '0');
  // Each pair in strictly increasing order.
  const std::pair<std::string, std::string> less[] = {
      {"BH2", "BH10"}, {"BH10", "BH10A"}, {"BH1", "bh1"}, {"bh1", "BH2"}, {"A01", "A1"},
      {"A1", "A2"},    {"0", "00"},       {"10", "A"},    {"9", " 5"},   {"X1", "X-1"},
      {"99", thirty_digits}, {"STRASSE", "Stra\u00dfe"}, {"", "a"}, {"i\u0307", "\u0130"},
      {"\u0130", "j"},  // U+0130 lower-cases to i and a combining dot
  };
  // Every pair is checked both ways, so the comparison must be antisymmetric as well as give the
  // right order.
  for (const auto& [a, b] : less) {
    EXPECT_EQ(natural_text_compare(a, b), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(natural_text_compare(b, a), std::strong_ordering::greater) << b << " > " << a;
  }
  // Equal texts, including the empty one and a non-ASCII one, must give equal.
  for (std::string_view same : {"", "BH1", "Stra\u00dfe"}) {
    EXPECT_EQ(natural_text_compare(same, same), std::strong_ordering::equal);
  }
}

// Accepts "U" or a digit count followed by DP, SF or SCI, with surrounding white space trimmed;
// lower case, a missing count or a space inside are rejected.
TEST(NumericKeyValues, TypeTest) {
  for (std::string_view numeric : {"U", "0DP", "2DP", "12SF", "1SCI", " 2DP\t", "10DP"}) {
    EXPECT_TRUE(is_numeric_key_type(numeric)) << numeric;
  }
  for (std::string_view other : {"DP", "SCI", "2dp", "2 DP", "XN", "ID", "MC", "X", "DT", ""}) {
    EXPECT_FALSE(is_numeric_key_type(other)) << other;
  }
}

TEST(NumericKeyValues, ExactDecimalOrder) {
  // Pairs include values beyond a double's range (1e400, 1e-400), which only an exact decimal
  // comparison can order.
  const std::pair<std::string_view, std::string_view> less[] = {
      {"9.5", "10"}, {"-10", "-9.5"}, {"-0.001", "0"}, {"0", "0.001"}, {"9e399", "1e400"}, {"0", "1e-400"},
      {"1.2", "1.25"}, {"-1.25", "-1.2"},
  };
  for (const auto& [a, b] : less) {
    EXPECT_EQ(compare_key_decimals(parse_key_decimal(a), parse_key_decimal(b)), std::strong_ordering::less)
        << a << " < " << b;
    EXPECT_EQ(compare_key_decimals(parse_key_decimal(b), parse_key_decimal(a)), std::strong_ordering::greater);
  }
  // Each inner list holds spellings of one value (trailing zeros, exponent, sign, padding, leading
  // zeros), all of which must read as numbers and compare equal.
  const std::vector<std::vector<std::string_view>> equal = {
      {"1.50", "1.5", "15E-1", "+1.5", " 1.5 "}, {"007", "7", "7.", "0.7e1"}, {"0", "-0", "0.000", "0e5", ".0"}};
  for (const auto& same : equal) {
    for (std::string_view x : same) {
      ASSERT_TRUE(parse_key_decimal(x).number) << x;
      EXPECT_EQ(compare_key_decimals(parse_key_decimal(same[0]), parse_key_decimal(x)), std::strong_ordering::equal)
          << same[0] << " = " << x;
    }
  }
  // KeyDecimal as the examples show: number flag, negative flag, significant digits with no
  // leading or trailing zeros, and an exponent with value 0.digits × 10^exp: "12.5" is 0.125 ×
  // 10^2, "-0.05" is 0.5 × 10^-1, and zero has no digits and no sign.
  EXPECT_EQ(parse_key_decimal("12.5"), (KeyDecimal{true, false, "125", 2}));
  EXPECT_EQ(parse_key_decimal("-0.05"), (KeyDecimal{true, true, "5", -1}));
  EXPECT_EQ(parse_key_decimal("-0"), (KeyDecimal{true, false, "", 0}));
}

TEST(NumericKeyValues, CellsThatHoldNoNumber) {
  // Rejected: signs or points alone, malformed exponents, words, decimal commas, units, hex,
  // non-ASCII digits, and exponents that do not fit in 64 bits.
  for (std::string_view text : {"", " ", "-", "+", ".", "e5", "1e", "1e+", "1e2.5", "1.2.3", "NaN", "inf", "1,5",
                                "12 m", "0x1F", "+-1", "\u0661\u0662", "1e9223372036854775808",
                                "1e9223372036854775807"}) {
    EXPECT_FALSE(parse_key_decimal(text).number) << text;
  }
  // The exponent adjusts by the integer digits: 0.1e(max) fits, 1e(max) does not.
  EXPECT_TRUE(parse_key_decimal("0.1e9223372036854775807").number);
  // A leading point and a zero-padded exponent are still numbers.
  EXPECT_TRUE(parse_key_decimal(".5").number);
  EXPECT_TRUE(parse_key_decimal("1E05").number);
}

// Random cells from pieces that meet every rule of the comparison: digit
// runs with and without leading zeros, case, full lower-casing, numbers in
// every spelling, blanks, white space, a 0 byte.
std::string random_cell(std::mt19937& rng) {
  // Pieces are drawn to hit digit runs, case folding, the ß and dotted-I casings, number
  // spellings, blanks, tabs and a 0 byte.
  static const std::string_view pieces[] = {
      "",    " ",     "BH",   "bh",   "1",  "01",     "10",      "007",     "A",       "a",    "-",  ".",
      "e",   "E",     "5",    "1.5",  "1.50", "15E-1", "-0",     "0",       "9e399",   "1e400", "+", "\t",
      "\u00df", "SS", "\u0130", "i\u0307", std::string_view("\0", 1), "x", "  x  ", "-1.25", "1.2", "\u00e9"};
  std::string cell;
  // Zero to three pieces, so about a quarter of the cells are empty and many others collide.
  for (int n = static_cast<int>(rng() % 4); n > 0; --n) cell += pieces[rng() % std::size(pieces)];
  return cell;
}

// std::string::compare returns any negative or positive int, so both results are reduced to -1, 0
// or 1 before comparison.
int sign_of(std::strong_ordering c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// The comparison of one column's cells the KEY order is defined by.
std::strong_ordering compare_key_cells(std::string_view a, std::string_view b, bool numeric) {
  // Blank cells (by is_blank) go after every non-blank cell and tie with each other.
  const bool blank_a = is_blank(a), blank_b = is_blank(b);
  if (blank_a != blank_b) return blank_a ? std::strong_ordering::greater : std::strong_ordering::less;
  if (blank_a) return std::strong_ordering::equal;
  // In a numeric column numbers go before non-numbers and compare by exact value, so "1.5" and
  // "1.50" are equal; non-numbers fall through to the text comparison.
  if (numeric) {
    const KeyDecimal da = parse_key_decimal(a), db = parse_key_decimal(b);
    if (da.number != db.number) return da.number ? std::strong_ordering::less : std::strong_ordering::greater;
    if (da.number) return compare_key_decimals(da, db);
  }
  return natural_text_compare(a, b);
}

TEST(KeySortKeys, OrderAsTheCellsCompare) {
  std::mt19937 rng(5);
  // 200000 random pairs with seed 5, each in a text or a numeric column at random.
  for (int trial = 0; trial < 200000; ++trial) {
    const std::string a = random_cell(rng), b = random_cell(rng);
    const bool numeric = rng() % 2 == 0;
    std::string ka, kb;
    append_key_cell_sort_key(ka, a, numeric);
    append_key_cell_sort_key(kb, b, numeric);
    // The keys built by append_key_cell_sort_key must order as plain byte strings exactly as
    // compare_key_cells orders the cells.
    ASSERT_EQ(sign_of(ka.compare(kb)), sign_of(compare_key_cells(a, b, numeric))) << a << " / " << b << numeric;
    // No key is the start of another: keys laid end to end compare column
    // by column.
    if (ka != kb) {
      ASSERT_FALSE(ka.starts_with(kb) || kb.starts_with(ka)) << a << " / " << b;
    }
  }
}


// The longest keys a short ASCII text gives: one-character runs, half of
// them 0 bytes (each written twice among the text's own bytes). Texts
// whose runs are equal are ordered by their last byte, at the key's end.
TEST(KeySortKeys, RoomForTheLongestAsciiKeys) {
  // 60 repetitions of a 0 byte and "1" make 120 one-character runs, the case that makes a natural
  // sort key longest for its text.
  std::string runs;
  for (int i = 0; i < 60; ++i) runs += std::string_view("\0" "1", 2);
  const std::string lower = runs + "a", upper = runs + "A", zero = runs + "0a";
  std::string kl, ku, kz;
  append_natural_sort_key(kl, lower);
  append_natural_sort_key(ku, upper);
  append_natural_sort_key(kz, zero);
  // The three texts share their runs and differ only at the end, so the key must still carry that
  // last difference.
  EXPECT_EQ(sign_of(ku.compare(kl)), sign_of(natural_text_compare(upper, lower)));
  EXPECT_EQ(sign_of(kz.compare(kl)), sign_of(natural_text_compare(zero, lower)));
  EXPECT_TRUE(natural_text_compare(upper, lower) < 0);
}
// The permutation from the sort keys is the stable sort by the comparison
// of cells, column after column, on groups small and large (whose runs are
// ordered through their distinct keys), with many equal cells.
TEST(KeySortKeys, PermutationEqualsAStableSortByTheCells) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 300; ++trial) {
    // One to four columns; every tenth trial has 3000 rows, the others 0 to 119, so empty groups
    // occur.
    const std::size_t columns = 1 + rng() % 4;
    const std::size_t rows = trial % 10 == 0 ? 3000 : rng() % 120;
    std::vector<bool> numeric(columns);
    std::vector<std::vector<std::string>> pool(columns);
    for (std::size_t k = 0; k < columns; ++k) {
      numeric[k] = rng() % 2 == 0;
      // Now and then every cell of a column shares a long start.
      const std::string shared = trial % 5 == 1 ? "Sample " + std::string(40, 'x') + "-" : "";
      // Every third trial draws from up to 4000 distinct cells, the others from at most 12, which
      // gives many equal cells and so exercises stability.
      for (std::size_t n = 1 + rng() % (trial % 3 == 0 ? 4000 : 12); n > 0; --n)
        pool[k].push_back(shared + random_cell(rng));
    }
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(columns));
    for (auto& row : cells)
      for (std::size_t k = 0; k < columns; ++k) row[k] = pool[k][rng() % pool[k].size()];
    std::vector<std::size_t> expected(rows);
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    // Reference result: a stable sort of row indices, column after column, by compare_key_cells;
    // ties keep input order.
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      for (std::size_t k = 0; k < columns; ++k) {
        const std::strong_ordering c = compare_key_cells(cells[a][k], cells[b][k], numeric[k]);
        if (c != 0) return c < 0;
      }
      return false;
    });
    std::vector<int> reads(rows * columns, 0);
    // key_permutation reads cells only through this callback, which counts the reads of each cell.
    const auto order = key_permutation(rows, numeric, KeyCells{[&](std::size_t r, std::size_t k) -> std::string_view {
                                                   ++reads[r * columns + k];
                                                   return cells[r][k];
                                                 }});
    ASSERT_EQ(order, expected) << trial;
    // No cell may be read more than twice.
    EXPECT_TRUE(std::all_of(reads.begin(), reads.end(), [](int n) { return n <= 2; })) << trial;
  }
}

class HeadingOrderTest : public ::testing::Test {
 protected:
  // The fixture uses the 4.1.1 dictionary and the headings it lists for LOCA, in dictionary order.
  DictView view{DictVersion::V4_1_1};
  std::vector<std::string> order;  // LOCA's dictionary order
  void SetUp() override {
    for (std::string_view h : group_heading_order(view, "LOCA")) order.emplace_back(h);
    // The tests index order[0] to order[3], so at least four listed headings are needed.
    ASSERT_GE(order.size(), 4u);
  }
};

TEST_F(HeadingOrderTest, ListedHeadingsFirstUnlistedAfterInInputOrder) {
  const std::string& a = order[0];
  const std::string& c = order[2];
  const std::string& d = order[3];
  // Listed headings d, c and a are reordered to a, c, d, and unlisted U1 and U2 follow in input
  // order; units, types and row cells move with their headings.
  GroupMatrix g = matrix("LOCA", {d, "U1", c, a, "U2"}, {{"d", "u1", "c", "a", "u2"}});
  g.units = {"ud", "", "uc", "ua", ""};
  g.types = {"X", "ID", "X", "ID", "X"};
  const GroupMatrix out = order_group_columns(g, view);
  EXPECT_EQ(out.headings, (std::vector<std::string>{a, c, d, "U1", "U2"}));
  EXPECT_EQ(out.units, (std::vector<std::string>{"ua", "uc", "ud", "", ""}));
  EXPECT_EQ(out.types, (std::vector<std::string>{"ID", "X", "X", "ID", "X"}));
  EXPECT_EQ(out.rows, (Rows{{"a", "c", "d", "u1", "u2"}}));
}

TEST_F(HeadingOrderTest, GroupsThatKeepTheirColumns) {
  const std::string& a = order[0];
  const std::string& b = order[1];
  // Each of these must come back equal to its input.
  const GroupMatrix cases[] = {
      matrix("XUSR", {b, a}, {{"1", "2"}}),                // not a standard group
      matrix("LOCA", {b, a}, {{"1", "2"}, {"1"}}),         // ragged: nothing moves
      matrix("LOCA", {a, b, "XTRA", "ZZ"}, {{"1", "2", "3", "4"}}),  // already in order
  };
  for (const GroupMatrix& g : cases) EXPECT_EQ(order_group_columns(g, view), g) << g.code;

  // Exact names: a lower-case heading is not listed.
  GroupMatrix lower = matrix("LOCA", {"loca_id", b}, {});
  // Matching is exact, so "loca_id" counts as unlisted and goes after the listed heading b.
  EXPECT_EQ(order_group_columns(lower, view).headings, (std::vector<std::string>{b, "loca_id"}));
  // A repeated heading takes its place twice, in input order; a group
  // without rows is reordered like any other.
  GroupMatrix twice = matrix("LOCA", {b, a, a}, {});
  twice.units = {"b", "first", "second"};
  const GroupMatrix out = order_group_columns(twice, view);
  EXPECT_EQ(out.headings, (std::vector<std::string>{a, a, b}));
  EXPECT_EQ(out.units, (std::vector<std::string>{"first", "second", "b"}));
}

TEST_F(HeadingOrderTest, FollowsTheEmitEdition) {
  // A heading new in 4.2 takes its place under 4.2 and goes last under 4.0.3.
  const DictView old_view{DictVersion::V4_0_3}, new_view{DictVersion::V4_2};
  // Walks the registry groups until one whose columns are ordered differently under 4.0.3 and 4.2.
  for (const GroupDescriptor& d : GROUPS().groups()) {
    const HeadingOrder old_order = group_heading_order(old_view, d.code);
    const HeadingOrder new_order = group_heading_order(new_view, d.code);
    if (old_order.empty()) continue;
    std::vector<std::string> reversed;
    // The 4.2 order reversed, so any correct reordering has to move columns.
    for (std::string_view h : new_order) reversed.insert(reversed.begin(), std::string(h));
    const GroupMatrix g = matrix(d.code, reversed, {});
    const std::vector<std::string> by_new = order_group_columns(g, new_view).headings;
    const std::vector<std::string> by_old = order_group_columns(g, old_view).headings;
    // Groups that both editions order alike say nothing here and are skipped.
    if (by_new == by_old) continue;
    EXPECT_EQ(by_new, (std::vector<std::string>(new_order.begin(), new_order.end()))) << d.code;
    // Under 4.0.3, the last column is a heading that edition does not list, placed after the
    // listed ones.
    EXPECT_FALSE(old_order.contains(by_old.back())) << d.code;
    return;
  }
  ADD_FAILURE() << "no group is ordered differently by the two editions";
}

// Default EmitOptions keep input order, as the plain-options write at the end of the user-group
// test shows; this turns on KEY ordering.
EmitOptions key_order() {
  EmitOptions o;
  o.row_order = RowOrder::Key;
  return o;
}

// The eight DICT columns; the last, DICT_PGRP, names a group's parent.
GroupMatrix dict_table(Rows rows) {
  return matrix("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP", "DICT_DESC", "DICT_UNIT",
                         "DICT_PGRP"},
                std::move(rows));
}

TEST(RowOrder, KeyOrderOfStandardGroups) {
  auto written = write_groups(
      {matrix("LOCA", {"LOCA_ID", "LOCA_TYPE"}, {{"BH10", "a"}, {"BH2", "b"}, {"BH1", "c"}, {"bh1", "d"}}),
       matrix("GEOL", {"LOCA_ID", "GEOL_TOP", "GEOL_BASE", "GEOL_DESC"},
              {{"BH1", "10.00", "11", "first"},
               {"BH1", "9.50", "10", "second"},
               {"BH1", "", "1", "third"},
               {"BH1", "n/a", "1", "fourth"},
               {"BH1", "9.5", "10", "fifth: equal keys keep input order"},
               {"", "1", "1", "sixth: empty LOCA_ID last"}},
              {"ID", "2DP", "2DP", "X"})},
      key_order());
  ASSERT_TRUE(written.has_value());
  // LOCA_ID in natural order: case only breaks the tie between BH1 and bh1, and BH2 goes before
  // BH10 by number.
  EXPECT_EQ(column_cells(written->doc, "LOCA", "LOCA_ID"), (std::vector<std::string>{"BH1", "bh1", "BH2", "BH10"}));
  // Traced: within BH1, GEOL_TOP is a 2DP column, so 9.50 and 9.5 are equal and keep input order.
  // After them come 10.00, then "n/a" as a non-number, then the blank cell. The row with a blank
  // LOCA_ID goes last.
  EXPECT_EQ(column_cells(written->doc, "GEOL", "GEOL_DESC"),
            (std::vector<std::string>{"second", "fifth: equal keys keep input order", "first", "fourth", "third",
                                      "sixth: empty LOCA_ID last"}));
}

TEST(RowOrder, TextKeysPutEmptyCellsLastInInputOrder) {
  // "" and " " are both blank, so "A" comes first and the two blanks follow in input order.
  auto written = write_groups({matrix("LOCA", {"LOCA_ID", "LOCA_REM"}, {{"", "1"}, {"A", "2"}, {" ", "3"}})},
                              key_order());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(column_cells(written->doc, "LOCA", "LOCA_REM"), (std::vector<std::string>{"2", "1", "3"}));
}

TEST(RowOrder, GroupsWhoseRowsStay) {
  const Rows descending = {{"B", "2"}, {"A", "1"}};
  std::vector<GroupMatrix> groups;
  for (std::string code : {"TRAN", "TYPE", "UNIT", "ABBR"}) {
    groups.push_back(matrix(code, {code + "_ID", code + "_X"}, descending));
  }
  // The second row has only one cell, and a ragged group keeps its rows.
  groups.push_back(matrix("LOCA", {"LOCA_ID", "LOCA_REM"}, {{"B", "1"}, {"A"}}));  // ragged
  groups.push_back(matrix("SAMP", {"LOCA_ID"}, {{"B"}}));                          // one row
  groups.push_back(matrix("XUSR", {"XUSR_ID"}, {{"B"}, {"A"}}));                   // no KEY known
  auto written = write_groups(groups, key_order());
  ASSERT_TRUE(written.has_value());
  for (std::string code : {"TRAN", "TYPE", "UNIT", "ABBR"}) {
    EXPECT_EQ(column_cells(written->doc, code, code + "_ID"), (std::vector<std::string>{"B", "A"})) << code;
  }
  EXPECT_EQ(column_cells(written->doc, "LOCA", "LOCA_ID"), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(column_cells(written->doc, "XUSR", "XUSR_ID"), (std::vector<std::string>{"B", "A"}));
}

// XTST is not in the registry, so its KEY headings (LOCA_ID, XTST_ID) come only from the DICT
// rows. XTST_ID has TYPE X and sorts by natural text, so 1, 2 and 10 keep that order under BH1.
TEST(RowOrder, UserGroupsTakeTheirKeysFromTheCallersDict) {
  const GroupMatrix xtst = matrix("XTST", {"LOCA_ID", "XTST_ID", "XTST_REM"},
                                  {{"BH2", "1", "a"}, {"BH1", "2", "b"}, {"BH1", "10", "c"}, {"BH1", "1", "d"}});
  const GroupMatrix dict = dict_table({
      {"GROUP", "XTST", "", "", "", "test group", "", "LOCA"},
      {"HEADING", "XTST", "LOCA_ID", "KEY", "ID", "", "", ""},
      {"HEADING", "XTST", "XTST_ID", "KEY", "X", "", "", ""},
      // A standard group keeps its registry KEY headings.
      {"HEADING", "LOCA", "LOCA_REM", "KEY", "X", "", "", ""},
  });
  const GroupMatrix loca = matrix("LOCA", {"LOCA_ID", "LOCA_REM"}, {{"B", "1"}, {"A", "2"}});
  // The DICT table after the groups it describes is read ahead.
  auto written = write_groups({xtst, loca, dict}, key_order());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(column_cells(written->doc, "XTST", "XTST_REM"), (std::vector<std::string>{"d", "b", "c", "a"}));
  // The DICT row marking LOCA_REM as KEY is ignored: sorting by LOCA_REM would give B, A, while
  // the registry key LOCA_ID gives A, B.
  EXPECT_EQ(column_cells(written->doc, "LOCA", "LOCA_ID"), (std::vector<std::string>{"A", "B"}));

  // Two DICT tables are both read ahead, and both written.
  GroupMatrix first = dict, second = dict;
  // The first half keeps the GROUP row and the LOCA_ID row; the second holds the XTST_ID row and
  // the LOCA row. The sort needs both halves.
  first.rows.resize(2);
  second.rows.erase(second.rows.begin(), second.rows.begin() + 2);
  auto split = write_groups({first, xtst, second}, key_order());
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(column_cells(split->doc, "XTST", "XTST_REM"), (std::vector<std::string>{"d", "b", "c", "a"}));
  // Both DICT tables end up in one written DICT group holding all four rows.
  EXPECT_EQ(split->doc.group(std::string("DICT"))->rows.size(), dict.rows.size());

  // Without DICT rows, or with input order, nothing is sorted.
  auto unsorted = write_groups({xtst}, key_order());
  ASSERT_TRUE(unsorted.has_value());
  EXPECT_EQ(column_cells(unsorted->doc, "XTST", "XTST_REM"), (std::vector<std::string>{"a", "b", "c", "d"}));
  auto input = write_groups({xtst, dict}, EmitOptions{});
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(column_cells(input->doc, "XTST", "XTST_REM"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A table coded "dict" is no DICT table.
  GroupMatrix lower = dict;
  lower.code = "dict";
  auto lowered = write_groups({xtst, lower}, key_order());
  ASSERT_TRUE(lowered.has_value());
  EXPECT_EQ(column_cells(lowered->doc, "XTST", "XTST_REM"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(RowOrder, InheritanceReachesOneLevel) {
  std::vector<UserDictRow> captured;
  const GroupMatrix dict = dict_table({
      {"GROUP", "XGRA", "", "", "", "", "", ""},
      {"HEADING", "XGRA", "XGRA_ID", "KEY", "X", "", "", ""},
      {"GROUP", "XPAR", "", "", "", "", "", "XGRA"},
      {"HEADING", "XPAR", "XGRA_ID", "REQUIRED", "X", "", "", ""},
      {"HEADING", "XPAR", "XPAR_ID", "keys", "X", "", "", ""},
      {"GROUP", "XCHD", "", "", "", "", "", "XPAR"},
      {"HEADING", "XCHD", "XCHD_ID", "KEY+REQUIRED", "X", "", "", ""},
      {"GROUP", "XSLF", "", "", "", "", "", "XSLF"},
      {"HEADING", "XSLF", "XSLF_ID", "KEY", "X", "", "", ""},
      {"GROUP", "XDSH", "", "", "", "", "", " - "},
  });
  // read_dict_rows returns how many rows it captured, here all ten.
  EXPECT_EQ(read_dict_rows(captured, dict.headings, dict.rows), dict.rows.size());
  EXPECT_EQ(captured[9][6], "-");  // cells are trimmed
  EXPECT_EQ(captured[0][7], "");   // DICT_PGRP of the first row
  FileDictOverlay overlay;
  for (const UserDictRow& r : captured) {
    overlay_insert_row(overlay, DictRowCells{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
  }
  // XPAR resolves to XPAR_ID alone. LOCA, with no overlay rows of its own, falls back to its
  // registry key.
  EXPECT_EQ(resolve_key_headings(overlay, "XPAR"), (std::vector<std::string>{"XPAR_ID"}));
  EXPECT_EQ(resolve_key_headings(overlay, "LOCA"), (std::vector<std::string>{"LOCA_ID"}));

  auto child = matrix("XCHD", {"XGRA_ID", "XPAR_ID", "XCHD_ID"}, {{"2", "1", "1"}, {"1", "2", "1"}, {"1", "1", "2"}});
  // Traced on (XPAR_ID, XCHD_ID): rows give (1,1), (2,1) and (1,2), sorted to rows 0, 2, 1, so
  // XGRA_ID reads 2, 1, 1 and XCHD_ID reads 1, 2, 1.
  auto written = write_groups({dict, child}, key_order());
  ASSERT_TRUE(written.has_value());
  // XPAR_ID, then XCHD_ID; XGRA_ID (the grandparent's key) plays no part.
  EXPECT_EQ(column_cells(written->doc, "XCHD", "XGRA_ID"), (std::vector<std::string>{"2", "1", "1"}));
  EXPECT_EQ(column_cells(written->doc, "XCHD", "XCHD_ID"), (std::vector<std::string>{"1", "2", "1"}));
}

}  // namespace
}  // namespace borelith
