/*
 * Exercises detail::check_typed_values, which reports Rule 8 findings for cells that do not match
 * their column's TYPE (with its UNIT for T and DT) and for repeated values in ID columns.
 * run_column builds a one-column group, checks each finding's location, and reduces it to
 * "row|desc"; failing reduces further to row numbers. Later tests cover message wording, ID
 * uniqueness per group, rows longer or shorter than the headers, long header texts shortened after
 * their first finding, and the column-by-column order in which findings go out.
 */
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::parse_text;

// One group AAAA with one column of the given heading, unit and type, and one
// DATA row per cell. Returns "row|desc" per finding (row = data_row).
std::vector<std::string> run_column(std::string heading, std::string unit, std::string type,
                                    std::vector<std::string> cells, std::string code = "AAAA") {
  // Texts are placed between quotes without escaping, so a caller's double quote must already be
  // doubled, as the YN message case does with a""b.
  std::string text = "\"GROUP\",\"" + code + "\"\r\n\"HEADING\",\"" + heading + "\"\r\n\"UNIT\",\"" + unit +
                     "\"\r\n\"TYPE\",\"" + type + "\"\r\n";
  for (const auto& c : cells) text += "\"DATA\",\"" + c + "\"\r\n";
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_typed_values(doc, map);
  std::vector<std::string> out;
  for (const auto& [key, list] : map) {
    EXPECT_EQ(key, "AGS Format Rule 8");
    for (const Finding& f : list) {
      EXPECT_EQ(f.location.target, LocationTarget::Cell);
      EXPECT_EQ(f.location.field_index, 0u);
      EXPECT_EQ(f.line, *f.location.data_row + 4);
      EXPECT_EQ(f.group, code);
      out.push_back(std::to_string(*f.location.data_row) + "|" + f.desc);
    }
  }
  return out;
}

// Which of the cells fail (1-based rows).
std::vector<int> failing(std::string type, std::vector<std::string> cells, std::string unit = "") {
  std::vector<int> rows;
  // stoi reads the leading row number and stops at the "|".
  for (const auto& s : run_column("AAAA_X", unit, type, cells)) rows.push_back(std::stoi(s));
  return rows;
}

TEST(TypedValues, PatternsPerType) {
  struct Case {
    std::string type, unit;
    std::vector<std::string> cells;
    std::vector<int> failing;
  };
  // Reading the 2DP case: "1.50", "-0.25" and the empty cell pass, while "1.5", "+1.50", "1.500",
  // "1,50", " 1.50" and "12." fail; empty cells are never judged. SCI needs one digit before the
  // point and an exponent with digits; SF takes "0.000" and "1230" but not "  "; T with hh:mm
  // needs two hour digits yet allows "100:59"; DT rejects 2021-02-29. Counts that are not leading
  // digits, or a lower-case suffix, leave the type unjudged, and the declared TYPE is trimmed. The
  // first two huge counts still fail the cell; one more leaves no kind, so the cell passes.
  const Case cases[] = {
      {"2DP", "", {"1.50", "1.5", "+1.50", "1.500", "1,50", " 1.50", "-0.25", "", "12."}, {2, 3, 4, 5, 6, 9}},
      {"0DP", "", {"-7", "7.", "7.0", ".", "-", "007"}, {3, 4, 5}},
      {"2SCI", "", {"1.23E-4", "-9.99e+10", "12.3e4", "1.2e4", "1.23e", "1.23e+"}, {3, 4, 5, 6}},
      {"0SCI", "", {"1.e5", "1e5", "-1.E0"}, {2}},
      {"3SF", "", {"0.0123", "0.01234", "1234", "0.000", "1230", "abc", "  "}, {2, 3, 6, 7}},
      {"U", "", {"abc", "1e3", " 5 ", "-inf", "nan", "1.2.3"}, {1, 6}},
      {"YN", "", {"Y", "n", "Yes", "YES", "1", " Y"}, {3, 4, 5, 6}},
      {"T", "hh:mm", {"07:45", "7:45", "100:59", "07:60"}, {2, 4}},
      {"T", "mm:ss", {"61:00", "59:59"}, {1}},
      {"T", "", {"125:05:09", "1:00", "1:00:0"}, {2, 3}},
      {"DMS", "", {"-51:28:38.5", "51:28:38.", "51:28:60", "51:8:38", "0:00:00", "--1:00:00", "1:00:00.5a"},
       {3, 4, 6, 7}},
      {"DT", "yyyy-mm-dd", {"2021-02-28", "2021-02-29", "2021-2-28"}, {2, 3}},
      // Not judged at all.
      {"X", "", {"anything"}, {}},
      {"DP", "", {"x"}, {}},
      {"XDP", "", {"x"}, {}},
      {"2dp", "", {"x"}, {}},
      {" 2DP ", "", {"1.50", "1.5"}, {2}},
      // Counts too large for the pattern fail the cell; too large for 64 bits have no kind.
      {"18446744073709551615SCI", "", {"1.0e1"}, {1}},
      {"18446744073709551615DP", "", {"1.0"}, {1}},
      {"18446744073709551616DP", "", {"1.0"}, {}},
      {"18446744073709551615SF", "", {"1.5"}, {1}},
  };
  // The declared TYPE text goes into the failure message to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(failing(c.type, c.cells, c.unit), c.failing) << c.type;
}

