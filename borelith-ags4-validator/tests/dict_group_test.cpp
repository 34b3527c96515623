// Rule 18 and the notices about the document's own DICT group: rows that
// restate standard definitions, and a malformed DICT group.
#include "groups_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::all_findings;
using testing::parse_text;

std::vector<std::string> judge(const std::string& text, bool warnings, bool fyi, bool rule9_found = false) {
  ParsedFile doc = parse_text(text);
  CheckOptions options;
  options.include_warnings = warnings;
  options.include_fyi = fyi;
  FindingsMap map;
  if (rule9_found) push_error_text(map, "AGS Format Rule 9", 1, "LOCA", "earlier finding");
  detail::check_dict_group(doc, DictView{DictVersion::V4_1_1}, options, map);
  map.erase("AGS Format Rule 9");
  return all_findings(map);
}

const std::vector<std::string> kColumns = {"DICT_TYPE", "DICT_GRP",  "DICT_HDNG", "DICT_STAT",
                                           "DICT_DTYP", "DICT_UNIT", "DICT_PGRP", "DICT_DESC"};
// A DICT group with all eight columns; its rows start on line 5.
std::string dict(const std::vector<std::vector<std::string>>& rows) { return ags_group("DICT", kColumns, rows); }
// SAMP_TOP as the standard tables define it in 4.1.1, with one field changed.
std::vector<std::string> samp_top(std::size_t field = 0, std::string value = "") {
  std::vector<std::string> row = {"HEADING", "SAMP", "SAMP_TOP", "KEY", "2DP", "m", "", "Depth to TOP of sample"};
  if (field > 0) row[field] = value;
  return row;
}

const std::string w18 = "Warning (Related to Rule 18)|";
const std::string f18 = "FYI (Related to Rule 18)|";
const std::string kApplies = "; the standard definition applies.";
const std::string kKeyReason =
    "; it drops KEY, so a reader that takes DICT literally gets the row key wrong. The standard definition applies.";
const std::string kParentReason = "; it gives the group a different parent, so a reader that takes DICT literally "
                                  "gets the group hierarchy wrong. The standard definition applies.";

TEST(DictGroup, Rule18) {
  const std::string rule18 = "AGS Format Rule 18|-|DICT|DICT group not found, but the file uses non-standard headings "
                             "(see Rule 9) that must be defined in a DICT group.";
  EXPECT_EQ(judge(ags_group("LOCA", {"LOCA_ID"}, {}), false, false, true), (std::vector<std::string>{rule18}));
  EXPECT_TRUE(judge(ags_group("ZZZZ", {"ZZZZ_ID"}, {}), true, true, false).empty());
  EXPECT_TRUE(judge(dict({}), false, false, true).empty());
}

