// Fix planning: which repairs a validation's findings call for, with their
// edits, labels and risk. Findings come from the rules where they exist and
// are pushed by hand where a case needs one exact finding.
#include <borelith/validator/fixes.h>
#include <borelith/validator/rule_runner.h>

#include "fixes/fixes_internal.h"
#include "lookup_indexes_internal.h"
#include "rule_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace borelith {

// A ledger entry in a failure message: its kind, label, line and edits.
void PrintTo(const FixRecord& r, std::ostream* os) {
  *os << "{" << fix_kind_name(r.kind) << ", " << ::testing::PrintToString(r.label) << ", line "
      << (r.line ? std::to_string(*r.line) : "none") << ", " << risk_text(r);
  for (const FixEdit& e : r.edits) {
    *os << ", {" << e.line << ", " << e.start << ", " << e.end << ", " << ::testing::PrintToString(e.old_text) << ", "
        << ::testing::PrintToString(e.new_text) << "}";
  }
  *os << "}";
}

namespace {

using detail::make_fix;
using testing::crlf_lines;
using testing::parse_text;

const DictView kView{DictVersion::V4_1_1};

std::vector<FixRecord> plan_validated(std::string_view text) {
  const ParsedFile doc = parse_text(text);
  FindingsMap map;
  CheckOptions options;
  options.include_warnings = true;
  run_rules(doc, kView, options, map);
  return plan_fixes(doc, map, kView);
}

std::vector<FixRecord> plan_with(std::string_view text, const FindingsMap& map) {
  return plan_fixes(parse_text(text), map, kView);
}

void add(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group = "",
         std::string desc = "x", Location loc = {}) {
  push_finding(map, key, line, group, std::move(desc), std::move(loc), Severity::Error);
}

FindingsMap one(std::string_view key, std::optional<std::uint32_t> line, std::string_view group = "",
                std::string desc = "x", Location loc = {}) {
  FindingsMap map;
  add(map, key, line, group, std::move(desc), std::move(loc));
  return map;
}

Location cell_at(std::uint32_t field_index) {
  Location loc;
  loc.target = LocationTarget::Cell;
  loc.field_index = field_index;
  return loc;
}

std::vector<FixKind> kinds_of(const std::vector<FixRecord>& ledger) {
  std::vector<FixKind> out;
  for (const FixRecord& r : ledger) out.push_back(r.kind);
  return out;
}

TEST(FixPlanning, LineEndingsAndByteOrderMark) {
  const std::string all_crlf = crlf_lines({"\"GROUP\",\"PROJ\""});
  EXPECT_TRUE(plan_with(all_crlf, one("AGS Format Rule 2a", 1)).empty());
  const auto bare = plan_with("\"GROUP\",\"PROJ\"\r\n\"HEADING\",\"PROJ_ID\"", one("AGS Format Rule 2a", 2));
  EXPECT_EQ(bare, (std::vector<FixRecord>{make_fix(FixKind::NormalizeCrlf,
                                                   "Normalise all line endings to CRLF (Rule 2a)", std::nullopt,
                                                   false, {})}));
  EXPECT_TRUE(plan_with(all_crlf, one("AGS Format Rule 1", 1)).empty());
  EXPECT_EQ(plan_with("\xEF\xBB\xBF" + all_crlf, one("AGS Format Rule 1", 1)),
            (std::vector<FixRecord>{
                make_fix(FixKind::StripBom, "Strip the UTF-8 byte-order mark (Rule 1)", std::nullopt, false, {})}));
}

// A break inside a cell becomes one space: each run of CR and LF between
// two non-blank characters is replaced by a space, and one that already
// stands beside white space or at either end of its cell goes. The cell
// keeps its words, none glued to the next, so the repair is safe.
TEST(FixPlanning, EmbeddedLineBreak) {
  struct Case {
    std::string_view cell, fixed;
  };
  const Case cases[] = {
      {"a\nb", "a b"},
      {"Brown SAND\nOn one side of trial pit.", "Brown SAND On one side of trial pit."},
      {"a\r\nb", "a b"},
      {"a\n\r\n\rb", "a b"},  // one run, however it is made up
      {"a\nb\rc\r\nd", "a b c d"},
      {"a \nb", "a b"},
      {"a\n b", "a b"},
      {"a\t\r\nb", "a\tb"},
      {"a\u00a0\nb", "a\u00a0b"},  // any white space
      {"a\n \n\nb", "a b"},
      {"\nab", "ab"},
      {"ab\r\n", "ab"},
      {"\n", ""},
      {"say \"\"hi\"\"\nthen", "say \"\"hi\"\" then"},  // a doubled quote is text
      {"\"\"\n\"\"", "\"\" \"\""},
  };
  const auto line = [](std::string_view cell) { return "\"DATA\",\"1\",\"" + std::string(cell) + "\""; };
  for (const Case& c : cases) {
    const std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"", line(c.cell)});
    std::vector<FixRecord> ledger = plan_validated(text);
    std::erase_if(ledger, [](const FixRecord& r) { return r.kind != FixKind::StripEmbeddedCr; });
    ASSERT_EQ(ledger.size(), 1u) << c.cell;
    EXPECT_FALSE(ledger[0].risk);
    EXPECT_EQ(fix_text(text, false, ledger).text,
              crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"", line(c.fixed)}))
        << c.cell;
  }
  // The label says what happens to the line: a space put in, or breaks
  // taken out. One repair takes every break of the record, in every cell.
  const std::string two_cells =
      crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"", "\"DATA\",\"x\ny\",\"p \r\nq\""});
  EXPECT_EQ(plan_validated(two_cells),
            (std::vector<FixRecord>{make_fix(FixKind::StripEmbeddedCr,
                                             "Replace embedded CR/LF on line 3 with a space (Rule 6)", 3, false,
                                             {FixEdit{3, 9, 10, "\n", " "}, FixEdit{3, 16, 18, "\r\n", ""}})}));
  const std::string edges = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\"", "\"DATA\",\"\nx \r\n\""});
  EXPECT_EQ(plan_validated(edges),
            (std::vector<FixRecord>{make_fix(FixKind::StripEmbeddedCr, "Delete embedded CR/LF on line 3 (Rule 6)", 3,
                                             false, {FixEdit{3, 8, 9, "\n", ""}, FixEdit{3, 11, 13, "\r\n", ""}})}));
  Location off;
  off.char_span = std::make_pair(9u, 10u);
  EXPECT_TRUE(plan_with(edges, one("AGS Format Rule 6", 3, "", "x", off)).empty());
}

