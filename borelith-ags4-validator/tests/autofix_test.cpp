// The abbreviation recode fix and the AutoFix driver: filters, risk, byte
// order marks, encodings, editions, failures, and a fix-then-revalidate
// round trip for every fixable rule.
#include <borelith/validator/autofix.h>

#include "rule_test_support.h"

#include <borelith/reference/custom_dict.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace borelith {
namespace {

using testing::crlf_lines;
using testing::parse_text;

// Removes every CR, including any inside quoted cells, so text built with CR LF endings becomes
// LF-only; the tests use this to make Rule 2a faults.
std::string lf_only(std::string s) {
  std::erase(s, '\r');
  return s;
}

// ASCII text as UTF-16LE bytes behind the FF FE mark.
std::string utf16le_with_mark(std::string_view ascii) {
  // Each byte is followed by a zero byte, which makes a correct UTF-16LE unit only for bytes below
  // 0x80; "AB" becomes FF FE 41 00 42 00.
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// ---- the recode fix ---------------------------------------------------------

// ABBR (lines 1 to 6) defines SAMP_TYPE codes; SAMP (from line 8) has its
// standard KEY headings, its DATA rows from line 12.
std::string samp_doc(std::initializer_list<std::string_view> abbr_codes,
                     std::initializer_list<std::string_view> samp_rows) {
  // Every line ends in CR LF. Each ABBR code gets the description d, and samp_rows are pasted raw
  // after "DATA", so each row must give quoted LOCA_ID, SAMP_TOP, SAMP_REF, SAMP_TYPE and SAMP_ID
  // cells in that order.
  std::string s = crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"",
                              "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"X\",\"X\",\"X\""});
  for (auto code : abbr_codes) s += "\"DATA\",\"SAMP_TYPE\",\"" + std::string(code) + "\",\"d\"\r\n";
  s += crlf_lines({"", "\"GROUP\",\"SAMP\"", "\"HEADING\",\"LOCA_ID\",\"SAMP_TOP\",\"SAMP_REF\",\"SAMP_TYPE\",\"SAMP_ID\"",
                   "\"UNIT\",\"\",\"m\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\""});
  for (auto r : samp_rows) s += "\"DATA\"," + std::string(r) + "\r\n";
  return s;
}

// Parses under 4.1.1 with the given case mode. A failed fix marks the test failed but returns an
// empty outcome, so the caller's checks can still run.
AbbrFixOutcome recode_fix(std::string_view text, RecodeMap recode, CodeCaseMode mode = CodeCaseMode::Keep) {
  const ParsedFile doc = parse_text(text);
  auto out = fix_abbr_codes(doc, DictView{DictVersion::V4_1_1}, recode, mode);
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : AbbrFixOutcome{};
}

TEST(RecodeFix, KeyClashSetsTheRewriteAside) {
  // Both rows share BH1, 1.00, 1 and S1 and differ only in SAMP_TYPE, so rewriting u as U would
  // give them the same key; the whole rewrite is set aside.
  const auto out = recode_fix(samp_doc({"u", "U"}, {"\"BH1\",\"1.00\",\"1\",\"u\",\"S1\"", "\"BH1\",\"1.00\",\"1\",\"U\",\"S1\""}),
                              {{"SAMP_TYPE", {{"u", "U"}}}});
  EXPECT_FALSE(out.record.has_value());
  ASSERT_EQ(out.skipped.size(), 1u);
  const RecodeSkip& s = out.skipped[0];
  EXPECT_EQ(s.heading, "SAMP_TYPE");
  EXPECT_EQ(s.codes, std::vector<std::string>{"u"});
  EXPECT_EQ(s.target, "U");
  EXPECT_EQ(s.group, "SAMP");
  // The skip records the key the two rows would share, and that key holds the target U.
  EXPECT_NE(std::find(s.key.begin(), s.key.end(), "U"), s.key.end());
  // The first 59 characters run up to the name of the group field; the rest is not compared here.
  EXPECT_EQ(recode_skips_json(out.skipped).substr(0, 59),
            "[{\"heading\":\"SAMP_TYPE\",\"codes\":[\"u\"],\"target\":\"U\",\"group\":");
  EXPECT_EQ(recode_skips_json({}), "[]");
}

TEST(RecodeFix, RewritesCellsAndDropsRedundantAbbrRows) {
  // S1 and S2 keep the two rows apart, so the rewrite goes ahead, and the ABBR row for u becomes
  // redundant beside the one for U.
  const auto out = recode_fix(samp_doc({"u", "U"}, {"\"BH1\",\"1.00\",\"1\",\"u\",\"S1\"", "\"BH1\",\"1.00\",\"1\",\"U\",\"S2\""}),
                              {{"SAMP_TYPE", {{"u", "U"}}}});
  EXPECT_TRUE(out.skipped.empty());
  ASSERT_TRUE(out.record.has_value());
  const FixRecord& r = *out.record;
  EXPECT_EQ(r.kind, FixKind::RecodeAbbreviation);
  EXPECT_EQ(r.label, "Rewrite ABBR code as asked: u \u2192 U under SAMP_TYPE (1 cell, 1 ABBR row removed, Rule 16)");
  EXPECT_EQ(r.rule, "AGS Format Rule 16");
  EXPECT_FALSE(r.risk);
  EXPECT_EQ(r.line, 5u);  // the dropped ABBR row comes before the SAMP cell
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[0], (FixEdit{12, 25, 26, "u", "U"}));
  // The whole ABBR line, 26 bytes from 0 to 26, is replaced by nothing.
  EXPECT_EQ(r.edits[1], (FixEdit{5, 0, 26, "\"DATA\",\"SAMP_TYPE\",\"u\",\"d\"", ""}));
}

