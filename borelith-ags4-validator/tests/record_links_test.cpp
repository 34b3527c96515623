// Rules 11a, 11b and 11c: the TRAN delimiter and concatenator, and record
// links that must name exactly one row.
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::findings_under;
using testing::location_text;
using testing::parse_text;

FindingsMap judge(const std::string& text) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_relational(doc, DictView{DictVersion::V4_1_1}, CheckOptions{}, map);
  return map;
}

std::vector<std::string> rule11(const std::string& text) {
  return findings_under(judge(text), {"AGS Format Rule 11"});
}

// TRAN on lines 1-5 (its DATA row on line 5), then LOCA with BH1 once and
// BH3 twice on lines 6-12 (two headings, BH1's row short of one cell).
std::string document(std::string_view dlim, std::string_view rcon) {
  return ags_group("TRAN", {"TRAN_ISNO", "TRAN_DLIM", "TRAN_RCON"}, {{"1", std::string(dlim), std::string(rcon)}}) +
         ags_group("LOCA", {"LOCA_ID", "LOCA_TYPE"}, {{"BH1"}, {"BH3", "CP"}, {"BH3", "RC"}});
}

// A SAMP group on lines 13 on, its DATA rows from line 17.
std::string links(const std::vector<std::string>& values, std::string type = "RL") {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& v : values) rows.push_back({"BH1", v});
  return ags_group("SAMP", {"LOCA_ID", "SAMP_LINK"}, rows, {"ID", type});
}

const std::string k11c = "AGS Format Rule 11c|";
std::string no_record(std::string_view line, std::string_view quoted_piece) {
  return k11c + std::string(line) + "|SAMP|Invalid Record Link " + std::string(quoted_piece) + ": no such record.";
}

TEST(RecordLinks, Resolution) {
  const std::string doc = document("|", "+");
  struct Case {
    std::vector<std::string> values;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"LOCA|BH1", "LOCA|BH2", "LOCA|BH3"},
       {no_record("18", "\"LOCA|BH2\""),
        k11c + "19|SAMP|Invalid Record Link \"LOCA|BH3\": matches more than one record."}},
      // Each unresolved piece of a value is its own finding; an empty last
      // piece never resolves.
      {{"LOCA|BH1+LOCA|BH9+XXXX|BH1", "LOCA|BH1+"},
       {no_record("17", "\"LOCA|BH9\""), no_record("17", "\"XXXX|BH1\""), no_record("18", "\"\"")}},
      // No delimiter at all (a cell of spaces included); an empty cell is skipped.
      {{"LOCA", "", "  "},
       {k11c + "17|SAMP|Invalid Record Link \"LOCA\": \"|\" must separate the GROUP and KEY fields.",
        k11c + "19|SAMP|Invalid Record Link \"  \": \"|\" must separate the GROUP and KEY fields."}},
      // Matching is by position over the target's first columns; a missing
      // cell equals only the empty text; no more keys than headings.
      {{"LOCA|BH3|CP", "LOCA|BH1|", "LOCA|BH1|x|y", "LOCA+LOCA|BH1"},
       {no_record("19", "\"LOCA|BH1|x|y\""), no_record("20", "\"LOCA\"")}},
      // Links into two groups taking turns: each group's last answer is
      // kept, and only for the keys it was given.
      {{"LOCA|BH1+TRAN|1", "LOCA|BH1+TRAN|2", "LOCA|BH3+TRAN|1"},
       {no_record("18", "\"TRAN|2\""),
        k11c + "19|SAMP|Invalid Record Link \"LOCA|BH3\": matches more than one record."}},
      // A target without DATA rows (SAMP itself has BH1 rows, TRAN's first column is 1).
      {{"TRAN|1", "SAMP|BH1"}, {k11c + "18|SAMP|Invalid Record Link \"SAMP|BH1\": matches more than one record."}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule11(doc + links(c.values)), c.expected) << c.values.front();
  EXPECT_EQ(rule11(doc + ags_group("EMPT", {"EMPT_ID"}, {}) + ags_group("SAMP", {"LOCA_ID", "SAMP_LINK"},
                                                                          {{"BH1", "EMPT|A"}}, {"ID", "RL"})),
            (std::vector<std::string>{k11c + "21|SAMP|Invalid Record Link \"EMPT|A\": no such record."}));
}

TEST(RecordLinks, ColumnsAndDelimiters) {
  // " RL " is RL; "rl" is not.
  EXPECT_EQ(rule11(document("|", "+") + links({"LOCA"}, " RL ")).size(), 1u);
  EXPECT_TRUE(rule11(document("|", "+") + links({"LOCA"}, "rl")).empty());
  // A two-character delimiter cuts only where both characters stand.
  EXPECT_EQ(rule11(document("||", "+") + links({"LOCA||BH1", "LOCA|||BH1", "LOCA|BH1"})),
            (std::vector<std::string>{
                no_record("18", "\"LOCA|||BH1\""),
                k11c + "19|SAMP|Invalid Record Link \"LOCA|BH1\": \"||\" must separate the GROUP and KEY fields."}));
}

// TRAN_DLIM, which every link without it names, is given in full once and
// cut to 100 characters and "…" after.
TEST(RecordLinks, LongDelimiterIsGivenInFullOnce) {
  const std::string dlim(150, '#');
  EXPECT_EQ(rule11(document(dlim, "+") + links({"LOCA", "SAMP"})),
            (std::vector<std::string>{
                k11c + "17|SAMP|Invalid Record Link \"LOCA\": \"" + dlim + "\" must separate the GROUP and KEY fields.",
                k11c + "18|SAMP|Invalid Record Link \"SAMP\": \"" + dlim.substr(0, 100) +
                    "\"\u2026 must separate the GROUP and KEY fields."}));
}

TEST(RecordLinks, TranDelimiterAndConcatenator) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> bad = {"LOCA"};
  const Case cases[] = {
      {document("", "") + links(bad),
       {"AGS Format Rule 11a|5|TRAN|TRAN_DLIM is missing.", "AGS Format Rule 11b|5|TRAN|TRAN_RCON is missing."}},
      {document("|", "") + links(bad), {"AGS Format Rule 11b|5|TRAN|TRAN_RCON is missing."}},
      {document("", "+") + links(bad), {"AGS Format Rule 11a|5|TRAN|TRAN_DLIM is missing."}},
      // Without either heading nothing is judged at all.
      {ags_group("TRAN", {"TRAN_ISNO", "TRAN_RCON"}, {{"1", ""}}) + links(bad), {}},
      // Only the first TRAN row counts.
      {ags_group("TRAN", {"TRAN_DLIM", "TRAN_RCON"}, {{"|", "+"}, {"", ""}}), {}},
      // No TRAN row, or no TRAN at all.
      {ags_group("TRAN", {"TRAN_DLIM", "TRAN_RCON"}, {}) + links(bad), {}},
      {links(bad), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule11(c.text), c.expected) << c.text;
}

TEST(RecordLinks, FindingLocation) {
  const FindingsMap map = judge(document("|", "+") +
                                ags_group("SAMP", {"LOCA_ID", "SAMP_REM", "SAMP_LINK"},
                                          {{"BH1", "", "LOCA|BH1"}, {"BH1", "", "LOCA|BH2+LOCA|BH4"}},
                                          {"ID", "X", "RL"}));
  const auto& found = map.at("AGS Format Rule 11c");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(location_text(found[0]), "cell 2 - 2 error");
  EXPECT_EQ(location_text(found[1]), "cell 2 - 2 error");
}

}  // namespace
}  // namespace borelith