// TRAN_AGS names the edition a document is checked under: no fix rewrites
// it, whatever its TYPE asks or its characters hold. The other cells of
// the same rows are fixed as anywhere else.
TEST(FixPlanning, TranAgsIsNeverRewritten) {
  const auto tran = [](std::string_view types, std::string_view row, std::string_view unit = "") {
    return crlf_lines({"\"GROUP\",\"TRAN\"", "\"HEADING\",\"TRAN_ISNO\",\"TRAN_AGS\",\"TRAN_REM\"",
                       "\"UNIT\",\"\",\"" + std::string(unit) + "\",\"\"", "\"TYPE\"," + std::string(types),
                       "\"DATA\"," + std::string(row)});
  };
  const auto reformat = plan_validated(tran("\"X\",\"2DP\",\"2DP\"", "\"1\",\"4.1\",\"1.5\""));
  EXPECT_EQ(reformat, (std::vector<FixRecord>{make_fix(FixKind::ReformatNumeric,
                                                       "Reformat 1.5 \u2192 1.50 to match TYPE 2DP (Rule 8)", 5, false,
                                                       {FixEdit{5, 18, 21, "1.5", "1.50"}})}));
  EXPECT_TRUE(plan_validated(tran("\"X\",\"DT\",\"X\"", "\"1\",\"13/03/2024\",\"\"", "yyyy-mm-dd")).empty());
  // A break and a full-width digit stay in TRAN_AGS; beside it, in the
  // same line, they go.
  const auto line = plan_validated(tran("\"X\",\"X\",\"X\"", "\"1\",\"\uff14.1\n\",\"M\u00fc\nller\""));
  EXPECT_EQ(line, (std::vector<FixRecord>{
                      make_fix(FixKind::StripEmbeddedCr, "Replace embedded CR/LF on line 5 with a space (Rule 6)", 5,
                               false, {FixEdit{5, 21, 22, "\n", " "}}),
                      make_fix(FixKind::NormalizeTypography,
                               "Replace 1 non-ASCII character with ASCII on line 5 (Rule 1)", 5, true,
                               {FixEdit{5, 20, 21, "\u00fc", "u"}})}));
}

TEST(FixPlanning, DuplicateHeading) {
  const std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ID\",\"ID\",\"ID_1\"", "\"UNIT\",\"\",\"\",\"\"",
                                       "\"TYPE\",\"X\",\"X\",\"X\"", "\"DATA\",\"a\",\"b\",\"c\""});
  const auto ledger = plan_validated(text);
  ASSERT_EQ(kinds_of(ledger), std::vector<FixKind>{FixKind::RenameDuplicateHeading});
  EXPECT_EQ(ledger[0], make_fix(FixKind::RenameDuplicateHeading,
                                "Rename duplicate heading ID\u2192ID_2 (may surface a Rule 9 unknown-heading finding)",
                                2, true, {FixEdit{2, 16, 18, "ID", "ID_2"}}));
  // Two findings on the same heading plan the rename once.
  Location id;
  id.target = LocationTarget::Heading;
  id.heading = "ID";
  FindingsMap twice = one("AGS Format Rule 7", 2, "", "x", id);
  add(twice, "AGS Format Rule 7", 2, "", "x", id);
  EXPECT_EQ(plan_with(text, twice), ledger);
}

std::string tran_doc(std::string_view headings, std::string_view units, std::initializer_list<std::string_view> rows) {
  std::string s = crlf_lines({"\"GROUP\",\"TRAN\""});
  s += "\"HEADING\"," + std::string(headings) + "\r\n\"UNIT\"," + std::string(units) + "\r\n\"TYPE\"," +
       std::string(units) + "\r\n";
  for (auto r : rows) s += "\"DATA\"," + std::string(r) + "\r\n";
  return s;
}

TEST(FixPlanning, RecordLinkDefaults) {
  FindingsMap both = one("AGS Format Rule 11a", 6);
  add(both, "AGS Format Rule 11b", 6);
  const std::string two = "\"TRAN_ISNO\",\"TRAN_DLIM\",\"TRAN_RCON\"";
  const std::string two_units = "\"\",\"\",\"\"";
  // Line 5 reads "DATA","1","","": TRAN_DLIM's quotes at 11 and 12.
  EXPECT_EQ(plan_with(tran_doc(two, two_units, {"\"1\",\"\",\"\"", "\"2\",\"\",\"\""}), both),
            (std::vector<FixRecord>{
                make_fix(FixKind::InsertTranDlim,
                         "Insert the default record-link delimiter \"|\" into TRAN_DLIM (Rule 11a)", 5, true,
                         {FixEdit{5, 12, 12, "", "|"}}),
                make_fix(FixKind::InsertTranRcon,
                         "Insert the default record-link concatenator \"+\" into TRAN_RCON (Rule 11b)", 5, true,
                         {FixEdit{5, 15, 15, "", "+"}})}));
  const FindingsMap dlim = one("AGS Format Rule 11a", 5);
  EXPECT_TRUE(plan_with(tran_doc(two, two_units, {"\"1\",\" \",\"+\""}), dlim).empty());
  EXPECT_TRUE(plan_with(tran_doc(two, two_units, {"\"1\",\";\",\"+\"", "\"2\",\"\",\"\""}), dlim).empty());
  EXPECT_TRUE(plan_with(tran_doc("\"TRAN_ISNO\"", "\"\"", {"\"1\""}), dlim).empty());
}

// Lines 1 to 4 open a group of three headings; the DATA rows follow.
std::string three_columns(std::initializer_list<std::string_view> rows) {
  std::string s = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"A\",\"B\",\"C\"", "\"UNIT\",\"\",\"\",\"\"",
                              "\"TYPE\",\"X\",\"X\",\"X\""});
  for (auto r : rows) s += std::string(r) + "\r\n";
  return s;
}

TEST(FixPlanning, ShortRows) {
  const std::string full = "\"DATA\",\"1\",\"2\",\"3\"";
  const auto padded = plan_validated(three_columns({full, full, "\"DATA\",\"x\""}));
  ASSERT_EQ(kinds_of(padded), std::vector<FixKind>{FixKind::PadShortRow});
  EXPECT_EQ(padded[0],
            make_fix(FixKind::PadShortRow,
                     "Pad DATA row on line 7 with 2 empty fields to match the 3-column HEADING (Rule 4)", 7, false,
                     {FixEdit{7, 10, 10, "", ",\"\",\"\""}}));
  const auto comma = plan_validated(three_columns({full, full, "\"DATA\",\"x\","}));
  ASSERT_EQ(comma.size(), 1u);
  EXPECT_EQ(comma[0].edits, (std::vector<FixEdit>{{7, 11, 11, "", "\"\",\"\""}}));
  // A closing quote followed by a letter: the line is not well quoted.
  EXPECT_TRUE(plan_with(three_columns({"\"DATA\",\"x\"y"}), one("AGS Format Rule 4", 5, "ABCD")).empty());
}