TEST(RecodeFix, CollidingTargetSkippedOthersKept) {
  // a, b and c sit on one key, so a→c and b→c are set aside together under the target c. d sits at
  // 2.00, so d→e still goes through on its own.
  const auto out = recode_fix(
      samp_doc({"a", "b", "c", "d", "e"},
               {"\"BH1\",\"1.00\",\"1\",\"a\",\"S1\"", "\"BH1\",\"1.00\",\"1\",\"b\",\"S1\"",
                "\"BH1\",\"1.00\",\"1\",\"c\",\"S1\"", "\"BH1\",\"2.00\",\"1\",\"d\",\"S1\""}),
      {{"SAMP_TYPE", {{"a", "c"}, {"b", "c"}, {"d", "e"}}}});
  ASSERT_EQ(out.skipped.size(), 1u);
  EXPECT_EQ(out.skipped[0].codes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(out.skipped[0].target, "c");
  ASSERT_TRUE(out.record.has_value());
  EXPECT_EQ(out.record->label,
            "Rewrite ABBR code as asked: d \u2192 e under SAMP_TYPE (1 cell, 1 ABBR row removed, Rule 16)");
}

// Codes c0 .. cN on one key each, every ci rewritten to c(i-1): only c1 -> c0
// collides at first; setting it aside turns c1 back, which then meets
// c2 -> c1, and so on down the chain.
TEST(RecodeFix, CollisionsUncoveredOneByAnotherEndInFewPasses) {
  // With n = 400 the chain is long, and each collision shows only after the rewrite before it has
  // been set aside.
  for (const int n : {5, 400}) {
    std::string abbr = crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"",
                                   "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"X\",\"X\",\"X\""});
    std::string samp = crlf_lines({"", "\"GROUP\",\"SAMP\"",
                                   "\"HEADING\",\"LOCA_ID\",\"SAMP_TOP\",\"SAMP_REF\",\"SAMP_TYPE\",\"SAMP_ID\"",
                                   "\"UNIT\",\"\",\"m\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\""});
    CodeMap chain;
    for (int i = 0; i <= n; ++i) {
      const std::string code = "c" + std::to_string(i);
      abbr += "\"DATA\",\"SAMP_TYPE\",\"" + code + "\",\"d\"\r\n";
      samp += "\"DATA\",\"BH1\",\"1.00\",\"1\",\"" + code + "\",\"S1\"\r\n";
      // c0 gets no rewrite and every later code maps to the one before it, so there are n rewrites
      // in all.
      if (i > 0) chain.emplace(code, "c" + std::to_string(i - 1));
    }
    const auto out = recode_fix(abbr + samp, {{"SAMP_TYPE", chain}});
    SCOPED_TRACE(n);
    // Every rewrite meets another row's code: all are set aside, each once,
    // with the rows it would have made collide.
    EXPECT_FALSE(out.record.has_value());
    // Each of the n rewrites is set aside on its own, and every target is different, so no rewrite
    // was set aside twice.
    ASSERT_EQ(out.skipped.size(), static_cast<std::size_t>(n));
    std::set<std::string> targets;
    for (const RecodeSkip& s : out.skipped) {
      EXPECT_EQ(s.codes.size(), 1u);
      targets.insert(s.target);
    }
    EXPECT_EQ(targets.size(), static_cast<std::size_t>(n));
    // The first skip is the rewrite that collides at once, c1 → c0.
    EXPECT_EQ(out.skipped[0].target, "c0");
    EXPECT_EQ(out.skipped[0].codes, std::vector<std::string>{"c1"});
  }
}

// A group the dictionary does not know, with PA columns H1 and H2.
std::string two_heading_doc(std::initializer_list<std::string_view> abbr_rows,
                            std::initializer_list<std::string_view> rows) {
  // abbr_rows are pasted raw after "DATA" and get the description d, so pass each as quoted
  // heading and code cells.
  std::string s = crlf_lines({"\"GROUP\",\"ABBR\"", "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"",
                              "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"X\",\"X\",\"X\""});
  for (auto r : abbr_rows) s += "\"DATA\"," + std::string(r) + ",\"d\"\r\n";
  s += crlf_lines({"", "\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"H1\",\"H2\"", "\"UNIT\",\"\",\"\",\"\"",
                   "\"TYPE\",\"ID\",\"PA\",\"PA\""});
  for (auto r : rows) s += "\"DATA\"," + std::string(r) + "\r\n";
  return s;
}

TEST(RecodeFix, Labels) {
  // A appears in both rows under H1 and x once under H2, which makes 3 cells; z has no rewrite and
  // stays.
  const auto cells = recode_fix(two_heading_doc({}, {"\"1\",\"A\",\"x\"", "\"2\",\"A\",\"z\""}),
                                {{"H1", {{"A", "B"}}}, {"H2", {{"x", "y"}}}});
  ASSERT_TRUE(cells.record.has_value());
  // With more than one rewrite, the label says "codes" and joins the rewrites with "; ".
  EXPECT_EQ(cells.record->label,
            "Rewrite ABBR codes as asked: A \u2192 B under H1; x \u2192 y under H2 (3 cells, 0 ABBR rows removed, "
            "Rule 16)");
  // The data cells already hold the targets A and B, so no cell changes; only the ABBR rows for a
  // and b are dropped, 2 in all.
  const auto rows_only = recode_fix(
      two_heading_doc({"\"H1\",\"a\"", "\"H1\",\"A\"", "\"H2\",\"b\"", "\"H2\",\"B\""}, {"\"1\",\"A\",\"B\""}),
      {{"H1", {{"a", "A"}}}, {"H2", {{"b", "B"}}}});
  ASSERT_TRUE(rows_only.record.has_value());
  EXPECT_EQ(rows_only.record->label,
            "Rewrite ABBR codes as asked: a \u2192 A under H1; b \u2192 B under H2 (0 cells, 2 ABBR rows removed, "
            "Rule 16)");
  const auto quoted = recode_fix(two_heading_doc({}, {"\"1\",\"A\",\"x\""}), {{"H1", {{"A", "Q\"R"}}}});
  ASSERT_TRUE(quoted.record.has_value());
  // A quote in the target is doubled in the written cell text, as CSV quoting requires.
  EXPECT_EQ(quoted.record->edits[0].new_text, "Q\"\"R");
}

TEST(RecodeFix, NothingAskedNothingMade) {
  // No rewrite is asked for, so even under CodeCaseMode::Standard this document with its single
  // code B gives neither a record nor a skip.
  const auto out = recode_fix(samp_doc({"B"}, {"\"BH1\",\"1.00\",\"1\",\"B\",\"S1\""}), {}, CodeCaseMode::Standard);
  EXPECT_TRUE(out.skipped.empty());
  EXPECT_FALSE(out.record.has_value());
}

// ---- the driver -----------------------------------------------------------

struct Run {
  // A view, not a copy, so the text must outlive the Run.
  std::string_view source;
  CheckOptions options{};
  AutoFixRequest request{};
};

AutoFixOutcome autofix(const Run& run) {
  CheckOptions options = run.options;
  // Warnings are turned on for every run, whatever the case passes, so warning findings are part
  // of each outcome compared.
  options.include_warnings = true;
  auto out = autofix_document(run.source, options, run.request);
  // On failure the test is marked failed with the error's message, and an empty outcome is
  // returned so the checks can still run.
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
  return out ? std::move(*out) : AutoFixOutcome{};
}

