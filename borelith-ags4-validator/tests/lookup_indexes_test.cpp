/*
 * Exercises the lookup helpers that the rule checks share. These are parent key indexes and their
 * cache, the natural order of cells, the ascending-tuple shortcut used for counting distinct
 * tuples, ABBR definitions with the TRAN_RCON concatenator, and the sets of known heading names.
 * compare_cells is checked against plain_order, a slow reference written out run by run, over
 * random strings in both argument orders. The random tests use fixed seeds, so every run feeds the
 * same inputs.
 */
#include "lookup_indexes_internal.h"
#include "rule_test_support.h"

#include <algorithm>
#include <random>

namespace borelith {
namespace {

using namespace detail;
using testing::parse_text;

TEST(LookupIndexes, ParentKeyIndex) {
  ParsedFile doc = parse_text(
      "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\",\"LOCA_X\"\r\n"
      "\"DATA\",\"BH1\",\"a\"\r\n\"DATA\",\"BH1\",\"b\"\r\n\"DATA\",\"BH1 \"\r\n\"DATA\"\r\n");
  const ParsedGroup& loca = *doc.group("LOCA");
  KeyIndexCache cache;
  const NameIndex columns(loca.headings);
  // LOCA_MISSING is not a heading of LOCA, so it adds an empty part to every key. The rows give
  // (BH1,""), (BH1,""), ("BH1 ","") and ("",""). The duplicate collapses and leaves 3 keys. The
  // trailing space keeps "BH1 " separate from "BH1".
  const KeyIndex& idx = parent_key_index(cache, "LOCA", loca, {"LOCA_ID", "LOCA_MISSING"}, columns);
  using T = std::vector<std::string_view>;
  EXPECT_EQ(idx.size(), 3u);
  EXPECT_TRUE(idx.contains(T{"BH1", ""}));
  EXPECT_TRUE(idx.contains(T{"BH1 ", ""}));
  EXPECT_TRUE(idx.contains(T{"", ""}));  // a row without cells
  // Each key has one part per requested heading, so a one-part tuple never matches.
  EXPECT_FALSE(idx.contains(T{"BH1"}));
  // The cached index answers whatever the later headings are.
  EXPECT_EQ(&parent_key_index(cache, "LOCA", loca, {"LOCA_X"}, columns), &idx);
}

// The order of cells against its definition written out plainly: the
// runs one after the other, a digit run first, digit runs by value (zeros
// in front left out), other runs by their bytes, then the cells' bytes.
int plain_order(const std::string& a, const std::string& b) {
  // Splits a string into maximal runs of digits and of other bytes. For example, "BH10a" becomes
  // BH, 10, a.
  const auto runs = [](const std::string& s) {
    std::vector<std::pair<bool, std::string>> out;
    for (char c : s) {
      const bool digit = c >= '0' && c <= '9';
      if (out.empty() || out.back().first != digit) out.push_back({digit, ""});
      out.back().second += c;
    }
    return out;
  };
  const auto ra = runs(a), rb = runs(b);
  for (std::size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) {
    // When the run kinds differ at the same position, the digit run sorts first.
    if (ra[i].first != rb[i].first) return ra[i].first ? -1 : 1;
    std::string x = ra[i].second, y = rb[i].second;
    if (ra[i].first) {
      // Leading zeros are stripped, and a run of only zeros becomes empty, so "000" compares as
      // the smallest number.
      x.erase(0, x.find_first_not_of('0') == std::string::npos ? x.size() : x.find_first_not_of('0'));
      y.erase(0, y.find_first_not_of('0') == std::string::npos ? y.size() : y.find_first_not_of('0'));
      // Once zeros are gone, the shorter run is the smaller number. "9" against "10" gives lengths
      // 1 and 2, so the result is -1. Equal lengths fall through to the byte compare, which then
      // matches numeric order.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // If every shared run is equal, the string with fewer runs comes first.
  if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
  // The final tie-break compares the whole strings as bytes. "A01" against "A1" has equal runs but
  // '0' < '1', so "A01" comes first.
  return a == b ? 0 : a < b ? -1 : 1;
}

TEST(LookupIndexes, CellOrder) {
  std::mt19937 rng(5);
  // '0' is listed twice so that zero runs are common. '\x80' adds a byte above ASCII.
  const char alphabet[] = {'0', '0', '1', '9', 'a', 'B', '-', '.', ' ', '\x80'};
  const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
  for (int trial = 0; trial < 200000; ++trial) {
    std::string a, b;
    for (int n = rng() % 7; n > 0; --n) a += alphabet[rng() % std::size(alphabet)];
    // One time in three, b starts with a prefix of a, so that strings sharing leading runs are
    // tested often.
    b = rng() % 3 == 0 ? a.substr(0, rng() % (a.size() + 1)) : "";
    for (int n = rng() % 7; n > 0; --n) b += alphabet[rng() % std::size(alphabet)];
    // Only the sign is compared, and swapping the arguments must flip it.
    ASSERT_EQ(sign(compare_cells(a, b)), plain_order(a, b)) << a << " / " << b;
    ASSERT_EQ(sign(compare_cells(b, a)), -plain_order(a, b)) << a << " / " << b;
  }
  EXPECT_LT(compare_cells("BH9", "BH10"), 0);
  // Runs are BH, 00001 against BH, 00002. After the zeros are stripped, 1 < 2 decides before the
  // "-25" and "-1" parts are reached.
  EXPECT_LT(compare_cells("BH00001-25", "BH00002-1"), 0);
  EXPECT_LT(compare_cells("9.50", "10.50"), 0);
  EXPECT_LT(compare_cells("A01", "A1"), 0);  // equal runs: by bytes
}

// Rows whose tuples ascend hold no tuple twice; rows in any other order
// tell nothing. Random groups of short cells, many repeated, some sorted,
// some rows short of cells.
TEST(LookupIndexes, AscendingTuplesAreDistinct) {
  // Groups have 0 to 11 rows. About one row in 20 gets only 0 to 2 cells. Every other trial is
  // sorted by bytes, which differs from cell order but often still ascends.
  std::mt19937 rng(3);
  const char* cells[] = {"", "1", "2", "10", "a", "B", "ab", "1.50", "10.5", "01", "x9", "x10", "x010", "9x"};
  int ascending = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::vector<std::string>> rows(rng() % 12);
    for (auto& row : rows) {
      row.resize(rng() % 20 == 0 ? rng() % 3 : 3);
      for (auto& cell : row) cell = cells[rng() % std::size(cells)];
    }
    if (trial % 2 == 0) std::sort(rows.begin(), rows.end());  // byte order: ascends now and then
    std::string text = "\"GROUP\",\"XTST\"\r\n\"HEADING\",\"XTST_A\",\"XTST_B\",\"XTST_C\"\r\n";
    for (const auto& row : rows) text += testing::ags_record("DATA", row);
    const ParsedFile doc = parse_text(text);
    const ParsedGroup& g = *doc.group("XTST");
    for (const std::vector<std::uint32_t>& columns :
         {std::vector<std::uint32_t>{0, 1, 2}, std::vector<std::uint32_t>{2}, std::vector<std::uint32_t>{1, kNoColumn}}) {
      if (!tuples_ascend(g, columns)) continue;
      ++ascending;
      // For rows that ascend, the distinct count must equal the row count.
      EXPECT_EQ(TupleCounts(g, columns).distinct(), g.rows.size()) << text;
    }
  }
  // This makes sure that enough trials ascended for the check above to have been tested.
  EXPECT_GT(ascending, 500);
}

TEST(LookupIndexes, AbbrDefinitions) {
  const std::string abbr =
      "\"GROUP\",\"ABBR\"\r\n\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\"\r\n"
      "\"DATA\",\"SAMP_TYPE\",\" u\"\r\n\"DATA\",\"SAMP_TYPE\",\"B\"\r\n\"DATA\",\"SAMP_TYPE\",\"B\"\r\n"
      "\"DATA\",\"LOCA_TYPE\",\"\"\r\n\"DATA\",\"LOCA_TYPE\"\r\n";
  const std::string tran = "\"GROUP\",\"TRAN\"\r\n\"HEADING\",\"TRAN_RCON\"\r\n";
  // The definitions view the document's text, which must stay alive.
  const ParsedFile doc = parse_text(abbr + tran + "\"DATA\",\"\"\r\n");
  auto defs = abbr_definitions(doc);
  ASSERT_TRUE(defs);
  using P = std::pair<std::string_view, std::string_view>;
  // The pairs come out sorted, with the duplicate ("SAMP_TYPE","B") kept once and the leading
  // space of " u" kept. The LOCA_TYPE row without a code cell and the one with an empty code both
  // give ("LOCA_TYPE","").
  EXPECT_EQ(defs->pairs, (std::vector<P>{{"LOCA_TYPE", ""}, {"SAMP_TYPE", " u"}, {"SAMP_TYPE", "B"}}));
  EXPECT_TRUE(defs->contains("SAMP_TYPE", " u"));
  EXPECT_FALSE(defs->contains("SAMP_TYPE", "u"));
  // An empty TRAN_RCON gives no concatenator, while "+" gives "+". Without an ABBR_CODE heading,
  // or without an ABBR group, abbr_definitions gives nothing.
  EXPECT_FALSE(defs->concatenator);
  const ParsedFile with_rcon = parse_text(abbr + tran + "\"DATA\",\"+\"\r\n");
  EXPECT_EQ(abbr_definitions(with_rcon)->concatenator, std::optional<std::string_view>("+"));
  EXPECT_FALSE(abbr_definitions(parse_text("\"GROUP\",\"ABBR\"\r\n\"HEADING\",\"ABBR_HDNG\"\r\n" + tran +
                                           "\"DATA\",\"+\"\r\n")));
  EXPECT_FALSE(abbr_definitions(parse_text(tran)));
}

TEST(LookupIndexes, HeadingNamesAndUnits) {
  HeadingNameSet names;
  add_standard_heading_names(names, DictVersion::V4_1_1);
  EXPECT_TRUE(names.contains("LOCA_ID"));
  EXPECT_TRUE(names.contains("ISPT_NVAL"));
  EXPECT_FALSE(names.contains("LOCA_XXXX"));
  // Custom order additions add LOCA_XXXX to the heading-name set.
  CustomDictOverlay custom;
  custom.order_additions["LOCA"] = {"LOCA_XXXX"};
  add_custom_heading_names(names, custom);
  EXPECT_TRUE(names.contains("LOCA_XXXX"));

  ParsedFile doc = parse_text(
      "\"GROUP\",\"DICT\"\r\n\"HEADING\",\"DICT_TYPE\",\"DICT_GRP\",\"DICT_HDNG\"\r\n"
      "\"DATA\",\"HEADING\",\"LOCA\",\"LOCA_MINE\"\r\n\"DATA\",\"HEADING\",\"LOCA\",\"LOCA_ID\"\r\n");
  // DICT rows of the document widen the known headings of LOCA beyond the edition's standard ones.
  // A group that is in neither gives an empty set.
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const auto known = known_heading_set(DictView{DictVersion::V4_1_1}.with_document(overlay), "LOCA");
  EXPECT_TRUE(known.contains("LOCA_ID"));
  EXPECT_TRUE(known.contains("LOCA_MINE"));
  EXPECT_TRUE(known_heading_set(DictView{DictVersion::V4_1_1}, "ZZZZ").empty());

  // A unit "UNIT" and an empty unit are not recorded. For kPa, the first place noted is the one
  // kept.
  FirstUseMap units;
  note_unit_first_use("UNIT", "x", units);
  note_unit_first_use("", "x", units);
  note_unit_first_use("kPa", "the UNIT row of SAMP", units);
  note_unit_first_use("kPa", "column SAMP_X of SAMP", units);
  note_unit_first_use("%", "column A_B of AAAA", units);
  EXPECT_EQ(units, (FirstUseMap{{"%", "column A_B of AAAA"}, {"kPa", "the UNIT row of SAMP"}}));
}

}  // namespace
}  // namespace borelith
