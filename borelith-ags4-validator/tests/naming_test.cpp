/*
 * Runs check_naming, which covers Rules 19, 19a and 19b, on small documents and turns each finding
 * into a bar-joined string. The string holds the key, line, group and text, then the location's
 * target (as a number), field index and heading. GroupCodes tries bad GROUP names. Headings puts
 * one name after LOCA_ID, so every heading finding points at field index 1 and has the name as its
 * heading. The last test covers a HEADING row with no names and a group with no HEADING row.
 */
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::parse_text;

// "key|line|group|desc|target|field_index|heading" per finding.
std::vector<std::string> run(std::string_view text) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_naming(doc, map);
  std::vector<std::string> out;
  for (const auto& [key, list] : map) {
    for (const Finding& f : list) {
      // A finding with no line shows 0; a missing field index or heading shows "-".
      out.push_back(key + "|" + std::to_string(f.line.value_or(0)) + "|" + f.group + "|" + f.desc + "|" +
                    std::to_string(static_cast<int>(f.location.target)) + "|" +
                    (f.location.field_index ? std::to_string(*f.location.field_index) : "-") + "|" +
                    f.location.heading.value_or("-"));
    }
  }
  return out;
}

std::string heading_row(std::string_view name) {
  return "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\",\"" + std::string(name) + "\"\r\n";
}

// These tails end with target 1, field index 1 and the heading. The field index is 1 because the
// name under test follows LOCA_ID.
const std::string kLong = " is more than 9 characters long.|1|1|";
const std::string kChars = " must contain only uppercase letters, digits, and underscore.|1|1|";
const std::string kShape = " must be GROUP_FIELD (4-letter group + underscore + field).|1|1|";
const std::string kPrefix =
    " must be a 4-letter group-name prefix + underscore + a 1\u20134 character field (uppercase letters/digits).|1|1|";

TEST(Naming, GroupCodes) {
  const std::string kGroup = "GROUP name must be exactly 4 uppercase letters (A\u2013Z).|3|-|-";
  // The bad codes contain a digit, use lower case, have five letters, are empty, or carry a
  // two-byte non-ASCII letter.
  for (const char* code : {"LOC1", "loca", "LOCAX", "", "L\xC3\x84" "CA"}) {
    EXPECT_EQ(run("\"GROUP\",\"" + std::string(code) + "\"\r\n"),
              (std::vector<std::string>{"AGS Format Rule 19|1|" + std::string(code) + "|" + kGroup}))
        << code;
  }
  EXPECT_TRUE(run("\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\"\r\n").empty());
}

TEST(Naming, Headings) {
  struct Case {
    std::string name;
    std::vector<std::string> tails;  // key suffix + text pieces, in push order
  };
  const std::string a = "AGS Format Rule 19a|2|LOCA|Heading ";
  const std::string b = "AGS Format Rule 19b|2|LOCA|Heading ";
  auto q = [](std::string n) { return "\"" + n + "\""; };
  // LOCA_IDENT has 10 characters, so it raises a Rule 19a length finding and a 19b prefix finding
  // because its field part is longer than 4. With no underscore, "LOCAID" and "locationid" fail
  // the GROUP_FIELD shape, and "locationid" raises three findings in the order length, characters,
  // shape.
  const Case cases[] = {
      {"LOCA_FDEP", {}},
      {"LOCA_IDENT", {a + q("LOCA_IDENT") + kLong + "LOCA_IDENT", b + q("LOCA_IDENT") + kPrefix + "LOCA_IDENT"}},
      {"LOCA_X_Y", {b + q("LOCA_X_Y") + kPrefix + "LOCA_X_Y"}},
      {"LOCAID", {b + q("LOCAID") + kShape + "LOCAID"}},
      {"LOCA_", {b + q("LOCA_") + kPrefix + "LOCA_"}},
      {"LOC_ID", {b + q("LOC_ID") + kPrefix + "LOC_ID"}},
      {"LWC0_ID", {b + q("LWC0_ID") + kPrefix + "LWC0_ID"}},
      {"loca_id", {a + q("loca_id") + kChars + "loca_id", b + q("loca_id") + kPrefix + "loca_id"}},
      {"\xC3\x84" "OCA_ID",
       {a + q("\xC3\x84OCA_ID") + kChars + "\xC3\x84OCA_ID", b + q("\xC3\x84OCA_ID") + kPrefix + "\xC3\x84OCA_ID"}},
      {"locationid", {a + q("locationid") + kLong + "locationid", a + q("locationid") + kChars + "locationid",
                      b + q("locationid") + kShape + "locationid"}},
      // The name is shown in quoted form.
      {"LOCA\\\"", {a + q("LOCA\\\\\\\"") + kChars + "LOCA\\\"", b + q("LOCA\\\\\\\"") + kShape + "LOCA\\\""}},
  };
  for (const auto& c : cases) {
    std::string doc = heading_row(c.name);
    // A quote inside a heading is written doubled in the record.
    std::string written;
    for (char ch : c.name) {
      written += ch;
      if (ch == '"') written += '"';
    }
    doc = heading_row(written);
    EXPECT_EQ(run(doc), c.tails) << c.name;
  }
}

TEST(Naming, HeadingRowWithoutNamesAndGroupWithoutHeadingRow) {
  // A HEADING row with no names is reported with target 0. A group without a HEADING row raises
  // only its single group-name finding, because "lo" is not a valid code.
  EXPECT_EQ(run("\"GROUP\",\"LOCA\"\r\n\"HEADING\"\r\n"),
            (std::vector<std::string>{"AGS Format Rule 19a|2|LOCA|HEADING row has no field names.|0|-|-"}));
  EXPECT_EQ(run("\"GROUP\",\"lo\"\r\n\"DATA\",\"x\"\r\n").size(), 1u);
}

}  // namespace
}  // namespace borelith