// Reduces a ledger to its fix kinds in order, so tests compare which fixes ran and in what order.
std::vector<FixKind> kinds_of(const std::vector<FixRecord>& ledger) {
  std::vector<FixKind> out;
  for (const FixRecord& r : ledger) out.push_back(r.kind);
  return out;
}

// Three headings; line 5 is short (Rule 4), line 6 unquoted (Rule 5); LF
// line ends (Rule 2a).
const std::string kSeveralFaults = lf_only(crlf_lines({
    "\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_A\",\"ABCD_B\"", "\"UNIT\",\"\",\"\",\"\"",
    "\"TYPE\",\"ID\",\"X\",\"X\"", "\"DATA\",\"1\"", "DATA,2,a,b"}));

TEST(AutoFix, RuleFilters) {
  using K = FixKind;
  AutoFixRequest none;
  // An empty only list, unlike no list at all, allows no rule. Nothing is applied and the text
  // comes back unchanged, yet the findings are still produced.
  none.only = std::vector<std::string>{};
  const auto kept = autofix({kSeveralFaults, {}, none});
  EXPECT_TRUE(kept.applied.empty());
  EXPECT_EQ(kept.risky_available, 0u);
  EXPECT_EQ(kept.fixed, kSeveralFaults);
  EXPECT_TRUE(kept.findings.contains("AGS Format Rule 2a"));

  // Rules are matched by short code: the full "AGS Format Rule 4" selects nothing, and "2A" and "
  // 2a" do not match 2a, so letter case and spaces count. Applied fixes come in the order shown:
  // line endings, padding, quoting.
  const std::pair<std::optional<std::vector<std::string>>, std::vector<K>> rows[] = {
      {std::nullopt, {K::NormalizeCrlf, K::PadShortRow, K::QuoteUnquotedRow}},
      {std::vector<std::string>{"AGS Format Rule 4"}, {}},
      {std::vector<std::string>{"4"}, {K::PadShortRow}},
      {std::vector<std::string>{"2A", " 2a"}, {}},
      {std::vector<std::string>{"2a", "5"}, {K::NormalizeCrlf, K::QuoteUnquotedRow}},
  };
  for (const auto& [only, want] : rows) {
    AutoFixRequest r;
    r.only = only;
    EXPECT_EQ(kinds_of(autofix({kSeveralFaults, {}, r}).applied), want);
  }
  AutoFixRequest excluded;
  excluded.exclude = {"2a"};
  const auto out = autofix({kSeveralFaults, {}, excluded});
  EXPECT_EQ(kinds_of(out.applied), (std::vector<K>{K::PadShortRow, K::QuoteUnquotedRow}));
  EXPECT_EQ(out.fixed, lf_only(crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_A\",\"ABCD_B\"",
                                           "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"X\",\"X\"",
                                           "\"DATA\",\"1\",\"\",\"\"", "\"DATA\",\"2\",\"a\",\"b\""})));
  // The findings are those of the fixed text, so the rules that were repaired no longer report.
  EXPECT_FALSE(out.findings.contains("AGS Format Rule 4"));
  EXPECT_FALSE(out.findings.contains("AGS Format Rule 5"));
}

// ABCD_V is named twice; the document's DICT group knows ABCD_V_1.
const std::string kDuplicateHeading = crlf_lines({
    "\"GROUP\",\"DICT\"",
    "\"HEADING\",\"DICT_TYPE\",\"DICT_GRP\",\"DICT_HDNG\",\"DICT_STAT\",\"DICT_DTYP\",\"DICT_DESC\",\"DICT_UNIT\","
    "\"DICT_EXMP\",\"DICT_PGRP\",\"DICT_REM\",\"FILE_FSET\"",
    "\"UNIT\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
    "\"TYPE\",\"PA\",\"X\",\"X\",\"PA\",\"PA\",\"X\",\"PU\",\"X\",\"X\",\"X\",\"X\"",
    "\"DATA\",\"GROUP\",\"ABCD\",\"\",\"\",\"\",\"Test\",\"\",\"\",\"\",\"\",\"\"",
    "\"DATA\",\"HEADING\",\"ABCD\",\"ABCD_ID\",\"KEY\",\"ID\",\"Id\",\"\",\"\",\"\",\"\",\"\"",
    "\"DATA\",\"HEADING\",\"ABCD\",\"ABCD_V\",\"OTHER\",\"X\",\"V\",\"\",\"\",\"\",\"\",\"\"",
    "\"DATA\",\"HEADING\",\"ABCD\",\"ABCD_V_1\",\"OTHER\",\"X\",\"V\",\"\",\"\",\"\",\"\",\"\"",
    "",
    "\"GROUP\",\"ABCD\"",
    "\"HEADING\",\"ABCD_ID\",\"ABCD_V\",\"ABCD_V\"",
    "\"UNIT\",\"\",\"\",\"\"",
    "\"TYPE\",\"ID\",\"X\",\"X\"",
    "\"DATA\",\"1\",\"a\",\"b\"",
});

TEST(AutoFix, RiskyFixesNeedAsking) {
  // The heading rename is risky: without include_risky it is only counted in risky_available, and
  // the text is returned as given.
  const auto held = autofix({kDuplicateHeading});
  EXPECT_TRUE(held.applied.empty());
  EXPECT_EQ(held.risky_available, 1u);
  EXPECT_EQ(held.fixed, kDuplicateHeading);

  AutoFixRequest risky;
  risky.include_risky = true;
  const auto applied = autofix({kDuplicateHeading, {}, risky});
  EXPECT_EQ(kinds_of(applied.applied), std::vector<FixKind>{FixKind::RenameDuplicateHeading});
  EXPECT_EQ(applied.risky_available, 0u);
  EXPECT_FALSE(applied.findings.contains("AGS Format Rule 7"));

  AutoFixRequest excluded;
  excluded.exclude = {"7"};
  // The risky fix of an excluded rule is not counted as available.
  EXPECT_EQ(autofix({kDuplicateHeading, {}, excluded}).risky_available, 0u);
}

TEST(AutoFix, FixWhoseEditsCannotApplyIsNotReportedApplied) {
  // The planned rename looks for the heading's text, but the line holds it
  // with its quote doubled: nothing changes.
  std::string text = kDuplicateHeading;
  const std::string from = "\"HEADING\",\"ABCD_ID\",\"ABCD_V\",\"ABCD_V\"";
  // The doubled quote makes the line's text differ from the heading text the rename looks for.
  text.replace(text.find(from), from.size(), "\"HEADING\",\"ABCD_ID\",\"AB\"\"V\",\"AB\"\"V\"");
  AutoFixRequest risky;
  risky.include_risky = true;
  const auto out = autofix({text, {}, risky});
  EXPECT_TRUE(out.applied.empty());
  // A fix whose edits find nothing goes to not_applied, and the Rule 7 finding stays.
  EXPECT_EQ(kinds_of(out.not_applied), std::vector<FixKind>{FixKind::RenameDuplicateHeading});
  EXPECT_EQ(out.fixed, text);
  EXPECT_TRUE(out.findings.contains("AGS Format Rule 7"));
}

