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
  const KeyIndex& idx = parent_key_index(cache, "LOCA", loca, {"LOCA_ID", "LOCA_MISSING"});
  using T = std::vector<std::string_view>;
  EXPECT_EQ(idx.size(), 3u);
  EXPECT_TRUE(idx.contains(T{"BH1", ""}));
  EXPECT_TRUE(idx.contains(T{"BH1 ", ""}));
  EXPECT_TRUE(idx.contains(T{"", ""}));  // a row without cells
  EXPECT_FALSE(idx.contains(T{"BH1"}));
  // The cached index answers whatever the later headings are.
  EXPECT_EQ(&parent_key_index(cache, "LOCA", loca, {"LOCA_X"}), &idx);
}

// Rows whose tuples ascend hold no tuple twice; rows in any other order
// tell nothing. Random groups of short cells, many repeated, some sorted,
// some rows short of cells.
TEST(LookupIndexes, AscendingTuplesAreDistinct) {
  std::mt19937 rng(3);
  const char* cells[] = {"", "1", "2", "10", "a", "B", "ab", "1.50", "10.5"};
  int ascending = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::vector<std::string>> rows(rng() % 12);
    for (auto& row : rows) {
      row.resize(rng() % 20 == 0 ? rng() % 3 : 3);
      for (auto& cell : row) cell = cells[rng() % std::size(cells)];
    }
    if (trial % 2 == 0) std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        for (std::size_t i = 0; i < 3; ++i) {
          const std::string x = i < a.size() ? a[i] : "", y = i < b.size() ? b[i] : "";
          if (x.size() != y.size()) return x.size() < y.size();
          if (x != y) return x < y;
        }
        return false;
      });
    std::string text = "\"GROUP\",\"XTST\"\r\n\"HEADING\",\"XTST_A\",\"XTST_B\",\"XTST_C\"\r\n";
    for (const auto& row : rows) text += testing::ags_record("DATA", row);
    const ParsedFile doc = parse_text(text);
    const ParsedGroup& g = *doc.group("XTST");
    for (const std::vector<std::uint32_t>& columns :
         {std::vector<std::uint32_t>{0, 1, 2}, std::vector<std::uint32_t>{2}, std::vector<std::uint32_t>{1, kNoColumn}}) {
      if (!tuples_ascend(g, columns)) continue;
      ++ascending;
      EXPECT_EQ(TupleCounts(g, columns).distinct(), g.rows.size()) << text;
    }
  }
  EXPECT_GT(ascending, 1000);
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
  EXPECT_EQ(defs->pairs, (std::vector<P>{{"LOCA_TYPE", ""}, {"SAMP_TYPE", " u"}, {"SAMP_TYPE", "B"}}));
  EXPECT_TRUE(defs->contains("SAMP_TYPE", " u"));
  EXPECT_FALSE(defs->contains("SAMP_TYPE", "u"));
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
  CustomDictOverlay custom;
  custom.order_additions["LOCA"] = {"LOCA_XXXX"};
  add_custom_heading_names(names, custom);
  EXPECT_TRUE(names.contains("LOCA_XXXX"));

  ParsedFile doc = parse_text(
      "\"GROUP\",\"DICT\"\r\n\"HEADING\",\"DICT_TYPE\",\"DICT_GRP\",\"DICT_HDNG\"\r\n"
      "\"DATA\",\"HEADING\",\"LOCA\",\"LOCA_MINE\"\r\n\"DATA\",\"HEADING\",\"LOCA\",\"LOCA_ID\"\r\n");
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const auto known = known_heading_set(DictView{DictVersion::V4_1_1}.with_document(overlay), "LOCA");
  EXPECT_TRUE(known.contains("LOCA_ID"));
  EXPECT_TRUE(known.contains("LOCA_MINE"));
  EXPECT_TRUE(known_heading_set(DictView{DictVersion::V4_1_1}, "ZZZZ").empty());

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