TEST(FixPlanning, UnquotedRows) {
  const std::string two = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"A\",\"B\"", "\"UNIT\",\"\",\"\"", "DATA,a,b"});
  const std::string desc = "Row has field(s) not enclosed in double quotes.";
  EXPECT_EQ(plan_with(two, one("AGS Format Rule 5", 4, "", desc)),
            (std::vector<FixRecord>{make_fix(FixKind::QuoteUnquotedRow,
                                             "Enclose the 3 fields of the DATA row on line 4 in double quotes (Rule 5)",
                                             4, false, {FixEdit{4, 0, 8, "DATA,a,b", "\"DATA\",\"a\",\"b\""}})}));
  EXPECT_TRUE(plan_with(two, one("AGS Format Rule 5", 4, "", "Row has an embedded double-quote")).empty());
  const std::string one_heading =
      crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"A\"", "\"UNIT\",\"\"", "DATA,a,b"});
  EXPECT_TRUE(plan_with(one_heading, one("AGS Format Rule 5", 4, "", desc)).empty());
  // Through the rules: the finding they push is the one the planner reads.
  EXPECT_EQ(kinds_of(plan_validated(two)), std::vector<FixKind>{FixKind::QuoteUnquotedRow});
}

TEST(FixPlanning, NonAsciiCharacters) {
  const std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"A\"", "\"UNIT\",\"\"", "\"TYPE\",\"X\"",
                                       "\"DATA\",\"\u2018x\u2019 \u00b0\""});
  const auto ledger = plan_validated(text);
  ASSERT_EQ(kinds_of(ledger), std::vector<FixKind>{FixKind::NormalizeTypography});
  EXPECT_EQ(ledger[0].label, "Replace 3 non-ASCII characters with ASCII on line 5 (Rule 1)");
  EXPECT_TRUE(ledger[0].risk);
  EXPECT_EQ(ledger[0].edits.size(), 3u);
  // Two findings on one line plan one repair.
  FindingsMap twice = one("AGS Format Rule 1", 5);
  add(twice, "AGS Format Rule 1", 5);
  EXPECT_EQ(plan_with(text, twice), ledger);
}

TEST(FixPlanning, TextHelpers) {
  using detail::char_substring;
  EXPECT_EQ(char_substring("a\u00e9\u20acb", 1, 2), "\u00e9\u20ac");
  EXPECT_EQ(char_substring("a\u00e9\u20acb", 3, 5), "b");
  EXPECT_EQ(char_substring("a\u00e9\u20acb", 4, 1), "");
  EXPECT_EQ(char_substring("abc", 1, 0), "");
  const std::pair<std::string_view, bool> quoting[] = {
      {"", true},           {"\"a\",\"b\"", true}, {"\"a\"\"b\"", true}, {"a,\"b\",", true},
      {"\"a\"x,\"b\"", false}, {"\"a", false},      {"\"a\"\"", false},
  };
  for (const auto& [line, want] : quoting) EXPECT_EQ(detail::is_well_quoted(line), want) << line;
}

// ---- typed values ---------------------------------------------------------

struct TypedCase {
  std::string_view type, unit, cell;
  std::optional<FixKind> kind;  // none: nothing planned
  std::string_view new_text = {};
  bool risky = false;
  std::string_view label = {};
};