const std::string kClean =
    crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\"", "\"UNIT\",\"\"", "\"TYPE\",\"ID\"", "\"DATA\",\"1\""});

TEST(AutoFix, EachFixIsListedOnce) {
  // Line 1 has two Rule 1 findings, the mark and a character: one repair.
  const std::string rest = kClean.substr(kClean.find('\n') + 1);
  AutoFixRequest risky;
  risky.include_risky = true;
  const auto out = autofix({"\xEF\xBB\xBF\"GROUP\",\"ABCD\u2019\"\r\n" + rest, {}, risky});
  EXPECT_EQ(kinds_of(out.applied), (std::vector<FixKind>{FixKind::StripBom, FixKind::NormalizeTypography}));
  EXPECT_TRUE(out.not_applied.empty());
  EXPECT_EQ(out.fixed, "\"GROUP\",\"ABCD'\"\r\n" + rest);
}

TEST(AutoFix, ByteOrderMark) {
  const std::string with_bom = "\xEF\xBB\xBF" + kClean;
  AutoFixRequest none;
  none.only = std::vector<std::string>{};
  // With no rule allowed, the UTF-8 source comes back byte for byte, mark included.
  EXPECT_EQ(autofix({with_bom, {}, none}).fixed, with_bom);

  const auto stripped = autofix({with_bom});
  EXPECT_EQ(kinds_of(stripped.applied), std::vector<FixKind>{FixKind::StripBom});
  EXPECT_EQ(stripped.fixed, kClean);

  const std::string lf_with_bom = "\xEF\xBB\xBF" + lf_only(kClean);
  AutoFixRequest keep_mark;
  // Removing the mark is a Rule 1 fix, so excluding 1 keeps the mark while the LF endings still
  // become CR LF.
  keep_mark.exclude = {"1"};
  const auto kept = autofix({lf_with_bom, {}, keep_mark});
  EXPECT_EQ(kinds_of(kept.applied), std::vector<FixKind>{FixKind::NormalizeCrlf});
  EXPECT_EQ(kept.fixed, with_bom);
}

TEST(AutoFix, MarkStaysWhereRemovingItWouldJoinLines) {
  // Behind the mark, line 1's quote opens no field; without it, the quote
  // would run on over the unquoted rows below and swallow them into one
  // cell. The mark stays, whichever encoding it came in, written as the
  // UTF-8 mark: from UTF-8 (nothing else to repair), from UTF-16 (line
  // endings repaired), from a UTF-8 mark in front of windows-1252 text.
  const std::string rows = crlf_lines({"GROUP,ABCD", "HEADING,ABCD_ID", "UNIT,", "TYPE,ID", "DATA,1"});
  // The lone quote after the mark opens no field because the mark stands in front of it; the
  // unquoted rows follow on the next lines.
  const std::string text = "\xEF\xBB\xBF\"x\r\n" + rows;
  const auto out = autofix({text});
  EXPECT_TRUE(out.fixed.starts_with("\xEF\xBB\xBF\"x\r\nGROUP,ABCD\r\n")) << out.fixed;
  EXPECT_TRUE(std::none_of(out.applied.begin(), out.applied.end(),
                           [](const FixRecord& f) { return f.kind == FixKind::StripBom; }));
  EXPECT_TRUE(out.findings.contains("AGS Format Rule 1"));
  // Parsing the output again finds ABCD with its single DATA row, so keeping the mark kept the
  // rows apart.
  const ParsedFile reread = parse_text(out.fixed);
  ASSERT_NE(reread.group("ABCD"), nullptr);
  EXPECT_EQ(reread.group("ABCD")->rows.size(), 1u);

  // The same lines as UTF-16LE with LF endings. Decoding, the CR LF repair and the kept mark give
  // the same bytes as the UTF-8 run.
  const std::string wide = utf16le_with_mark(lf_only("\"x\r\n" + rows));
  CheckOptions utf16, cp1252;
  utf16.encoding = &encoding_of(EncodingId::Utf16Le);
  cp1252.encoding = &encoding_of(EncodingId::Windows1252);
  EXPECT_EQ(autofix({wide, utf16}).fixed, out.fixed);
  EXPECT_EQ(autofix({text, cp1252}).fixed, out.fixed);
  AutoFixRequest none;  // nothing to repair: the decoded text as it is
  none.only = std::vector<std::string>{};
  // With no rule allowed, the windows-1252 run returns the source unchanged, mark included.
  EXPECT_EQ(autofix({text, cp1252, none}).fixed, text);

  // A quote the next line closes joins nothing: the mark goes as usual, and
  // a wide encoding's mark is not written back.
  const std::string harmless = "\"x\r\n" + kClean;
  const auto stripped = autofix({"\xEF\xBB\xBF" + harmless});
  EXPECT_EQ(kinds_of(stripped.applied), std::vector<FixKind>{FixKind::StripBom});
  EXPECT_EQ(stripped.fixed, harmless);
  EXPECT_EQ(autofix({utf16le_with_mark(lf_only(harmless)), utf16}).fixed, harmless);
  // Under windows-1252 with no rule allowed, the mark is still left out here, while in the joining
  // case above it was kept.
  EXPECT_EQ(autofix({"\xEF\xBB\xBF" + harmless, cp1252, none}).fixed, harmless);
}

