#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::all_findings;
using testing::parse_text;

const std::string kR1 = "AGS Format Rule 1|";
const std::string kF1 = "FYI (Related to Rule 1)|";
const std::string kWide = "Line contains non-ASCII character(s) (code point > 255).";
const std::string kWide1 =
    "Line contains non-ASCII character(s) (code point > 255), or a byte-order mark. Save the file as plain UTF-8 "
    "ASCII.";
const std::string kExt =
    "Line contains extended-ASCII character(s) (code point 128\u2013255). Permitted but plain ASCII is preferred.";
const std::string kR3 =
    "AGS Format Rule 3|2||Row does not start with a valid data descriptor (GROUP / HEADING / UNIT / TYPE / DATA).";
const std::string kEnclosed = "AGS Format Rule 5|2||Row has field(s) not enclosed in double quotes.";
const std::string kDoubled =
    "AGS Format Rule 5|2||Row has an embedded double-quote that is not doubled (\"\") \u2014 a quote inside a data "
    "field must be written as two consecutive quotes.";
const std::string kR6 =
    "AGS Format Rule 6|2||Row contains an embedded carriage return or line feed (ASCII 13 / 10). CR/LF are not "
    "allowed within or between data variables.";

std::vector<std::string> run(std::string_view text, bool fyi) {
  ParsedFile doc = parse_text(text);
  CheckOptions o;
  o.include_fyi = fyi;
  FindingsMap map;
  detail::check_line_format(doc, o, map);
  return all_findings(map);
}

TEST(LineFormat, RecordsJudgedAsText) {
  struct Case {
    std::string second_line;  // follows a clean GROUP line
    bool fyi;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"\"DATA\",\"a\"", true, {}},
      {"   \t ", true, {}},
      // Degree sign at the 6th character: FYI only, and only when asked.
      {"\"DATA\xC2\xB0\",\"x\"", false, {kR3}},
      {"\"DA\",\"\xC2\xB0\"", true, {kR3, kF1 + "2||" + kExt + "|[6,7]"}},
      // A character above 255 wins over the degree sign; no FYI for the line.
      {"\"DATA\",\"\xC2\xB0\xE2\x80\x99\"", true, {kR1 + "2||" + kWide + "|[9,10]"}},
      {"DATA,\"x\"", false, {kEnclosed}},
      {"\"data\",\"x\"", false, {kR3}},
      {"\"DATA\",\"a\"b\"", false, {kDoubled}},
      {"\"DATA\",\"a\"\"b\"", false, {}},
      {"\"DATA\",\"a\",", false, {kEnclosed}},
      {"\"DATA\",\"a", false, {kEnclosed}},
      {"\"DATA\",\"a\"\"", false, {kEnclosed}},
      {"\"DATA\",\"a\" ", false, {kDoubled}},
      {"\"\",\"x\"", false, {kR3}},
      // The last opened quoted part of the first field is the descriptor.
      {"x\"DATA\",\"a\"", false, {kEnclosed}},
      {"\"DATA", false, {kEnclosed}},
      // A line break inside quotes keeps the record whole; not followed by a tag.
      {"\"DATA\",\"a\r\nb\"", false, {kR6 + "|[9,10]"}},
      {"\"DA\xE2\x80\x99TA\",\"a\nb,c", true, {kR1 + "2||" + kWide + "|[3,4]", kR3, kEnclosed, kR6 + "|[10,11]"}},
  };
  for (const auto& c : cases) {
    // A clean record follows, so that an unclosed quote ends with its line.
    std::string text = "\"GROUP\",\"LOCA\"\r\n" + c.second_line + "\r\n\"DATA\",\"z\"\r\n";
    EXPECT_EQ(run(text, c.fyi), c.expected) << c.second_line;
  }
}

TEST(LineFormat, ByteOrderMarkAndLineOneText) {
  const std::string bom = "\xEF\xBB\xBF\"GROUP\",\"LOCA\"\r\n";
  const std::string bom_error = kR1 +
                                "1||Has Non-ASCII character(s) (assuming that file encoding is 'utf-8') and/or a "
                                "byte-order-mark (BOM).";
  const std::string bom_fyi = kF1 +
                              "1||If a BOM is present, then it is highly recommended that the file be saved without "
                              "BOM encoding to avoid issues with other software.";
  EXPECT_EQ(run(bom, false), (std::vector<std::string>{bom_error}));
  EXPECT_EQ(run(bom, true), (std::vector<std::string>{bom_error, bom_fyi}));
  // The BOM finding comes first under Rule 1; line 1 gets the longer text.
  EXPECT_EQ(run("\xEF\xBB\xBF\"GROUP\",\"\xE2\x80\x99\"\r\n", false),
            (std::vector<std::string>{bom_error, kR1 + "1||" + kWide1 + "|[9,10]"}));
}

}  // namespace
}  // namespace borelith