TEST(FixPlanning, TypedValues) {
  using K = FixKind;
  const TypedCase cases[] = {
      {"2DP", "", "1.5", K::ReformatNumeric, "1.50", false, "Reformat 1.5 \u2192 1.50 to match TYPE 2DP (Rule 8)"},
      {"2DP", "", " 1.5", K::ReformatNumeric, "1.50", false, "Reformat  1.5 \u2192 1.50 to match TYPE 2DP (Rule 8)"},
      {" 2DP", "", "1.5", K::ReformatNumeric, "1.50", false, "Reformat 1.5 \u2192 1.50 to match TYPE  2DP (Rule 8)"},
      // A rewriting that rounds a measured digit away is risky; padding and
      // notation that keep the value are safe.
      {"2DP", "", "2.675", K::ReformatNumeric, "2.67", true},
      {"3SCI", "", "1234.56", K::ReformatNumeric, "1.235e3", true},
      {"2SCI", "", "0.00123", K::ReformatNumeric, "1.23e-3"},
      {"2SF", "", "123.456", K::ReformatNumeric, "120", true},
      {"2SF", "", "155.1", K::ReformatNumeric, "160", true},
      {"2SCI", "", "30.45e1", K::ReformatNumeric, "3.04e2", true},
      {"2SCI", "", "1500", K::ReformatNumeric, "1.50e3"},
      {"2SCI", "", "-0.000150", K::ReformatNumeric, "-1.50e-4"},
      {"2DP", "", "+1.5E0", K::ReformatNumeric, "1.50"},
      {"2DP", "", "-0.001", K::ReformatNumeric, "-0.00", true},
      {"2DP", "", "-0", K::ReformatNumeric, "-0.00"},
      {"2DP", "", "1.0000000000000000000001", K::ReformatNumeric, "1.00", true},
      {"3SF", "", "0.01234", K::ReformatNumeric, "0.0123", true},
      {"0DP", "", "7.0", K::ReformatNumeric, "7"},
      {"0DP", "", "2.5", K::ReformatNumeric, "2", true},
      // Every rewriting passes the rule: under 0SCI with its point.
      {"0SCI", "", "2000", K::ReformatNumeric, "2.e3"},
      {"0SCI", "", "-2500", K::ReformatNumeric, "-2.e3", true},
      {"2DP", "", "Infinity", std::nullopt},
      {"40DP", "", "1.5", std::nullopt},
      {"2DP", "", "abc", std::nullopt},
      {"2DP", "", "1.50", std::nullopt},
      {"DP", "", "1.5", std::nullopt},
      {"xDP", "", "1.5", std::nullopt},
      {"2dp", "", "1.5", std::nullopt},
      {"DT", "yyyy-mm-dd", "05/03/2024", K::CanonicalizeDatetime, "2024-03-05", true,
       "Canonicalise datetime 05/03/2024 \u2192 2024-03-05 (ISO 8601, Rule 8)"},
      {"DT", "yyyy-mm-dd", "13/03/2024", K::CanonicalizeDatetime, "2024-03-13", false},
      {"DT", "yyyy-mm-dd", "03/03/2024", K::CanonicalizeDatetime, "2024-03-03", false},
      {"DT", "yyyy-mm-dd", "5 Mar 2024", K::CanonicalizeDatetime, "2024-03-05", false},
      {"DT", "yyyy-mm-dd", "5 MARCH 2024", K::CanonicalizeDatetime, "2024-03-05", false},
      // A two-digit year is given a century, a guess: risky.
      {"DT", "yyyy-mm-dd", "05-mar-24", K::CanonicalizeDatetime, "2024-03-05", true},
      {"DT", "yyyy-mm-dd", "5-Mar-2024", K::CanonicalizeDatetime, "2024-03-05", false},
      {"DT", "yyyy-mm-dd", "13/03/24", K::CanonicalizeDatetime, "2024-03-13", true},
      {"DT", "yyyy-mm-dd", "2024/03/05", K::CanonicalizeDatetime, "2024-03-05", false},
      {"DT", "yyyy-mm-dd", "05/03/24", K::CanonicalizeDatetime, "2024-03-05", true},
      {"DT", "yyyy-mm-dd", "05/03/70", K::CanonicalizeDatetime, "1970-03-05", true},
      {"DT", "yyyy-mm-dd", "05/03/69", K::CanonicalizeDatetime, "2069-03-05", true},
      {"DT", "yyyy-mm-dd", "05.03.2024", K::CanonicalizeDatetime, "2024-03-05", true},
      // The ISO form has seconds, which a UNIT without them refuses; a year
      // outside the rule's range is refused too.
      {"DT", "yyyy-mm-ddThh:mm", "05/03/2024 14:30", std::nullopt},
      {"DT", "yyyy-mm-ddThh:mm:ss", "05/03/2024 14:30", K::CanonicalizeDatetime, "2024-03-05T14:30:00", true},
      {"DT", "yyyy-mm-dd", "05/03/1500", std::nullopt},
      {"DT", "yyyy-mm-ddThh:mm:ss", "2024-03-05", K::CanonicalizeDatetime, "2024-03-05T00:00:00", false},
      // A date-only UNIT drops a time of day: risky unless it is midnight,
      // the instant the date alone reads as.
      {"DT", "yyyy-mm-dd", "2024-03-05 10:00", K::CanonicalizeDatetime, "2024-03-05", true},
      {"DT", "yyyy-mm-dd", "2023-11-16T12:00", K::CanonicalizeDatetime, "2023-11-16", true,
       "Canonicalise datetime 2023-11-16T12:00 \u2192 2023-11-16 (ISO 8601, Rule 8)"},
      {"DT", "yyyy-mm-dd", "2023-11-16T00:00:01", K::CanonicalizeDatetime, "2023-11-16", true},
      {"DT", "yyyy-mm-dd", "2023-11-16 00:00", K::CanonicalizeDatetime, "2023-11-16", false},
      {"DT", "yyyy-mm-dd", "16/11/2023 09:15", K::CanonicalizeDatetime, "2023-11-16", true},
      {"DT", "yyyy-mm-ddThh:mm:ss", "2023-11-16 12:00", K::CanonicalizeDatetime, "2023-11-16T12:00:00", false},
      {"DT", "dd/mm/yyyy", "05/03/2024", std::nullopt},
      {"DT", "yyyy-mm-dd", " 2024-03-05", std::nullopt},
      {"DT", "yyyy-mm-dd", "31/02/2024", std::nullopt},
      {"DT", "yyyy-mm-dd", "29/02/2023", std::nullopt},
      {"DT", "yyyy-mm-dd", "05/03/2024 24:00", std::nullopt},
      {" DT", "yyyy-mm-dd", "05/03/2024", std::nullopt},
      {"X", "yyyy-mm-dd", "05/03/2024", std::nullopt},
  };
  for (const TypedCase& c : cases) {
    const std::string text =
        crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"",
                    "\"UNIT\",\"\",\"" + std::string(c.unit) + "\"", "\"TYPE\",\"ID\",\"" + std::string(c.type) + "\"",
                    "\"DATA\",\"1\",\"" + std::string(c.cell) + "\""});
    const auto ledger = plan_with(text, one("AGS Format Rule 8", 5, "ABCD", "x", cell_at(1)));
    const std::string what = std::string(c.type) + " / " + std::string(c.unit) + " / " + std::string(c.cell);
    if (!c.kind) {
      EXPECT_TRUE(ledger.empty()) << what;
      continue;
    }
    ASSERT_EQ(ledger.size(), 1u) << what;
    const FixRecord& r = ledger[0];
    EXPECT_EQ(r.kind, *c.kind) << what;
    EXPECT_EQ(r.risk, c.risky) << what;
    EXPECT_EQ(r.line, 5u) << what;
    const auto start = static_cast<std::uint32_t>(std::string_view("\"DATA\",\"1\",\"").size());
    EXPECT_EQ(r.edits, (std::vector<FixEdit>{{5, start, start + static_cast<std::uint32_t>(c.cell.size()),
                                              std::string(c.cell), std::string(c.new_text)}}))
        << what;
    if (!c.label.empty()) EXPECT_EQ(r.label, c.label) << what;
  }
}

TEST(FixPlanning, TypedValuesThroughTheRule) {
  const std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\",\"ABCD_D\"",
                                       "\"UNIT\",\"\",\"\",\"yyyy-mm-dd\"", "\"TYPE\",\"ID\",\"2DP\",\"DT\"",
                                       "\"DATA\",\"1\",\"1.5\",\"13/03/2024\""});
  const auto ledger = plan_validated(text);
  EXPECT_EQ(kinds_of(ledger), (std::vector<FixKind>{FixKind::ReformatNumeric, FixKind::CanonicalizeDatetime}));
}

// The TYPE a reformat names, and the heading a trim names, are given in full
// by the first fix of their column and cut to 100 characters and "…" in the
// rest, so that a long one over many rows cannot make the ledger grow with
// their product.
TEST(FixPlanning, LongColumnTextsAreGivenInFullOnce) {
  const std::string type = "2DP" + std::string(147, ' '), code = "SAMP_T" + std::string(144, 'T');
  const auto cut = [](const std::string& s) { return s.substr(0, 100) + "\u2026"; };
  std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"", "\"UNIT\",\"\",\"\"",
                                 "\"TYPE\",\"ID\",\"" + type + "\"", "\"DATA\",\"1\",\"1.5\"", "\"DATA\",\"2\",\"2.5\""});
  std::vector<std::string> labels;
  for (const FixRecord& r : plan_validated(text)) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Reformat 1.5 \u2192 1.50 to match TYPE " + type + " (Rule 8)",
                                              "Reformat 2.5 \u2192 2.50 to match TYPE " + cut(type) + " (Rule 8)"}));

  text = crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\"", "\"UNIT\",\"\",\"\"",
                     "\"TYPE\",\"X\",\"X\"", "\"DATA\",\"" + code + "\",\"B\"", "\"DATA\",\"" + code + "\",\"D\"", "",
                     "\"GROUP\",\"XTRA\"", "\"HEADING\",\"XTRA_ID\",\"" + code + "\"", "\"UNIT\",\"\",\"\"",
                     "\"TYPE\",\"ID\",\"PA\"", "\"DATA\",\"1\",\" B\"", "\"DATA\",\"2\",\" D\""});
  labels.clear();
  for (const FixRecord& r : plan_with(text, one("AGS Format Rule 16", 1))) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Trim the whitespace around abbreviation  B \u2192 B under " + code + " (1 cell, Rule 16)",
                        "Trim the whitespace around abbreviation  D \u2192 D under " + cut(code) + " (1 cell, Rule 16)"}));
}