TEST(AutoFix, OutputIsUtf8WhateverTheSource) {
  CheckOptions cp1252;
  cp1252.encoding = &encoding_of(EncodingId::Windows1252);
  // Byte B0 is the degree sign in windows-1252. The output holds it as UTF-8 (C2 B0) even when no
  // fix is applied.
  const std::string latin = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_T\"", "\"UNIT\",\"\",\"\"",
                                        "\"TYPE\",\"ID\",\"X\"", "\"DATA\",\"1\",\"20\xB0\""});
  const std::string utf8 = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_T\"", "\"UNIT\",\"\",\"\"",
                                       "\"TYPE\",\"ID\",\"X\"", "\"DATA\",\"1\",\"20\u00b0\""});
  const auto nothing = autofix({latin, cp1252});
  EXPECT_TRUE(nothing.applied.empty());
  EXPECT_EQ(nothing.fixed, utf8);
  const auto fixed = autofix({lf_only(latin), cp1252});
  EXPECT_EQ(kinds_of(fixed.applied), std::vector<FixKind>{FixKind::NormalizeCrlf});
  EXPECT_EQ(fixed.fixed, utf8);

  // UTF-16LE with its mark: decoded as UTF-16LE, written as UTF-8 without one.
  const std::string wide = utf16le_with_mark(lf_only(kClean));
  CheckOptions utf16;
  utf16.encoding = &encoding_of(EncodingId::Utf16Le);
  const auto from_wide = autofix({wide, utf16});
  EXPECT_EQ(from_wide.fixed, kClean);
  // After decoding and the line-ending repair the fixed text has CR LF endings, so Rule 2a is not
  // reported.
  EXPECT_FALSE(from_wide.findings.contains("AGS Format Rule 2a"));
}

// The text the fixes are rendered into is the text the reader decoded,
// whatever byte-order mark the source begins with.
TEST(AutoFix, FixesGoIntoTheTextTheReaderRead) {
  const std::string lf_latin = lf_only(crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_T\"",
                                                   "\"UNIT\",\"\",\"\"", "\"TYPE\",\"ID\",\"X\"",
                                                   "\"DATA\",\"1\",\"20\xB0\""}));
  const std::string utf8 = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_T\"", "\"UNIT\",\"\",\"\"",
                                       "\"TYPE\",\"ID\",\"X\"", "\"DATA\",\"1\",\"20\u00b0\""});
  // Writes each unit low byte first, after whatever mark bytes are given.
  auto utf16le = [](std::string_view mark, std::u16string_view text) {
    std::string bytes(mark);
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  };
  std::u16string wide_clean;
  // kClean is ASCII, so widening each byte gives its UTF-16 units.
  for (char c : lf_only(kClean)) wide_clean.push_back(static_cast<char16_t>(c));
  AutoFixRequest none;
  none.only = std::vector<std::string>{};
  // In the fourth and fifth cases the units BBEF and 22BF begin with the bytes EF BB BF 22, the
  // UTF-8 mark followed by a quote. Read as UTF-16LE they are two characters of text, and they
  // stay in front.
  const struct {
    const char* name;
    std::string source;
    EncodingId encoding;
    AutoFixRequest request;
    std::string fixed;
  } cases[] = {
      // Read as windows-1252 after its UTF-8 mark: the degree sign stays one.
      {"utf8 mark on windows-1252", "\xEF\xBB\xBF" + lf_latin, EncodingId::Windows1252, {}, utf8},
      // A UTF-16 mark on UTF-8 text reads as two replaced bytes, not as UTF-16.
      {"utf16 mark on utf8", "\xFF\xFE" + lf_only(kClean), EncodingId::Utf8, {}, "\uFFFD\uFFFD" + kClean},
      {"big-endian mark on utf16le", utf16le("\xFE\xFF", wide_clean), EncodingId::Utf16Le, {}, "\uFFFE" + kClean},
      // UTF-16LE text whose first bytes happen to be EF BB BF holds no mark:
      // nothing is skipped, and no mark is written in front.
      {"utf16le starting EF BB BF", utf16le("", u"\uBBEF\u22BF\n" + wide_clean), EncodingId::Utf16Le, {},
       "\uBBEF\u22BF\r\n" + kClean},
      {"same, nothing to fix", utf16le("", u"\uBBEF\u22BF\n" + wide_clean), EncodingId::Utf16Le, none,
       lf_only("\uBBEF\u22BF\n" + kClean)},
  };
  for (const auto& c : cases) {
    CheckOptions options;
    options.encoding = &encoding_of(c.encoding);
    // Each case decodes under its own encoding and must give its expected text with no fix left
    // unapplied.
    const auto out = autofix({c.source, options, c.request});
    EXPECT_EQ(out.fixed, c.fixed) << c.name;
    EXPECT_TRUE(out.not_applied.empty()) << c.name;
  }
}

// TRAN's rows with TRAN_AGS holding `ags` under the heading `heading`,
// both typed `type`.
std::string tran_doc(std::string_view heading, std::string_view ags, std::string_view type = "X") {
  // Lines are GROUP, HEADING, UNIT, TYPE and one DATA row whose TRAN_ISNO is 1.
  return crlf_lines({"\"GROUP\",\"TRAN\"", "\"HEADING\",\"TRAN_ISNO\",\"" + std::string(heading) + "\"",
                     "\"UNIT\",\"\",\"\"", "\"TYPE\",\"X\",\"" + std::string(type) + "\"",
                     "\"DATA\",\"1\",\"" + std::string(ags) + "\""});
}

TEST(AutoFix, TranAgsKeepsTheEditionItNames) {
  // Under a 2DP TYPE, "4.1" would be padded to "4.10", which names no
  // edition; a break or a full-width digit stays as well. The findings
  // stay with the cell, for a person to settle.
  AutoFixRequest risky;
  risky.include_risky = true;
  // The third value starts with a full-width four, which edition_number does not read as a digit,
  // so the document falls back to 4.1.1; the first two values are read as 4.1.
  for (const auto& [ags, type, edition] : {std::tuple{"4.1", "2DP", DictVersion::V4_1},
                                           std::tuple{"4.1\n", "X", DictVersion::V4_1},
                                           std::tuple{"\uff14.2", "X", DictVersion::V4_1_1}}) {
    const std::string text = tran_doc("TRAN_AGS", ags, type);
    // Neither the default request nor one allowing risky fixes may change the cell.
    for (const AutoFixRequest& request : {AutoFixRequest{}, risky}) {
      const auto out = autofix({text, {}, request});
      EXPECT_TRUE(out.applied.empty()) << ags;
      EXPECT_EQ(out.fixed, text) << ags;
      EXPECT_EQ(out.edition, edition) << ags;
    }
  }
}

