// Rules 10a and 10b: KEY headings present and unique per row, REQUIRED
// headings present and filled in.
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::findings_under;
using testing::location_text;
using testing::parse_text;

const std::vector<std::string> kSampKeys = {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"};
const std::vector<std::string> kTranHeadings = {"TRAN_ISNO", "TRAN_DATE", "TRAN_PROD",
                                                "TRAN_STAT", "TRAN_AGS",  "TRAN_RECV"};

FindingsMap judge(const std::string& text, DictVersion edition = DictVersion::V4_1_1) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_relational(doc, DictView{edition}, CheckOptions{}, map);
  return map;
}

std::vector<std::string> rule10(const std::string& text) {
  return findings_under(judge(text), {"AGS Format Rule 10a", "AGS Format Rule 10b"});
}

const std::string k10a = "AGS Format Rule 10a|";
const std::string k10b = "AGS Format Rule 10b|";
std::string dup(std::string_view tuple) { return "Duplicate KEY field combination: " + std::string(tuple); }

TEST(Relational, KeyHeadings) {
  const std::vector<std::string> no_id = {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE"};
  const std::vector<std::string> row = {"BH1", "1.00", "1", "U", ""};
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // A missing KEY heading is reported once and stops the duplicate check.
      {ags_group("SAMP", no_id, {{"BH1", "1.00", "1", "U"}, {"BH1", "1.00", "1", "U"}}),
       {k10a + "2|SAMP|KEY field SAMP_ID is not present."}},
      // Every row of a repeated combination is reported, the first included;
      // an empty last cell leaves a trailing bar.
      {ags_group("SAMP", kSampKeys, {row, row, {"BH2", "1.00", "1", "U", ""}, row}),
       {k10a + "5|SAMP|" + dup("BH1|1.00|1|U|"), k10a + "6|SAMP|" + dup("BH1|1.00|1|U|"),
        k10a + "8|SAMP|" + dup("BH1|1.00|1|U|")}},
      // Exact texts: a trailing space or another letter case differs.
      {ags_group("LOCA", {"LOCA_ID"}, {{"BH1"}, {"BH1 "}, {"bh1"}}), {}},
      // Missing cells read as empty, so short rows that agree are duplicates.
      {ags_group("SAMP", kSampKeys, {{"BH1", "1.00"}, {"BH1", "1.00", ""}}),
       {k10a + "5|SAMP|" + dup("BH1|1.00|||"), k10a + "6|SAMP|" + dup("BH1|1.00|||")}},
      // Rows whose KEY cells are all empty are duplicates too.
      {ags_group("LOCA", {"LOCA_ID"}, {{""}, {""}}), {k10a + "5|LOCA|" + dup(""), k10a + "6|LOCA|" + dup("")}},
      // Unknown group, and a group without a HEADING row: nothing.
      {ags_group("ZZZZ", {"ZZZZ_ID"}, {{"A"}, {"A"}}), {}},
      {"\"GROUP\",\"SAMP\"\r\n\"DATA\",\"BH1\"\r\n\"DATA\",\"BH1\"\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule10(c.text), c.expected) << c.text;
}

TEST(Relational, RequiredHeadings) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::string picture = "Empty REQUIRED fields: DATA|1|2024-05-01|??TRAN_PROD??|Final|4.1|??TRAN_RECV??";
  const Case cases[] = {
      // Blank and empty REQUIRED cells become markers; other cells stay as they are.
      {ags_group("TRAN", kTranHeadings, {{"1", "2024-05-01", "  ", "Final", "4.1", ""}}), {k10b + "5|TRAN|" + picture}},
      // A cell the row lacks altogether is empty as well.
      {ags_group("TRAN", kTranHeadings, {{"1", "2024-05-01", "  ", "Final", "4.1"}}), {k10b + "5|TRAN|" + picture}},
      {ags_group("TRAN", kTranHeadings, {{"1", "2024-05-01", "P", "Final", "4.1", "R"}}), {}},
      // A missing REQUIRED heading, and the rows judged on the ones present.
      {ags_group("TRAN", {"TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_AGS", "TRAN_X"},
                 {{"1", "2024-05-01", "P", "Final", "4.1", ""}, {"2", "", "P", "S", "4.1", "x"}}),
       {k10b + "2|TRAN|REQUIRED field TRAN_RECV is not present.",
        k10b + "6|TRAN|Empty REQUIRED fields: DATA|2|??TRAN_DATE??|P|S|4.1|x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule10(c.text), c.expected) << c.text;
}

// A heading the HEADING row names twice is read at its first column by
// every Rule 10 check: KEY tuples, REQUIRED cells, the child's parent KEY
// cells and the parent's.
TEST(Relational, HeadingNamedTwiceIsReadAtItsFirstColumn) {
  const std::string k10c = "AGS Format Rule 10c|";
  const std::vector<std::string> tran = {"TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT",
                                         "TRAN_AGS",  "TRAN_RECV", "TRAN_PROD"};
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {ags_group("LOCA", {"LOCA_ID", "LOCA_ID"}, {{"A", "B"}, {"A", "C"}}),
       {k10a + "5|LOCA|" + dup("A"), k10a + "6|LOCA|" + dup("A")}},
      {ags_group("LOCA", {"LOCA_ID", "LOCA_ID"}, {{"B", "A"}, {"C", "A"}}), {}},
      {ags_group("TRAN", tran,
                 {{"1", "2024-05-01", "", "S", "4.1", "R", "P"}, {"2", "2024-05-01", "P", "S", "4.1", "R", ""}}),
       {k10b + "5|TRAN|Empty REQUIRED fields: DATA|1|2024-05-01|??TRAN_PROD??|S|4.1|R|P"}},
      {ags_group("LOCA", {"LOCA_ID", "LOCA_ID"}, {{"BH1", "BH2"}}) +
           ags_group("SAMP", {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "LOCA_ID"},
                     {{"BH1", "1", "1", "U", "1", "BH9"}, {"BH2", "2", "1", "U", "1", "BH1"}}),
       {k10c + "11|SAMP|No parent entry in LOCA for KEY combination: BH2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findings_under(judge(c.text), {"AGS Format Rule 10"}), c.expected) << c.text;
  }
}

TEST(Relational, LocationsAndGroupOrder) {
  // SAMP comes first in the file, so its findings precede LOCA's under 10a.
  const std::string text = ags_group("SAMP", {"LOCA_ID"}, {}) +
                           ags_group("LOCA", {"LOCA_ID"}, {{"BH1"}, {"BH1"}}) +
                           ags_group("TRAN", {"TRAN_ISNO"}, {{"1"}});
  const FindingsMap map = judge(text);
  const auto& keys = map.at("AGS Format Rule 10a");
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].group, "SAMP");
  EXPECT_EQ(location_text(keys[0]), "heading - SAMP_TOP - error");
  EXPECT_EQ(keys[4].group, "LOCA");
  EXPECT_EQ(location_text(keys[4]), "cell - - 1 error");
  EXPECT_EQ(location_text(keys[5]), "cell - - 2 error");
  const auto& required = map.at("AGS Format Rule 10b");
  EXPECT_EQ(location_text(required.front()), "heading - TRAN_DATE - error");
}

TEST(Relational, DictGroupDeclaresKeysOfItsOwnGroups) {
  const std::string dict =
      ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DESC"},
                {{"GROUP", "ZZZZ", "", "", "mine"}, {"HEADING", "ZZZZ", "ZZZZ_ID", "KEY+REQUIRED", "id"}});
  EXPECT_EQ(rule10(dict + ags_group("ZZZZ", {"ZZZZ_ID"}, {{"A"}, {"A"}, {" "}})),
            (std::vector<std::string>{k10a + "11|ZZZZ|" + dup("A"), k10a + "12|ZZZZ|" + dup("A"),
                                      k10b + "13|ZZZZ|Empty REQUIRED fields: DATA|??ZZZZ_ID??"}));
}

// Names that a finding of each row repeats (a REQUIRED heading, the parent
// group, its KEY headings) are given in full by the first such finding and
// cut to 100 characters and "…" in the rest.
TEST(Relational, LongNamesAreGivenInFullOnce) {
  const std::string p = "PPPP" + std::string(146, 'P'), key = "PPPP_A" + std::string(144, 'A'),
                    req = "CCCC_R" + std::string(144, 'R');
  const auto cut = [](const std::string& s) { return s.substr(0, 100) + "\u2026"; };
  const std::string dict =
      ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_PGRP", "DICT_DESC"},
                {{"GROUP", p, "", "", "-", "d"}, {"HEADING", p, key, "KEY", "", "d"}, {"GROUP", "CCCC", "", "", p, "d"},
                 {"HEADING", "CCCC", key, "KEY", "", "d"}, {"HEADING", "CCCC", req, "REQUIRED", "", "d"}});  // 1-9
  const std::string parent = ags_group(p, {key}, {{"A"}});                                      // 10-14
  const std::string child = ags_group("CCCC", {key, req}, {{"", ""}, {" ", ""}, {"Y", "r"}, {"Z", "r"}});  // 15-22
  CheckOptions options;
  options.include_warnings = true;
  ParsedFile doc = parse_text(dict + parent + child);
  FindingsMap map;
  detail::check_relational(doc, DictView{DictVersion::V4_1_1}, options, map);
  const std::string warning = "Parentage not checked: every {} key field on this row ({}) is empty, so the row "
                              "claims no parent; a standalone record and a blanked key look the same here.";
  const auto blank_keys = [&](const std::string& parent, const std::string& keys) {
    std::string text = warning;
    text.replace(text.find("{}"), 2, parent);
    return text.replace(text.find("{}"), 2, keys);
  };
  EXPECT_EQ(findings_under(map, {"AGS Format Rule 10b", "AGS Format Rule 10c|2", "Warning"}),
            (std::vector<std::string>{
                k10b + "19|CCCC|Empty REQUIRED fields: DATA||??" + req + "??",
                k10b + "20|CCCC|Empty REQUIRED fields: DATA| |??" + cut(req) + "??",
                "AGS Format Rule 10c|21|CCCC|No parent entry in " + p + " for KEY combination: Y",
                "AGS Format Rule 10c|22|CCCC|No parent entry in " + cut(p) + " for KEY combination: Z",
                "Warning (Related to Rule 10c)|19|CCCC|" + blank_keys(p, key),
                "Warning (Related to Rule 10c)|20|CCCC|" + blank_keys(cut(p), cut(key)),
            }));
}

}  // namespace
}  // namespace borelith