// ---- fixes that would repeat a KEY ------------------------------------------

// Each fix as "kind line risk", and the note a label ends with when the fix
// would make two rows Rule 10a duplicates.
std::vector<std::string> risks(const std::vector<FixRecord>& ledger) {
  std::vector<std::string> out;
  for (const FixRecord& r : ledger) {
    std::string s = std::string(fix_kind_name(r.kind)) + " " + (r.line ? std::to_string(*r.line) : "-") + " " +
                    std::string(risk_text(r));
    if (const std::size_t note = r.label.find(" (may make"); note != std::string::npos) s += r.label.substr(note);
    out.push_back(std::move(s));
  }
  return out;
}

std::string geol(std::initializer_list<std::string_view> rows) {
  std::string s = crlf_lines({"\"GROUP\",\"GEOL\"", "\"HEADING\",\"LOCA_ID\",\"GEOL_TOP\",\"GEOL_BASE\",\"GEOL_DESC\"",
                              "\"UNIT\",\"\",\"m\",\"m\",\"\"", "\"TYPE\",\"ID\",\"2DP\",\"2DP\",\"X\""});
  for (std::string_view r : rows) s += "\"DATA\"," + std::string(r) + "\r\n";  // from line 5
  return s;
}

// A safe fix never makes two rows Rule 10a duplicates (their KEY cells the
// same texts) that were not: such a fix is risky, whatever its kind, and its
// label names the two rows. Fixes of other rows and cells stay safe, and
// rows that were duplicates already may stay so.
TEST(FixPlanning, FixesThatWouldRepeatAKeyAreRisky) {
  const std::string note56 = " (may make the rows on lines 5 and 6 Rule 10a duplicates)";
  const std::string dict =
      crlf_lines({"\"GROUP\",\"DICT\"", "\"HEADING\",\"DICT_TYPE\",\"DICT_GRP\",\"DICT_HDNG\",\"DICT_STAT\",\"DICT_DTYP\"",
                  "\"UNIT\",\"\",\"\",\"\",\"\",\"\"", "\"TYPE\",\"PA\",\"X\",\"X\",\"PA\",\"PA\"",
                  "\"DATA\",\"GROUP\",\"XXXX\",\"\",\"\",\"\"", "\"DATA\",\"HEADING\",\"XXXX\",\"XXXX_ID\",\"KEY\",\"X\"",
                  "\"DATA\",\"HEADING\",\"XXXX\",\"XXXX_DATE\",\"KEY\",\"DT\"", "", "\"GROUP\",\"XXXX\"",
                  "\"HEADING\",\"XXXX_ID\",\"XXXX_DATE\"", "\"UNIT\",\"\",\"yyyy-mm-dd\"", "\"TYPE\",\"X\",\"DT\"",
                  "\"DATA\",\"A\",\"2024-03-13\"", "\"DATA\",\"A\",\"13/03/2024\"", "\"DATA\",\"B\",\"13/03/2024\""});
  struct Case {
    std::string name, text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"reformat", geol({"\"BH05\",\"1.5\",\"2.00\",\"Soft CLAY\"", "\"BH05\",\"1.50\",\"2.00\",\"Stiff CLAY\"",
                         "\"BH06\",\"1.5\",\"2.00\",\"Sand\""}),
       {"reformat_numeric 5 risky" + note56, "reformat_numeric 7 safe"}},
      {"two reformats", geol({"\"BH05\",\"1.5\",\"2.00\",\"a\"", "\"BH05\",\"1.500\",\"2.00\",\"b\""}),
       {"reformat_numeric 5 risky" + note56, "reformat_numeric 6 risky" + note56}},
      {"duplicates already", geol({"\"BH05\",\"1.5\",\"2.00\",\"a\"", "\"BH05\",\"1.5\",\"2.00\",\"b\""}),
       {"reformat_numeric 5 safe", "reformat_numeric 6 safe"}},
      {"line break", geol({"\"BH05\n\",\"1.50\",\"2.00\",\"a\"", "\"BH05\",\"1.50\",\"2.00\",\"b\nc\""}),
       {"strip_embedded_cr 5 risky (may make the rows on lines 5 and 7 Rule 10a duplicates)",
        "strip_embedded_cr 7 safe"}},
      {"short row", geol({"\"BH05\",\"1.5\",\"2.00\"", "\"BH05\",\"1.50\",\"2.00\",\"b\""}),
       {"reformat_numeric 5 risky" + note56, "pad_short_row 5 safe"}},
      {"date", dict, {"canonicalize_datetime 14 risky (may make the rows on lines 13 and 14 Rule 10a duplicates)",
                      "canonicalize_datetime 15 safe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(risks(plan_validated(c.text)), c.want) << c.name;
}

// ---- abbreviation whitespace ----------------------------------------------

std::string abbr_doc(std::string_view rcon, std::initializer_list<std::string_view> samp_rows,
                     std::string_view extra_group = "") {
  std::string s = crlf_lines({
      "\"GROUP\",\"TRAN\"", "\"HEADING\",\"TRAN_ISNO\",\"TRAN_RCON\"", "\"UNIT\",\"\",\"\"", "\"TYPE\",\"X\",\"X\"",
      "\"DATA\",\"1\",\"" + std::string(rcon) + "\"", "",
      "\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"", "\"UNIT\",\"\",\"\",\"\"",
      "\"TYPE\",\"X\",\"X\",\"X\"", "\"DATA\",\"SAMP_TYPE\",\"B\",\"bulk\"", "\"DATA\",\"SAMP_TYPE\",\"D\",\"small\"",
      "\"DATA\",\"SAMP_TYPE\",\"a\"\"b\",\"quoted\"", "",
      "\"GROUP\",\"SAMP\"", "\"HEADING\",\"LOCA_ID\",\"SAMP_TOP\",\"SAMP_REF\",\"SAMP_TYPE\",\"SAMP_ID\"",
      "\"UNIT\",\"\",\"m\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\""});
  // SAMP's DATA rows start on line 19.
  for (auto r : samp_rows) s += "\"DATA\"," + std::string(r) + "\r\n";
  s += extra_group;
  return s;
}

std::vector<FixRecord> plan_trims(const std::string& text) { return plan_with(text, one("AGS Format Rule 16", 1)); }

TEST(FixPlanning, AbbreviationTrim) {
  const auto single = plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\" D\",\"S1\""}));
  EXPECT_EQ(single, (std::vector<FixRecord>{make_fix(
                        FixKind::TrimAbbreviation,
                        "Trim the whitespace around abbreviation  D \u2192 D under SAMP_TYPE (1 cell, Rule 16)", 19, false,
                        {FixEdit{19, 25, 27, " D", "D"}})}));

  const auto joined = plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\"B + D\",\"S1\""}));
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].edits[0].new_text, "B+D");

  EXPECT_TRUE(plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\"B + X\",\"S1\""})).empty());
  EXPECT_TRUE(plan_trims(abbr_doc("", {"\"BH1\",\"1.00\",\"1\",\"B + D\",\"S1\""})).empty());
  EXPECT_TRUE(plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\"D+B\",\"S1\""})).empty());
  EXPECT_TRUE(plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\"B++D\",\"S1\""})).empty());
  EXPECT_TRUE(plan_with(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\" D\",\"S1\""}), {}).empty());

  // The same value in two groups: one entry, two edits, the first edit's line.
  const std::string other = crlf_lines({"", "\"GROUP\",\"XTRA\"", "\"HEADING\",\"XTRA_ID\",\"SAMP_TYPE\"",
                                        "\"UNIT\",\"\",\"\"", "\"TYPE\",\"ID\",\"X\"", "\"DATA\",\"1\",\" D\""});
  const auto two = plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\" D\",\"S1\""}, other));
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].label, "Trim the whitespace around abbreviation  D \u2192 D under SAMP_TYPE (2 cells, Rule 16)");
  EXPECT_EQ(two[0].line, 19u);
  ASSERT_EQ(two[0].edits.size(), 2u);
  EXPECT_EQ(two[0].edits[1].line, 25u);

  // Rows that differ only by the padded code would share their key.
  EXPECT_TRUE(
      plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\" D\",\"S1\"", "\"BH1\",\"1.00\",\"1\",\"D\",\"S1\""})).empty());

  // Trimmed alone, or with its row's depth reformatted alone, the row keeps
  // its own KEY; with both it would repeat the next row's: both are risky.
  EXPECT_EQ(risks(plan_validated(abbr_doc("+", {"\"BH1\",\"1.0\",\"1\",\" D\",\"S1\"",
                                                "\"BH1\",\"1.00\",\"1\",\"D\",\"S1\""}))),
            (std::vector<std::string>{
                "reformat_numeric 19 risky (may make the rows on lines 19 and 20 Rule 10a duplicates)",
                "trim_abbreviation 19 risky (may make the rows on lines 19 and 20 Rule 10a duplicates)"}));

  // A heading named twice has its cells rewritten at its first column only.
  const std::string twice =
      crlf_lines({"", "\"GROUP\",\"XTRA\"", "\"HEADING\",\"SAMP_TYPE\",\"SAMP_TYPE\"", "\"UNIT\",\"\",\"\"",
                  "\"TYPE\",\"PA\",\"PA\"", "\"DATA\",\" D\",\" D\"", "\"DATA\",\"B\",\" B\""});
  EXPECT_EQ(plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\"D\",\"S1\""}, twice)),
            (std::vector<FixRecord>{make_fix(
                FixKind::TrimAbbreviation,
                "Trim the whitespace around abbreviation  D \u2192 D under SAMP_TYPE (1 cell, Rule 16)", 25, false,
                {FixEdit{25, 8, 10, " D", "D"}})}));

  // Doubled quotes stay as they stand on the line; the new text doubles them.
  const auto quoted = plan_trims(abbr_doc("+", {"\"BH1\",\"1.00\",\"1\",\" a\"\"b\",\"S1\""}));
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].edits[0].old_text, " a\"\"b");
  EXPECT_EQ(quoted[0].edits[0].new_text, "a\"\"b");
}