TEST(AutoFix, EditionOfTheFixedText) {
  // TRAN_AGS's heading written with a full-width letter names no edition
  // heading; the transliterated heading makes its cell declare 4.2.
  const std::string text = tran_doc("TRAN_\uff21GS", "4.2");
  AutoFixRequest none;
  none.only = std::vector<std::string>{};
  const auto before = autofix({text, {}, none});
  EXPECT_EQ(before.edition, DictVersion::V4_1_1);
  EXPECT_EQ(before.resolution, EditionResolution::Fallback);
  AutoFixRequest risky;
  risky.include_risky = true;
  // The edition is resolved again on the fixed text: the typography fix restores TRAN_AGS, whose
  // cell declares 4.2.
  const auto after = autofix({text, {}, risky});
  EXPECT_EQ(kinds_of(after.applied), std::vector<FixKind>{FixKind::NormalizeTypography});
  EXPECT_EQ(after.edition, DictVersion::V4_2);
  EXPECT_EQ(after.resolution, EditionResolution::Exact);
  CheckOptions forced;
  forced.forced_edition = DictVersion::V4_0_3;
  // A forced edition outranks whatever the fixed text declares.
  const auto overridden = autofix({text, forced, risky});
  EXPECT_EQ(overridden.edition, DictVersion::V4_0_3);
  EXPECT_EQ(overridden.resolution, EditionResolution::Forced);
}

TEST(AutoFix, FixesThatWouldLoseTheEditionAreRefused) {
  // No fix rewrites TRAN_AGS itself, but one may rewrite its heading: with
  // the full-width letter gone, the cell names AGS3.
  const std::string source = tran_doc("TRAN_\uff21GS", "3.1");
  AutoFixRequest risky;
  risky.include_risky = true;
  CheckOptions options;
  // With the heading restored, the cell 3.1 would resolve to an unsupported edition, so the driver
  // refuses every fix and returns an error with exit code 4.
  const auto refused = autofix_document(source, options, risky);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().error_kind(), "unsupported_edition");
  EXPECT_EQ(refused.error().exit_code(), 4);
  EXPECT_EQ(refused.error().message(),
            "nothing was fixed: the fixes would make TRAN_AGS name AGS edition \"3.1\", which is not supported (the "
            "document as given is checked under 4.1.1); exclude rule 1 to keep TRAN_AGS as it is");
  // Without that rule's fixes, or under an edition given by the caller,
  // the document is fixed.
  AutoFixRequest without = risky;
  without.exclude = {"1"};
  // Without rule 1's fixes the heading stays unreadable, and the document keeps the fallback
  // 4.1.1.
  EXPECT_EQ(autofix({source, options, without}).edition, DictVersion::V4_1_1);
  CheckOptions forced;
  forced.forced_edition = DictVersion::V4_2;
  // A forced edition means TRAN_AGS is never read, so the one typography fix is applied.
  EXPECT_EQ(autofix({source, forced, risky}).applied.size(), 1u);
}

TEST(AutoFix, CustomDictionaryPlaysNoPart) {
  // The custom dictionary is the DICT group up to the first blank line, keeping its last CR LF.
  auto dict = load_custom_dictionary(kDuplicateHeading.substr(0, kDuplicateHeading.find("\r\n\r\n") + 2),
                                     encoding_of(EncodingId::Utf8), DictPlacement::automatic(), "custom-dict");
  ASSERT_TRUE(dict.has_value());
  CheckOptions with_dict;
  with_dict.custom_dictionary = &*dict;
  // The ABCD group on its own, with LF endings, so there is still something to fix.
  const std::string text = lf_only(kDuplicateHeading.substr(kDuplicateHeading.find("\"GROUP\",\"ABCD\"")));
  const auto plain = autofix({text});
  const auto custom = autofix({text, with_dict});
  // The fixed text, findings, applied ledger and edition are all the same with and without the
  // custom dictionary.
  EXPECT_EQ(custom.fixed, plain.fixed);
  EXPECT_EQ(custom.findings, plain.findings);
  EXPECT_EQ(custom.applied, plain.applied);
  EXPECT_EQ(custom.edition, plain.edition);
}

TEST(AutoFix, Failures) {
  CheckOptions options;
  // Text with no AGS4 structure fails as not_ags4 with exit code 4.
  const auto not_ags4 = autofix_document("hello", options, {});
  ASSERT_FALSE(not_ags4.has_value());
  EXPECT_EQ(not_ags4.error().error_kind(), "not_ags4");
  EXPECT_EQ(not_ags4.error().exit_code(), 4);

  const std::string ags3 = crlf_lines({"\"GROUP\",\"TRAN\"", "\"HEADING\",\"TRAN_ISNO\",\"TRAN_AGS\"",
                                       "\"UNIT\",\"\",\"\"", "\"TYPE\",\"X\",\"X\"", "\"DATA\",\"1\",\"3.1\""});
  // A TRAN_AGS of 3.1 fails as an unsupported edition before any fix is made.
  const auto old = autofix_document(ags3, options, {});
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().error_kind(), "unsupported_edition");

  AutoFixRequest recode;
  recode.recode = {{"NOPE_HDNG", {{"a", "b"}}}};
  // A recode that names a heading the document lacks is refused as bad arguments with exit code 5,
  // and its message is the one recode_error_message gives for the RecodeError the error holds.
  const auto refused = autofix_document(kClean, options, recode);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().error_kind(), "bad_args");
  EXPECT_EQ(refused.error().exit_code(), 5);
  EXPECT_EQ(refused.error().message(),
            recode_error_message(std::get<RecodeError>(refused.error().error)));
}

TEST(AutoFix, RecodeThroughTheDriver) {
  const std::string text = samp_doc({"u", "U"}, {"\"BH1\",\"1.00\",\"1\",\"u\",\"S1\"", "\"BH1\",\"1.00\",\"1\",\"U\",\"S2\""});
  AutoFixRequest recode;
  recode.recode = {{"SAMP_TYPE", {{"u", "U"}}}};
  const auto out = autofix({text, {}, recode});
  EXPECT_EQ(kinds_of(out.applied), std::vector<FixKind>{FixKind::RecodeAbbreviation});
  // Neither the ABBR row for u nor the u cell is left.
  EXPECT_EQ(out.fixed.find("\"SAMP_TYPE\",\"u\""), std::string::npos);
  EXPECT_EQ(out.fixed.find("\"u\",\"S1\""), std::string::npos);

  // Excluding its rule drops the fix; what it set aside is still reported.
  const std::string clash = samp_doc({"u", "U"}, {"\"BH1\",\"1.00\",\"1\",\"u\",\"S1\"", "\"BH1\",\"1.00\",\"1\",\"U\",\"S1\""});
  // Both rows share S1, so the rewrite clashes. With rule 16 excluded nothing is applied, yet the
  // skip is still listed.
  recode.exclude = {"16"};
  const auto excluded = autofix({clash, {}, recode});
  EXPECT_TRUE(excluded.applied.empty());
  EXPECT_EQ(excluded.skipped.size(), 1u);

  AutoFixRequest keep;
  const auto plain = autofix({clash, {}, keep});
  // Without a recode request nothing is set aside.
  EXPECT_TRUE(plain.skipped.empty());
  EXPECT_TRUE(plain.applied.empty());
}

