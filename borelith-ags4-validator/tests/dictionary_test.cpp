/*
 * Runs check_dictionary on small documents and compares the flattened Rule 7 and Rule 9 findings.
 * Heading rows are checked for duplicate names and for the order the dictionary gives. A heading
 * known to neither the standard, the file's DICT group nor a custom overlay is a Rule 9 finding,
 * and it makes Rule 7 report that the order cannot be checked.
 */
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::all_findings;
using testing::parse_text;

// Parses the text, checks it against view (4.1.1 by default) and returns each finding as rule,
// line, group and message joined by bars.
std::vector<std::string> run(std::string_view text, const DictView& view = DictView{DictVersion::V4_1_1}) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_dictionary(doc, view, map);
  return all_findings(map);
}

std::string group(std::string_view code, std::string_view headings) {
  return "\"GROUP\",\"" + std::string(code) + "\"\r\n\"HEADING\"," + std::string(headings) + "\r\n";
}

const std::string k7 = "AGS Format Rule 7|2|";
const std::string k9 = "AGS Format Rule 9|2|";
const std::string kCannot =
    "Heading order cannot be checked: one or more headings are not in the standard dictionary or DICT group (see "
    "Rule 9).";
std::string unknown(std::string_view name) {
  return "Heading \"" + std::string(name) + "\" is not in the standard dictionary or the file's DICT group.";
}

TEST(Dictionary, HeadingRows) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // The duplicate-name finding carries no group code, while the order finding lists the expected
  // order from the first misplaced heading to the end. An unknown heading is reported once per
  // occurrence, so a repeated unknown name appears twice. An empty HEADING row, or no HEADING row,
  // gives nothing.
  const Case cases[] = {
      {group("LOCA", "\"LOCA_ID\",\"LOCA_TYPE\",\"LOCA_NATE\""), {}},
      {group("LOCA", "\"LOCA_ID\",\"LOCA_TYPE\",\"LOCA_ID\""), {k7 + "|HEADING row contains duplicate field names."}},
      {group("LOCA", "\"LOCA_ID\",\"LOCA_NATE\",\"LOCA_TYPE\",\"LOCA_GL\""),
       {k7 + "LOCA|Headings out of order from \"LOCA_NATE\". Expected dictionary order from here: "
             "LOCA_TYPE|LOCA_NATE|LOCA_GL"}},
      {group("LOCA", "\"LOCA_ID\",\"LOCA_QQ\""), {k7 + "LOCA|" + kCannot, k9 + "LOCA|" + unknown("LOCA_QQ")}},
      {group("LOCA", "\"LOCA_QQ\",\"LOCA_ID\",\"LOCA_RR\",\"LOCA_QQ\""),
       {k7 + "|HEADING row contains duplicate field names.", k7 + "LOCA|" + kCannot,
        k9 + "LOCA|" + unknown("LOCA_QQ"), k9 + "LOCA|" + unknown("LOCA_RR"), k9 + "LOCA|" + unknown("LOCA_QQ")}},
      {group("ZZZZ", "\"ZZZZ_A\",\"ZZZZ_B\""),
       {k7 + "ZZZZ|" + kCannot, k9 + "ZZZZ|" + unknown("ZZZZ_A"), k9 + "ZZZZ|" + unknown("ZZZZ_B")}},
      {"\"GROUP\",\"LOCA\"\r\n\"HEADING\"\r\n", {}},
      {"\"GROUP\",\"LOCA\"\r\n\"DATA\",\"x\"\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST(Dictionary, DictGroupHeadingsAreKnownAndComeLast) {
  const std::string dict =
      "\"GROUP\",\"DICT\"\r\n\"HEADING\",\"DICT_TYPE\",\"DICT_GRP\",\"DICT_HDNG\",\"DICT_STAT\",\"DICT_DTYP\","
      "\"DICT_DESC\",\"DICT_UNIT\",\"DICT_PGRP\"\r\n"
      "\"DATA\",\"HEADING\",\"LOCA\",\"LOCA_MINE\",\"OTHER\",\"X\",\"mine\",\"\",\"\"\r\n";
  // DICT's own headings are standard; LOCA_MINE is known, after the standard ones.
  EXPECT_EQ(run(dict + group("LOCA", "\"LOCA_ID\",\"LOCA_GL\",\"LOCA_MINE\"")), (std::vector<std::string>{}));
  EXPECT_EQ(run(dict + group("LOCA", "\"LOCA_ID\",\"LOCA_MINE\",\"LOCA_GL\"")),
            (std::vector<std::string>{"AGS Format Rule 7|5|LOCA|Headings out of order from \"LOCA_MINE\". Expected "
                                      "dictionary order from here: LOCA_GL|LOCA_MINE"}));
}

TEST(Dictionary, CustomOverlayHeadingsAreKnown) {
  CustomDictOverlay custom;
  custom.edition = DictVersion::V4_1_1;
  custom.headings[heading_key("LOCA", "LOCA_CUST")] = CustomHeadingDef{"X", "", "OTHER", "custom"};
  custom.order_additions["LOCA"] = {"LOCA_CUST"};
  DictView view{DictVersion::V4_1_1};
  view.custom = &custom;
  // The overlay's LOCA_CUST is known alongside the standard LOCA_ID, and order_additions lets it
  // follow LOCA_ID without an order finding.
  EXPECT_TRUE(run(group("LOCA", "\"LOCA_ID\",\"LOCA_CUST\""), view).empty());
  custom.layered = false;  // replacing: the standard headings are no longer known
  // Only the overlay's headings are known now, so LOCA_ID becomes unknown and order cannot be
  // checked.
  EXPECT_EQ(run(group("LOCA", "\"LOCA_ID\",\"LOCA_CUST\""), view),
            (std::vector<std::string>{k7 + "LOCA|" + kCannot, k9 + "LOCA|" + unknown("LOCA_ID")}));
}

}  // namespace
}  // namespace borelith