// ---- wide rows --------------------------------------------------------------

// A group of `columns` headings (ABCD_C0, ...) of TYPE `type` after ABCD_ID,
// and `rows` rows whose every cell is `cell`, from line 5 when `before` is
// empty; ABCD_ID's cell holds a non-ASCII character, so that a cell's
// characters and bytes part.
std::string wide_group(std::size_t columns, std::size_t rows, std::string_view type, std::string_view cell,
                       const std::string& before = "") {
  std::string headings = "\"HEADING\",\"ABCD_ID\"", units = "\"UNIT\",\"\"", types = "\"TYPE\",\"ID\"", row;
  for (std::size_t c = 0; c < columns; ++c) {
    headings += ",\"ABCD_C" + std::to_string(c) + "\"";
    units += ",\"\"";
    types += ",\"" + std::string(type) + "\"";
    row += ",\"" + std::string(cell) + "\"";
  }
  std::string text = before + crlf_lines({"\"GROUP\",\"ABCD\"", headings, units, types});
  for (std::size_t r = 0; r < rows; ++r) text += "\"DATA\",\"\u00e9" + std::to_string(r) + "\"" + row + "\r\n";
  return text;
}

// The planners ask for a row's cells column by column, or heading by
// heading, across the rows; each row is read once however many of its
// cells they repair, not once per cell.
TEST(FixPlanning, EachRowIsReadOnceHoweverManyOfItsCellsAreRepaired) {
  constexpr std::size_t kColumns = 150, kRows = 8;
  {
    const std::string text = wide_group(kColumns, kRows, "2DP", "1.5");
    const ParsedFile doc = parse_text(text);
    FindingsMap map;
    run_rules(doc, kView, CheckOptions{}, map);
    const detail::LineTexts lines(doc);
    std::vector<FixRecord> ledger;
    detail::plan_typed_value_fixes(doc, map, lines, ledger);
    ASSERT_EQ(ledger.size(), kColumns * kRows);
    EXPECT_LE(lines.bytes_handed_out(), text.size());
    // The last cell of the second row, after "DATA","é1",...: its span in
    // characters.
    const auto start = static_cast<std::uint32_t>(13 + 6 * (kColumns - 1));
    EXPECT_EQ(ledger.back().edits, (std::vector<FixEdit>{FixEdit{12, start, start + 3, "1.5", "1.50"}}));
  }
  {
    std::string abbr = crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"",
                                   "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"X\",\"X\",\"X\""});
    for (std::size_t c = 0; c < kColumns; ++c) abbr += "\"DATA\",\"ABCD_C" + std::to_string(c) + "\",\"D\",\"d\"\r\n";
    const std::string text = wide_group(kColumns, kRows, "PA", " D", abbr + "\r\n");
    const ParsedFile doc = parse_text(text);
    const detail::LineTexts lines(doc);
    std::vector<FixRecord> ledger;
    detail::plan_abbreviation_trims(doc, one("AGS Format Rule 16", 1), kView, lines, ledger);
    ASSERT_EQ(ledger.size(), kColumns);
    EXPECT_EQ(ledger.back().edits.size(), kRows);
    EXPECT_LE(lines.bytes_handed_out(), text.size());
  }
  {
    const std::string text = wide_group(kColumns, kRows, "PA", "D");
    const ParsedFile doc = parse_text(text);
    std::vector<CellRewrite> rewrites;
    for (std::uint32_t r = 0; r < kRows; ++r) {
      for (std::uint32_t c = 1; c <= kColumns; ++c) rewrites.push_back(CellRewrite{"ABCD", "E", 0, r, c});
    }
    const detail::LineTexts lines(doc);
    std::vector<FixEdit> edits;
    EXPECT_EQ(detail::plan_recode_cells(doc, lines, rewrites, edits), kColumns * kRows);
    ASSERT_EQ(edits.size(), kColumns * kRows);
    EXPECT_EQ(edits[1], (FixEdit{5, 17, 18, "D", "E"}));
    EXPECT_LE(lines.bytes_handed_out(), text.size());
  }
}