TEST(DictGroup, Redeclarations) {
  const std::string subject = "5|DICT|DICT declares SAMP.SAMP_TOP, a standard heading in 4.1.1";
  struct Case {
    std::vector<std::string> row;
    bool warnings, fyi;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {samp_top(), true, false, {}},
      {samp_top(), false, true, {f18 + subject + kApplies}},
      {samp_top(3, "OTHER"), true, true,
       {w18 + subject + " (DICT_STAT \"OTHER\" vs standard \"KEY\")" + kKeyReason}},
      {samp_top(3, "OTHER"), false, true, {f18 + subject + " (DICT_STAT \"OTHER\" vs standard \"KEY\")" + kApplies}},
      // A blank status for a KEY heading is a difference and the reason.
      {samp_top(3, " "), true, false, {w18 + subject + " (DICT_STAT \"\" vs standard \"KEY\")" + kKeyReason}},
      // Another order, case or spacing of the status words is no difference.
      {{"HEADING", "TRAN", "TRAN_ISNO", " required + key", "X", "", "", "Issue sequence reference"}, false, true,
       {f18 + "5|DICT|DICT declares TRAN.TRAN_ISNO, a standard heading in 4.1.1" + kApplies}},
      // Descriptions ignore letter case; types and units do not; fields in DICT column order.
      {{"HEADING", "SAMP", "SAMP_TOP", "KEY", "2dp", "mm", "", "DEPTH TO TOP OF SAMPLE"}, false, true,
       {f18 + subject + " (DICT_DTYP \"2dp\" vs standard \"2DP\", DICT_UNIT \"mm\" vs standard \"m\")" + kApplies}},
      // Parents: "-" is no parent; group rows are found by DICT_TYPE in any case.
      {{" group ", "SAMP", "", "", "", "", "-", "Sample Information"}, true, false,
       {w18 + "5|DICT|DICT declares group SAMP, a standard group in 4.1.1 (DICT_PGRP \"\" vs standard \"LOCA\")" +
        kParentReason}},
      {{"GROUP", "PROJ", "", "", "", "", "-", "Project Information"}, false, true,
       {f18 + "5|DICT|DICT declares group PROJ, a standard group in 4.1.1" + kApplies}},
      {{"GROUP", "PROJ", "", "", "", "", "", "Other text"}, false, true,
       {f18 + "5|DICT|DICT declares group PROJ, a standard group in 4.1.1 (DICT_DESC \"Other text\" vs standard "
              "\"Project Information\")" +
        kApplies}},
      // Not standard in the edition, or a DICT_GRP of spaces: not named.
      {{"HEADING", "SAMP", "SAMP_MINE", "OTHER", "X", "", "", "mine"}, true, true, {}},
      {{"GROUP", "ZZZZ", "", "", "", "", "-", "mine"}, true, true, {}},
      {{"HEADING", " ", "SAMP_TOP", "OTHER", "X", "", "", ""}, true, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge(dict({c.row}), c.warnings, c.fyi), c.expected) << c.row[1] << " " << c.row[2] << c.warnings;
  }
  // Without a DICT_STAT column neither the status nor the reason is judged.
  EXPECT_EQ(judge(ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG"}, {{"HEADING", "SAMP", "SAMP_TOP"}}), true,
                  true),
            (std::vector<std::string>{f18 + subject + kApplies}));
}

TEST(DictGroup, Structure) {
  const std::string missing = "DICT group is missing the required ";
  const std::string rest = " column; its non-standard definitions can't be validated.";
  const std::string blank_group =
      "DICT row has a blank DICT_GRP \u2014 every DICT definition must name the group it belongs to.";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"\"GROUP\",\"DICT\"\r\n\"DATA\",\"x\"\r\n",
       {w18 + "1|DICT|" + missing + "DICT_TYPE" + rest, w18 + "1|DICT|" + missing + "DICT_GRP" + rest,
        w18 + "1|DICT|" + missing + "DICT_HDNG" + rest}},
      // Blank means empty: a DICT_GRP of spaces passes; a heading row needs DICT_HDNG.
      {dict({{"HEADING", "", "X", "", "", "", "", ""},
             {"HEADING", " ", "X", "", "", "", "", ""},
             {"Heading", " ZZZZ", "", "", "", "", "", ""},
             {"HEADING ", "ZZZZ", "", "", "", "", "", ""},
             {"GROUP", "ZZZZ", "", "", "", "", "", ""}}),
       {w18 + "5|DICT|" + blank_group,
        w18 + "7|DICT|DICT row defines a HEADING for group \" ZZZZ\" but DICT_HDNG is blank."}},
      {ags_group("DICT", {"DICT_TYPE", "DICT_GRP"}, {{"HEADING", "ZZZZ"}, {"HEADING"}}),
       {w18 + "2|DICT|" + missing + "DICT_HDNG" + rest,
        w18 + "5|DICT|DICT row defines a HEADING for group \"ZZZZ\" but DICT_HDNG is blank.",
        w18 + "6|DICT|" + blank_group}},
  };
  for (const auto& c : cases) EXPECT_EQ(judge(c.text, true, false), c.expected) << c.text;
  for (const auto& c : cases) EXPECT_TRUE(judge(c.text, false, true).empty()) << c.text;
}

}  // namespace
}  // namespace borelith