TEST(TypedValues, MessageTexts) {
  // The message quotes the TYPE as declared, spaces included, and leaves the UNIT out for 2DP.
  EXPECT_EQ(run_column("AAAA_X", "m", " 2DP ", {"1.5"}),
            (std::vector<std::string>{"1|Value \"1.5\" in AAAA_X does not match its declared TYPE \" 2DP \"."}));
  // For 3SF a numeric value earns a hint of the value at three significant figures: 0.01234 gives
  // 0.0123 and 1234 gives 1230; "x" gets none.
  EXPECT_EQ(run_column("AAAA_X", "", "3SF", {"0.01234", "1234", "x"}),
            (std::vector<std::string>{
                "1|Value \"0.01234\" in AAAA_X does not match its declared TYPE \"3SF\". (Expected: 0.0123)",
                "2|Value \"1234\" in AAAA_X does not match its declared TYPE \"3SF\". (Expected: 1230)",
                "3|Value \"x\" in AAAA_X does not match its declared TYPE \"3SF\"."}));
  // For T the message names the UNIT as well, since the pattern depends on it.
  EXPECT_EQ(run_column("AAAA_T", "hh:mm", "T", {"7:45"}),
            (std::vector<std::string>{
                "1|Value \"7:45\" in AAAA_T does not match its declared TYPE \"T\" / UNIT \"hh:mm\"."}));
  EXPECT_EQ(run_column("AAAA_D", "", "DT", {"2021-01-01"}),
            (std::vector<std::string>{"1|Value \"2021-01-01\" in AAAA_D does not match its declared TYPE \"DT\"."}));
  // The cell a""b<tab>c parses to a"b followed by a tab and c; the message escapes the quote as \"
  // and the tab as \t.
  EXPECT_EQ(run_column("AAAA_Y", "", "YN", {"a\"\"b\tc"}),
            (std::vector<std::string>{"1|Value \"a\\\"b\\tc\" in AAAA_Y does not match its declared TYPE \"YN\"."}));
}

TEST(TypedValues, IdentifiersUniqueInTheirOwnGroup) {
  // Both rows holding "BH1" are reported, repeated empty cells are not, and "bh2" differs from
  // "BH2", so the comparison keeps case.
  EXPECT_EQ(run_column("LOCA_ID", "", "ID", {"BH1", "BH2", "BH1", "", "", "bh2"}, "LOCA"),
            (std::vector<std::string>{"1|ID value \"BH1\" in this ID column is not unique.",
                                      "3|ID value \"BH1\" in this ID column is not unique."}));
  // In group SAMP the heading LOCA_ID belongs to another group, so its repeated values draw
  // nothing.
  EXPECT_TRUE(run_column("LOCA_ID", "", "ID", {"BH1", "BH1"}, "SAMP").empty());
  // The TYPE " ID" still counts as ID, and the message keeps its leading space, giving two spaces
  // after "this".
  EXPECT_EQ(run_column("SAMP_ID", "", " ID", {"S 1", "S 1"}, "SAMP"),
            (std::vector<std::string>{"1|ID value \"S 1\" in this  ID column is not unique.",
                                      "2|ID value \"S 1\" in this  ID column is not unique."}));
}

TEST(TypedValues, ShortRowsHeadingsAndMissingTypeRow) {
  // A TYPE row longer than the HEADING row: the cell's heading is empty.
  ParsedFile doc = parse_text(
      "\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"AAAA_A\"\r\n\"UNIT\",\"\",\"\"\r\n\"TYPE\",\"X\",\"YN\"\r\n"
      "\"DATA\",\"a\",\"maybe\"\r\n\"DATA\",\"a\"\r\n"
      "\"GROUP\",\"BBBB\"\r\n\"HEADING\",\"BBBB_A\"\r\n\"DATA\",\"1.5\"\r\n");
  FindingsMap map;
  detail::check_typed_values(doc, map);
  // AAAA has one heading but two UNIT and TYPE fields: the first DATA row's second cell is judged
  // as YN under an empty heading, and the short second row adds nothing. BBBB has no TYPE row, so
  // its "1.5" is not judged, leaving one finding.
  ASSERT_EQ(map["AGS Format Rule 8"].size(), 1u);
  const Finding& f = map["AGS Format Rule 8"][0];
  EXPECT_EQ(f.desc, "Value \"maybe\" in  does not match its declared TYPE \"YN\".");
  EXPECT_EQ(f.location.heading, std::optional<std::string>(""));
  EXPECT_EQ(f.location.field_index, 1u);
  EXPECT_EQ(f.location.data_row, 1u);
  EXPECT_EQ(f.line, 5u);
}