// An ABBR group defining `codes` under each of `headings`.
std::string abbr_of(const std::vector<std::string>& headings, const std::vector<std::string>& codes) {
  std::string text = crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"",
                                 "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"X\",\"X\",\"X\""});
  for (const std::string& h : headings) {
    for (const std::string& c : codes) text += "\"DATA\",\"" + h + "\",\"" + c + "\",\"d\"\r\n";
  }
  return text + "\r\n";
}

// Trims of a KEY column: each is judged for repeated KEYs on the rows that
// hold its value, and the cells it rewrites are found in one pass over the
// column, where every trim read every row of the group twice.
TEST(FixPlanning, TrimsAreLinearInTheRows) {
  constexpr std::size_t n = 300;
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < n; ++i) codes.push_back("C" + std::to_string(i));
  std::string text = abbr_of({"SAMP_TYPE"}, codes) +
                     crlf_lines({"\"GROUP\",\"SAMP\"",
                                 "\"HEADING\",\"LOCA_ID\",\"SAMP_TOP\",\"SAMP_REF\",\"SAMP_TYPE\",\"SAMP_ID\"",
                                 "\"UNIT\",\"\",\"m\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\""});
  for (const std::string& c : codes) text += "\"DATA\",\"BH1\",\"1.00\",\"1\",\" " + c + "\",\"S1\"\r\n";
  // The trim of " C7" would give this row's KEY to the row above.
  text += "\"DATA\",\"BH1\",\"1.00\",\"1\",\"C7\",\"S1\"\r\n";
  const ParsedFile doc = parse_text(text);
  const detail::LineTexts lines(doc);
  std::vector<FixRecord> ledger;
  const std::uint64_t before = detail::work_steps;
  detail::plan_abbreviation_trims(doc, one("AGS Format Rule 16", 1), kView, lines, ledger);
  const std::uint64_t steps = detail::work_steps - before;
  ASSERT_EQ(ledger.size(), n - 1);
  EXPECT_EQ(ledger.back().edits, (std::vector<FixEdit>{FixEdit{static_cast<std::uint32_t>(n + 109), 25, 29,
                                                               " C99", "C99"}}));
  EXPECT_TRUE(std::none_of(ledger.begin(), ledger.end(),
                           [](const FixRecord& r) { return r.edits.front().old_text == " C7"; }));
  EXPECT_LE(steps, 8 * n);  // each trim reading every row took 2n^2
}

// The trims planned for random documents against the rule written out
// plainly: trims in byte order of heading and value, each accepted unless,
// with it and those accepted before, some keyed group would hold fewer
// distinct KEY tuples than it does; each rewriting every cell of its value
// under its heading.
TEST(FixPlanning, TrimsAgainstThePlainRule) {
  const std::vector<std::string> codes = {"B", "D"}, pa = {"B", " B", "B ", " B ", "D", " D", "X", " X"};
  const std::vector<std::string> samp = {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"},
                                 xxxx = {"XXXX_A", "SAMP_TYPE", "XXXX_B"}, abcd = {"ABCD_ID", "SAMP_TYPE"};
  const std::string dict = testing::ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT"},
                                              {{"GROUP", "XXXX", "", ""},
                                               {"HEADING", "XXXX", "XXXX_A", "KEY"},
                                               {"HEADING", "XXXX", "SAMP_TYPE", "KEY"},
                                               {"HEADING", "XXXX", "XXXX_B", "KEY"}});
  // The keyed groups: their rows' KEY cells, each with its heading.
  struct Keyed {
    std::vector<std::string> keys;
    std::vector<std::vector<std::string>> rows;
  };
  std::mt19937 rng(11);
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 300; ++round) {
    std::vector<Keyed> keyed(2);
    keyed[0].keys = samp;
    keyed[1].keys = xxxx;
    std::vector<std::vector<std::string>> abcd_rows;
    for (std::size_t r = 0, n = 1 + rng() % 6; r < n; ++r) {
      keyed[0].rows.push_back({pick({"BH1", "BH2"}), "1.00", "1", pick(pa), "S1"});
      keyed[1].rows.push_back({pick(pa), pick(pa), pick({"B", " B", "X"})});
      if (rng() % 2) keyed[1].rows.push_back(keyed[1].rows[rng() % keyed[1].rows.size()]);
      abcd_rows.push_back({"1", pick(pa)});
    }
    const std::string text =
        abbr_of({"SAMP_TYPE", "XXXX_A", "XXXX_B"}, codes) + dict +
        testing::ags_group("SAMP", samp, keyed[0].rows, {"ID", "2DP", "X", "PA", "ID"}) +
        testing::ags_group("XXXX", xxxx, keyed[1].rows, {"PA", "PA", "PA"}) +
        testing::ags_group("ABCD", abcd, abcd_rows, {"X", "PA"});

    // The plain rule.
    const auto trimmed = [&](const std::string& v) -> std::optional<std::string> {
      const std::size_t first = v.find_first_not_of(' ');
      const std::string t = first == std::string::npos ? "" : v.substr(first, v.find_last_not_of(' ') + 1 - first);
      if (v == t || std::find(codes.begin(), codes.end(), t) == codes.end()) return std::nullopt;
      return t;
    };
    std::map<std::pair<std::string, std::string>, std::size_t> plan;  // -> cells holding it
    const auto add_cells = [&](const std::vector<std::string>& headings, const auto& rows) {
      for (const auto& row : rows) {
        for (std::size_t c = 0; c < headings.size(); ++c) {
          if (trimmed(row[c])) ++plan[{headings[c], row[c]}];
        }
      }
    };
    add_cells(samp, keyed[0].rows);
    add_cells(xxxx, keyed[1].rows);
    add_cells(abcd, abcd_rows);
    std::set<std::pair<std::string, std::string>> accepted;
    std::vector<std::string> expected;
    for (const auto& [key, cells] : plan) {
      accepted.insert(key);
      const bool merges = std::any_of(keyed.begin(), keyed.end(), [&](const Keyed& k) {
        std::set<std::vector<std::string>> before, after;
        for (std::vector<std::string> row : k.rows) {
          before.insert(row);
          for (std::size_t i = 0; i < row.size(); ++i) {
            if (accepted.contains({k.keys[i], row[i]})) row[i] = *trimmed(row[i]);
          }
          after.insert(row);
        }
        return after.size() < before.size();
      });
      if (merges) {
        accepted.erase(key);
      } else {
        expected.push_back(key.first + "|" + key.second + "|" + std::to_string(cells));
      }
    }

    const ParsedFile doc = parse_text(text);
    const detail::LineTexts lines(doc);
    std::vector<FixRecord> ledger;
    detail::plan_abbreviation_trims(doc, one("AGS Format Rule 16", 1), kView, lines, ledger);
    std::vector<std::string> got;
    for (const FixRecord& r : ledger) {
      const std::size_t under = r.label.find(" under ") + 7;
      got.push_back(r.label.substr(under, r.label.find(" (", under) - under) + "|" + r.edits.front().old_text + "|" +
                    std::to_string(r.edits.size()));
    }
    ASSERT_EQ(got, expected) << text;
  }
}