TEST(AutoFix, LineEndingsLeaveQuotedBreaksToTheirOwnRepair) {
  // An LF file with a cell holding two LFs: the record terminators become
  // CR LF, the cell's breaks become spaces, none becomes a CR LF.
  const std::string text = "\"GROUP\",\"ABCD\"\n\"HEADING\",\"ABCD_ID\",\"ABCD_V\"\n\"UNIT\",\"\",\"\"\n"
                           "\"TYPE\",\"ID\",\"X\"\n\"DATA\",\"1\",\"a\nb\nc\"\n";
  const auto out = autofix({text});
  // The line-ending fix and the embedded-break fix both run, in that order.
  EXPECT_EQ(kinds_of(out.applied), (std::vector<FixKind>{FixKind::NormalizeCrlf, FixKind::StripEmbeddedCr}));
  EXPECT_EQ(out.fixed, crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"", "\"UNIT\",\"\",\"\"",
                                   "\"TYPE\",\"ID\",\"X\"", "\"DATA\",\"1\",\"a b c\""}));
  AutoFixRequest endings_only;
  endings_only.only = std::vector<std::string>{"2a"};
  // With only 2a allowed, the record endings become CR LF and the LFs inside the cell stay as they
  // are.
  EXPECT_EQ(autofix({text, {}, endings_only}).fixed,
            crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_V\"", "\"UNIT\",\"\",\"\"",
                        "\"TYPE\",\"ID\",\"X\"", "\"DATA\",\"1\",\"a\nb\nc\""}));
}

TEST(AutoFix, ReformatThatLosesDigitsNeedsAsking) {
  const std::string text = crlf_lines({"\"GROUP\",\"ABCD\"", "\"HEADING\",\"ABCD_ID\",\"ABCD_A\",\"ABCD_B\"",
                                       "\"UNIT\",\"\",\"\",\"\"", "\"TYPE\",\"ID\",\"2SF\",\"2DP\"",
                                       "\"DATA\",\"1\",\"155.1\",\"1.5\""});
  const auto held = autofix({text});
  // The 2SF rewrite of 155.1 to 160 changes the value, so it waits for include_risky; the 2DP pad
  // of 1.5 to 1.50 keeps the value and is applied at once.
  EXPECT_EQ(held.risky_available, 1u);
  ASSERT_EQ(held.applied.size(), 1u);
  EXPECT_EQ(held.applied[0].edits[0].new_text, "1.50");
  EXPECT_NE(held.fixed.find("\"155.1\",\"1.50\""), std::string::npos);

  AutoFixRequest risky;
  risky.include_risky = true;
  const auto applied = autofix({text, {}, risky});
  EXPECT_EQ(applied.risky_available, 0u);
  // With risky fixes allowed both cells are rewritten, and Rule 8 no longer reports.
  EXPECT_NE(applied.fixed.find("\"160\",\"1.50\""), std::string::npos);
  EXPECT_FALSE(applied.findings.contains("AGS Format Rule 8"));
}

// ---- fix, then validate again -----------------------------------------------

// A small document every rule of this build finds clean; each round-trip
// case breaks it in one way.
const std::string kValid = crlf_lines({
    "\"GROUP\",\"PROJ\"",
    "\"HEADING\",\"PROJ_ID\",\"PROJ_NAME\"",
    "\"UNIT\",\"\",\"\"",
    "\"TYPE\",\"ID\",\"X\"",
    "\"DATA\",\"P1\",\"Site\"",
    "",
    "\"GROUP\",\"TRAN\"",
    "\"HEADING\",\"TRAN_ISNO\",\"TRAN_DATE\",\"TRAN_PROD\",\"TRAN_STAT\",\"TRAN_DESC\",\"TRAN_AGS\",\"TRAN_RECV\",\"TRAN_DLIM\",\"TRAN_RCON\",\"TRAN_REM\"",
    "\"UNIT\",\"\",\"yyyy-mm-dd\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
    "\"TYPE\",\"X\",\"DT\",\"X\",\"X\",\"X\",\"X\",\"X\",\"X\",\"X\",\"X\"",
    "\"DATA\",\"1\",\"2024-03-05\",\"Lab\",\"FINAL\",\"\",\"4.1.1\",\"Client\",\"|\",\"+\",\"\"",
    "",
    "\"GROUP\",\"UNIT\"",
    "\"HEADING\",\"UNIT_UNIT\",\"UNIT_DESC\"",
    "\"UNIT\",\"\",\"\"",
    "\"TYPE\",\"X\",\"X\"",
    "\"DATA\",\"m\",\"metres\"",
    "\"DATA\",\"yyyy-mm-dd\",\"date\"",
    "",
    "\"GROUP\",\"TYPE\"",
    "\"HEADING\",\"TYPE_TYPE\",\"TYPE_DESC\"",
    "\"UNIT\",\"\",\"\"",
    "\"TYPE\",\"X\",\"X\"",
    "\"DATA\",\"2DP\",\"Value; 2 decimal places\"",
    "\"DATA\",\"DT\",\"Date time\"",
    "\"DATA\",\"ID\",\"Unique identifier\"",
    "\"DATA\",\"PA\",\"Text listed in ABBR Group\"",
    "\"DATA\",\"X\",\"Text\"",
    "",
    "\"GROUP\",\"ABBR\"",
    "\"HEADING\",\"ABBR_HDNG\",\"ABBR_CODE\",\"ABBR_DESC\"",
    "\"UNIT\",\"\",\"\",\"\"",
    "\"TYPE\",\"X\",\"X\",\"X\"",
    "\"DATA\",\"SAMP_TYPE\",\"B\",\"Bulk disturbed sample\"",
    "\"DATA\",\"SAMP_TYPE\",\"D\",\"Small disturbed sample\"",
    "",
    "\"GROUP\",\"LOCA\"",
    "\"HEADING\",\"LOCA_ID\"",
    "\"UNIT\",\"\"",
    "\"TYPE\",\"ID\"",
    "\"DATA\",\"BH1\"",
    "",
    "\"GROUP\",\"SAMP\"",
    "\"HEADING\",\"LOCA_ID\",\"SAMP_TOP\",\"SAMP_REF\",\"SAMP_TYPE\",\"SAMP_ID\"",
    "\"UNIT\",\"\",\"m\",\"\",\"\",\"\"",
    "\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\"",
    "\"DATA\",\"BH1\",\"1.00\",\"1\",\"D\",\"S1\"",
    "\"DATA\",\"BH1\",\"2.00\",\"2\",\"B\",\"S2\"",
});

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // A pattern that is not found fails the test and leaves the text as it is, so a mistyped case
  // shows up instead of passing quietly.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct RoundTrip {
  const char* name;
  std::string source;
  std::string_view rule;  // the findings key the fix answers
  FixKind kind;
  // Extra request settings, such as a recode, that a case needs for its fix to run.
  AutoFixRequest request{};
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