// A column's heading, TYPE and UNIT are named in full by its first finding;
// the findings of later rows give their first 100 characters and "…", so
// that a long text over many rows cannot make the findings grow with their
// product. A text of 100 characters (é counting as one) is never cut.
TEST(TypedValues, LongColumnTextsAreGivenInFullOnce) {
  // 6 + 144 = 150 characters, so it is cut; the UNIT and TYPE are 150 characters as well.
  const std::string heading = "AAAA_D" + std::string(144, 'D');  // 150 characters
  const std::string unit = "yyyy-mm-dd" + std::string(140, 'Z');
  const std::string type = "DT" + std::string(148, ' ');
  // Cutting by bytes equals cutting by characters here because these texts are ASCII.
  const auto cut = [](const std::string& s) { return s.substr(0, 100); };
  const std::string whole = "Value \"x\" in " + heading + " does not match its declared TYPE \"" + type +
                            "\" / UNIT \"" + unit + "\".";
  // On later rows the heading gets "…" straight after it, and the TYPE and UNIT get it after their
  // closing quote.
  const std::string shortened = "Value \"x\" in " + cut(heading) + "\u2026 does not match its declared TYPE \"" +
                                cut(type) + "\"\u2026 / UNIT \"" + cut(unit) + "\"\u2026.";
  EXPECT_EQ(run_column(heading, unit, type, {"x", "x", "x"}),
            (std::vector<std::string>{"1|" + whole, "2|" + shortened, "3|" + shortened}));

  const std::string id_type = "ID" + std::string(120, ' ');
  // ID messages shorten the TYPE text the same way on their second finding.
  EXPECT_EQ(run_column("LOCA_ID", "", id_type, {"BH1", "BH1"}, "LOCA"),
            (std::vector<std::string>{"1|ID value \"BH1\" in this " + id_type + " column is not unique.",
                                      "2|ID value \"BH1\" in this " + cut(id_type) + "\u2026 column is not unique."}));

  std::string accents;
  for (int i = 0; i < 90; ++i) accents += "\u00e9";
  // 10 ASCII characters plus 90 two-byte ones: the limit counts characters, so this text stays
  // whole on both rows.
  const std::string normal = "yyyy-mm-dd" + accents;  // 100 characters, 190 bytes
  const std::string text = "Value \"x\" in AAAA_D does not match its declared TYPE \"DT\" / UNIT \"" + normal + "\".";
  EXPECT_EQ(run_column("AAAA_D", normal, "DT", {"x", "x"}), (std::vector<std::string>{"1|" + text, "2|" + text}));

  // The heading a finding's location names follows its text.
  ParsedFile doc = parse_text("\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"" + heading + "\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"YN\"\r\n"
                              "\"DATA\",\"a\"\r\n\"DATA\",\"b\"\r\n");
  FindingsMap map;
  detail::check_typed_values(doc, map);
  // Both "a" and "b" fail YN, giving one finding per row.
  ASSERT_EQ(map["AGS Format Rule 8"].size(), 2u);
  EXPECT_EQ(map["AGS Format Rule 8"][0].location.heading, heading);
  // The location's heading is shortened alongside the message text.
  EXPECT_EQ(map["AGS Format Rule 8"][1].location.heading, cut(heading) + "\u2026");
}

// The group's cells are read row by row, yet the findings go out column by
// column in the order of the TYPE row, identifier columns among the others.
TEST(TypedValues, FindingsGoOutColumnByColumn) {
  ParsedFile doc = parse_text(
      "\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"AAAA_N\",\"AAAA_ID\",\"AAAA_Y\"\r\n\"UNIT\",\"\",\"\",\"\"\r\n"
      "\"TYPE\",\"2DP\",\"ID\",\"YN\"\r\n"
      "\"DATA\",\"1.5\",\"A\",\"maybe\"\r\n\"DATA\",\"x\",\"A\",\"Y\"\r\n\"DATA\",\"2.50\",\"B\",\"no\"\r\n");
  FindingsMap map;
  detail::check_typed_values(doc, map);
  std::vector<std::string> got;
  for (const Finding& f : map["AGS Format Rule 8"]) got.push_back(std::to_string(*f.line) + " " + f.desc);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "5 Value \"1.5\" in AAAA_N does not match its declared TYPE \"2DP\".",
                     "6 Value \"x\" in AAAA_N does not match its declared TYPE \"2DP\".",
                     "5 ID value \"A\" in this ID column is not unique.",
                     "6 ID value \"A\" in this ID column is not unique.",
                     "5 Value \"maybe\" in AAAA_Y does not match its declared TYPE \"YN\".",
                     "7 Value \"no\" in AAAA_Y does not match its declared TYPE \"YN\".",
                 }));
}

}  // namespace
}  // namespace borelith