// The safe fixes of a group keyed on many headings are checked for
// repeated KEYs with each KEY heading looked up once, not walked to along
// the HEADING row.
TEST(FixPlanning, KeyHeadingsAreLookedUpOnce) {
  constexpr std::size_t n = 300;
  std::vector<std::vector<std::string>> declared = {{"GROUP", "XXXX", "", "", ""},
                                                    {"HEADING", "XXXX", "XXXX_T", "KEY", "PA"}};
  std::vector<std::string> headings = {"XXXX_T"}, row = {" D"};
  for (std::size_t i = 0; i < n; ++i) {
    headings.push_back("XXXX_K" + std::to_string(i));
    declared.push_back({"HEADING", "XXXX", headings.back(), "KEY", "2DP"});
    row.push_back("5.3");
  }
  std::vector<std::string> types(n + 1, "2DP");
  types[0] = "PA";
  const std::string text =
      abbr_of({"XXXX_T"}, {"D"}) +
      testing::ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP"}, declared) +
      testing::ags_group("XXXX", headings, {row}, types);
  const ParsedFile doc = parse_text(text);
  FindingsMap map;
  run_rules(doc, kView, CheckOptions{}, map);
  const std::uint64_t before = detail::work_steps;
  const std::vector<FixRecord> ledger = plan_fixes(doc, map, kView);
  const std::uint64_t steps = detail::work_steps - before;
  ASSERT_EQ(kinds_of(ledger).size(), n + 1);
  EXPECT_EQ(ledger.front().kind, FixKind::ReformatNumeric);
  EXPECT_EQ(ledger.back().kind, FixKind::TrimAbbreviation);
  EXPECT_LE(steps, 8 * n);  // a walk along the row per KEY heading took n^2
}

TEST(FixPlanning, AbbreviationTrimNeedsAbbrCodes) {
  const std::string text =
      crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_DESC\"", "\"UNIT\",\"\",\"\"",
                  "\"TYPE\",\"X\",\"X\"", "\"DATA\",\"SAMP_TYPE\",\"d\"", "", "\"GROUP\",\"SAMP\"",
                  "\"HEADING\",\"SAMP_TYPE\"", "\"UNIT\",\"\"", "\"TYPE\",\"PA\"", "\"DATA\",\" D\""});
  EXPECT_TRUE(plan_trims(text).empty());
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

// Where a fix lies: the group of its line and the heading of the field its
// first edit is in; and the kinds of a ledger, counted in order.
TEST(FixPlanning, SitesAndKindsOfFixes) {
  const std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\",\"ABCD_W\"",
                                       "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"2DP\",\"2DP\"",
                                       "\"DATA\",\"1\",\"1.5\",\"2.5\"", "DATA,2,3.00,4.00"});
  const ParsedFile doc = parse_text(text);
  FindingsMap map = one("AGS Format Rule 8", 5, "ABCD", "x", cell_at(2));
  add(map, "AGS Format Rule 8", 5, "ABCD", "x", cell_at(1));
  add(map, "AGS Format Rule 5", 6, "ABCD", "Row has field(s) not enclosed in double quotes.");
  const std::vector<FixRecord> ledger = plan_fixes(doc, map, kView);
  ASSERT_EQ(kinds_of(ledger), (std::vector<FixKind>{FixKind::ReformatNumeric, FixKind::ReformatNumeric,
                                                    FixKind::QuoteUnquotedRow}));
  EXPECT_EQ(count_fix_kinds(ledger),
            (std::vector<FixKindCount>{{FixKind::ReformatNumeric, 2, 0}, {FixKind::QuoteUnquotedRow, 1, 2}}));
  EXPECT_EQ(fix_site(doc, ledger[0]), (FixSite{"ABCD", "ABCD_W"}));
  EXPECT_EQ(fix_site(doc, ledger[1]), (FixSite{"ABCD", "ABCD_V"}));
  // The whole record rewritten: no one heading.
  EXPECT_EQ(fix_site(doc, ledger[2]), (FixSite{"ABCD", std::nullopt}));
  // A whole-file fix, or a line outside every group, has no site.
  EXPECT_EQ(fix_site(doc, make_fix(FixKind::NormalizeCrlf, "x", std::nullopt, false, {})), FixSite{});
  EXPECT_EQ(fix_site(doc, make_fix(FixKind::StripEmbeddedCr, "x", 9, false, {})), FixSite{});
  // The HEADING row names its own group; its first field's heading.
  EXPECT_EQ(fix_site(doc, make_fix(FixKind::RenameDuplicateHeading, "x", 2, true, {FixEdit{2, 10, 17, "ABCD_ID", "B"}})),
            (FixSite{"ABCD", "ABCD_ID"}));
}

}  // namespace
}  // namespace borelith