AutoFixRequest with_recode(RecodeMap recode) {
  AutoFixRequest r;
  r.recode = std::move(recode);
  return r;
}

// The TRAN_AGS, TRAN_RECV, TRAN_DLIM and TRAN_RCON cells of kValid's TRAN row; the cases below
// blank one of them.
const std::string kTran = "\"4.1.1\",\"Client\",\"|\",\"+\"";

// kValid with SAMP_TOP declared `type` (and the TYPE group defining it),
// holding `first` and `second`.
std::string samp_top(std::string_view type, std::string_view first, std::string_view second) {
  const std::string t(type);
  // Changes SAMP_TOP's entry on the TYPE row, renames the TYPE group's 2DP row to the new code,
  // and puts first and second into the two SAMP rows.
  std::string s = replaced(kValid, "\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\"",
                           "\"TYPE\",\"ID\",\"" + t + "\",\"X\",\"PA\",\"ID\"");
  s = replaced(s, "\"DATA\",\"2DP\",\"Value; 2 decimal places\"", "\"DATA\",\"" + t + "\",\"Value\"");
  s = replaced(s, "\"BH1\",\"1.00\"", "\"BH1\",\"" + std::string(first) + "\"");
  return replaced(s, "\"BH1\",\"2.00\"", "\"BH1\",\"" + std::string(second) + "\"");
}

std::vector<RoundTrip> round_trips() {
  using K = FixKind;
  // Each case breaks kValid in one way. duplicate_heading appends the DICT-declared group with its
  // repeated heading, and recode swaps a declared code for one that only the recode request maps
  // back.
  return {
      {"line_endings", lf_only(kValid), "AGS Format Rule 2a", K::NormalizeCrlf},
      {"byte_order_mark", "\xEF\xBB\xBF" + kValid, "AGS Format Rule 1", K::StripBom},
      {"non_ascii", replaced(kValid, "\"Site\"", "\"Site \u2018A\u2019\""), "AGS Format Rule 1",
       K::NormalizeTypography},
      {"embedded_break", replaced(kValid, "\"Site\"", "\"Si\nte\""), "AGS Format Rule 6", K::StripEmbeddedCr},
      {"embedded_breaks", replaced(kValid, "\"Site\"", "\"two\r\nlines\r\nhere\""), "AGS Format Rule 6",
       K::StripEmbeddedCr},
      {"duplicate_heading", kValid + "\r\n" + kDuplicateHeading, "AGS Format Rule 7", K::RenameDuplicateHeading},
      {"record_link_delimiter", replaced(kValid, kTran, "\"4.1.1\",\"Client\",\"\",\"+\""), "AGS Format Rule 11a",
       K::InsertTranDlim},
      {"record_link_concatenator", replaced(kValid, kTran, "\"4.1.1\",\"Client\",\"|\",\"\""),
       "AGS Format Rule 11b", K::InsertTranRcon},
      {"decimal_places", replaced(kValid, "\"1.00\"", "\"1.5\""), "AGS Format Rule 8", K::ReformatNumeric},
      // Every numeric TYPE family, value-keeping and value-changing rewrites
      // alike.
      {"decimal_places_rounded", samp_top("2DP", "2.675", "+2E0"), "AGS Format Rule 8", K::ReformatNumeric},
      {"no_decimal_places", samp_top("0DP", "7.0", "2.5"), "AGS Format Rule 8", K::ReformatNumeric},
      {"significant_figures", samp_top("2SF", "155.1", "2.00"), "AGS Format Rule 8", K::ReformatNumeric},
      {"scientific", samp_top("2SCI", "30.45e1", "1500"), "AGS Format Rule 8", K::ReformatNumeric},
      {"scientific_without_decimals", samp_top("0SCI", "2000", "-2500"), "AGS Format Rule 8", K::ReformatNumeric},
      {"date", replaced(kValid, "\"2024-03-05\"", "\"05/03/2024\""), "AGS Format Rule 8", K::CanonicalizeDatetime},
      {"short_row", replaced(kValid, "\"DATA\",\"BH1\",\"2.00\",\"2\",\"B\",\"S2\"", "\"DATA\",\"BH1\",\"2.00\",\"2\""),
       "AGS Format Rule 4", K::PadShortRow},
      {"unquoted_row", replaced(kValid, "\"DATA\",\"BH1\"\r", "DATA,BH1\r"), "AGS Format Rule 5", K::QuoteUnquotedRow},
      {"padded_abbreviation", replaced(kValid, "\"1\",\"D\"", "\"1\",\" D\""), "AGS Format Rule 16",
       K::TrimAbbreviation},
      {"recode", replaced(kValid, "\"1\",\"D\"", "\"1\",\"BX\""), "AGS Format Rule 16", K::RecodeAbbreviation,
       with_recode({{"SAMP_TYPE", {{"BX", "B"}}}})},
  };
}

class FixRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FixRoundTrip, FixedDocumentNoLongerBreaksTheRule) {
  const RoundTrip& r = GetParam();
  AutoFixRequest look = r.request;
  // A first look with no rule allowed, to learn whether this build reports the rule at all.
  look.only = std::vector<std::string>{};
  const AutoFixOutcome before = autofix({r.source, {}, look});
  // A rule this build does not report is skipped, not failed.
  if (!before.findings.contains(r.rule)) GTEST_SKIP() << "the rules of this build do not report " << r.rule;

  AutoFixRequest fix = r.request;
  // The fix run allows risky fixes, so renames and value-changing reformats are tested too.
  fix.include_risky = true;
  const AutoFixOutcome after = autofix({r.source, {}, fix});
  const std::vector<FixKind> applied = kinds_of(after.applied);
  EXPECT_NE(std::find(applied.begin(), applied.end(), r.kind), applied.end());
  // When the rule still reports, the fixed text is printed to show what was written.
  EXPECT_FALSE(after.findings.contains(r.rule)) << after.fixed;
  EXPECT_TRUE(after.not_applied.empty());
}

// Test names come from the case names, which are unique and hold only letters and underscores, as
// gtest requires.
INSTANTIATE_TEST_SUITE_P(EveryFixableRule, FixRoundTrip, ::testing::ValuesIn(round_trips()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace borelith
