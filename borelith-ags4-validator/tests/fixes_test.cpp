// The fix ledger (kinds, labels, rule ids), the ASCII transliteration and
// the fixed-text renderer.
#include <borelith/validator/fixes.h>

#include "fixes/fixes_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

using namespace detail;

// Each fix kind's snake_case name and the AGS rule it cites are checked together, so a new kind
// needs a row here as well as its entries in the name and rule lookups.
TEST(FixLedger, KindNamesAndRuleKeys) {
  struct Row {
    FixKind kind;
    std::string_view name, rule;
  };
  const Row rows[] = {
      {FixKind::NormalizeCrlf, "normalize_crlf", "AGS Format Rule 2a"},
      {FixKind::StripBom, "strip_bom", "AGS Format Rule 1"},
      {FixKind::StripEmbeddedCr, "strip_embedded_cr", "AGS Format Rule 6"},
      {FixKind::RenameDuplicateHeading, "rename_duplicate_heading", "AGS Format Rule 7"},
      {FixKind::InsertTranDlim, "insert_tran_dlim", "AGS Format Rule 11a"},
      {FixKind::InsertTranRcon, "insert_tran_rcon", "AGS Format Rule 11b"},
      {FixKind::ReformatNumeric, "reformat_numeric", "AGS Format Rule 8"},
      {FixKind::CanonicalizeDatetime, "canonicalize_datetime", "AGS Format Rule 8"},
      {FixKind::NormalizeTypography, "normalize_typography", "AGS Format Rule 1"},
      {FixKind::PadShortRow, "pad_short_row", "AGS Format Rule 4"},
      {FixKind::QuoteUnquotedRow, "quote_unquoted_row", "AGS Format Rule 5"},
      {FixKind::TrimAbbreviation, "trim_abbreviation", "AGS Format Rule 16"},
      {FixKind::RecodeAbbreviation, "recode_abbreviation", "AGS Format Rule 16"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fix_kind_name(r.kind), r.name);
    EXPECT_EQ(fix_kind_rule(r.kind), r.rule);
    // make_fix takes the rule text from the kind alone; a label of "x", no line and no edits leave
    // the rule unchanged.
    EXPECT_EQ(make_fix(r.kind, "x", std::nullopt, false, {}).rule, r.rule);
  }
}

// Labels are compared whole, so any change of wording, spacing or plural form breaks this test.
// The number formatters choose "field"/"fields", "cell"/"cells" and "character"/"characters" from
// the count: 1 gives the singular, 2 or 3 the plural.
TEST(FixLedger, LabelsAreExact) {
  const std::pair<std::string, std::string_view> rows[] = {
      {std::string(kLabelNormalizeCrlf), "Normalise all line endings to CRLF (Rule 2a)"},
      {std::string(kLabelStripBom), "Strip the UTF-8 byte-order mark (Rule 1)"},
      {label_strip_embedded_cr(12, false), "Delete embedded CR/LF on line 12 (Rule 6)"},
      {label_strip_embedded_cr(12, true), "Replace embedded CR/LF on line 12 with a space (Rule 6)"},
      {label_rename_duplicate_heading("ID", "ID_2"),
       "Rename duplicate heading ID\u2192ID_2 (may surface a Rule 9 unknown-heading finding)"},
      {std::string(kLabelInsertTranDlim), "Insert the default record-link delimiter \"|\" into TRAN_DLIM (Rule 11a)"},
      {std::string(kLabelInsertTranRcon),
       "Insert the default record-link concatenator \"+\" into TRAN_RCON (Rule 11b)"},
      {label_reformat_numeric(" 1.5", "1.50", "2DP"), "Reformat  1.5 \u2192 1.50 to match TYPE 2DP (Rule 8)"},
      {label_canonicalize_datetime("05/03/2024", "2024-03-05"),
       "Canonicalise datetime 05/03/2024 \u2192 2024-03-05 (ISO 8601, Rule 8)"},
      {label_normalize_typography(1, 3), "Replace 1 non-ASCII character with ASCII on line 3 (Rule 1)"},
      {label_normalize_typography(2, 3), "Replace 2 non-ASCII characters with ASCII on line 3 (Rule 1)"},
      {label_pad_short_row(7, 1, 2), "Pad DATA row on line 7 with 1 empty field to match the 2-column HEADING (Rule 4)"},
      {label_pad_short_row(7, 2, 3),
       "Pad DATA row on line 7 with 2 empty fields to match the 3-column HEADING (Rule 4)"},
      {label_quote_unquoted_row(1, 9), "Enclose the 1 field of the DATA row on line 9 in double quotes (Rule 5)"},
      {label_quote_unquoted_row(3, 4), "Enclose the 3 fields of the DATA row on line 4 in double quotes (Rule 5)"},
      {label_trim_abbreviation(" D", "D", "SAMP_TYPE", 1),
       "Trim the whitespace around abbreviation  D \u2192 D under SAMP_TYPE (1 cell, Rule 16)"},
      {label_trim_abbreviation(" D", "D", "SAMP_TYPE", 2),
       "Trim the whitespace around abbreviation  D \u2192 D under SAMP_TYPE (2 cells, Rule 16)"},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
  // The byte lengths pin the two constant labels: the DLIM label has 70 bytes, and "concatenator"
  // is three letters longer than "delimiter", giving 73 for RCON. Each escaped quote counts as one
  // byte.
  EXPECT_EQ(kLabelInsertTranDlim.size(), 70u);
  EXPECT_EQ(kLabelInsertTranRcon.size(), 73u);
}

// The fourth make_fix argument sets the risk: false gives "safe" and true gives "risky". rule_id
// returns the part of the rule text after its prefix, such as "11a" or "2a".
TEST(FixLedger, RuleIdAndRisk) {
  FixRecord r = make_fix(FixKind::InsertTranDlim, "x", 3, false, {});
  EXPECT_EQ(rule_id(r), "11a");
  EXPECT_EQ(risk_text(r), "safe");
  r = make_fix(FixKind::NormalizeCrlf, "x", std::nullopt, true, {});
  EXPECT_EQ(rule_id(r), "2a");
  EXPECT_EQ(risk_text(r), "risky");
  // A doubled prefix still yields "16". A leading space stops the prefix from being recognised, so
  // rule_id returns the text unchanged.
  r.rule = "AGS Format Rule AGS Format Rule 16";
  EXPECT_EQ(rule_id(r), "16");
  r.rule = " AGS Format Rule 16";
  EXPECT_EQ(rule_id(r), " AGS Format Rule 16");
}

// ---- transliteration ------------------------------------------------------

TEST(Transliteration, TableRows) {
  // The replacements of the anyascii data: the em dash gives a single "-",
  // an emoji its short code.
  const std::pair<char32_t, std::string_view> rows[] = {
      {0x00B0, "deg"}, {0x00B5, "u"},     {0x00BD, "1/2"}, {0x00B2, "2"},  {0x00DF, "ss"},
      {0x00E9, "e"},   {0x2013, "-"},     {0x2014, "-"},   {0x2018, "'"},  {0x2019, "'"},
      {0x201C, "\""},  {0x201D, "\""},    {0x2026, "..."}, {0x2264, "<="}, {0x1F600, ":grinning:"},
      {0x0080, ""},    {0x00A0, " "},     {0x4E2D, "Zhong"}, {0xAC00, "Ga"},
      // Beyond the table, and a historic script the data is cut to leave out.
      {0xF0000, "?"},  {0x222DE, "?"},    {0x13000, "?"},
  };
  // On failure the code point is printed in hex, because the table rows are keyed by code point.
  for (const auto& [c, want] : rows) EXPECT_EQ(ascii_replacement(c), want) << std::hex << static_cast<unsigned>(c);
  // This entry bounds the table: the next code point, 0x222DE above, falls back to "?".
  EXPECT_EQ(ascii_replacement(0x222DD), "Kai");  // the last entry of the table
}

// Collects every edit the cursor yields for one line, stopping when transliterate_to_ascii returns
// an empty optional. The line number n is 5 unless given, and it is stamped on each edit.
std::vector<FixEdit> transliterate(std::string_view line, std::uint32_t n = 5) {
  TransliterationCursor cursor{line, n};
  std::vector<FixEdit> out;
  while (auto e = transliterate_to_ascii(cursor)) out.push_back(std::move(*e));
  return out;
}

TEST(Transliteration, LineWalk) {
  EXPECT_TRUE(transliterate("\"DATA\",\"plain\"").empty());
  const auto edits = transliterate("\u00e9\u20aca\u2019b");
  ASSERT_EQ(edits.size(), 3u);
  // Offsets count code points, not UTF-8 bytes. In the input, é is at 0, € at 1, a at 2 and ’ at
  // 3, so the edits span 0–1, 1–2 and 3–4 even though é and € take several bytes each.
  EXPECT_EQ(edits[0], (FixEdit{5, 0, 1, "\u00e9", "e"}));
  EXPECT_EQ(edits[1], (FixEdit{5, 1, 2, "\u20ac", "EUR"}));
  EXPECT_EQ(edits[2], (FixEdit{5, 3, 4, "\u2019", "'"}));
  // A replacement holding a double quote comes out doubled.
  EXPECT_EQ(transliterate("\u201c")[0].new_text, "\"\"");
  // A character whose entry is empty is deleted.
  EXPECT_EQ(transliterate("a\u0080")[0], (FixEdit{5, 1, 2, "\u0080", ""}));
}

// ---- fixed text -----------------------------------------------------------

FixRecord with_edits(FixKind kind, std::vector<FixEdit> edits) {
  // The record's line is taken from the first edit, so every edit passed in must be on the same
  // line; an empty edit list gives no line.
  return make_fix(kind, "x", edits.empty() ? std::nullopt : std::optional(edits[0].line), false, std::move(edits));
}

// Without a NormalizeCrlf fix, mixed line endings pass through unchanged. With it, the text is
// split into records, and each record ends in CRLF, even when the text is empty. Trailing blank
// records are dropped, while leading and inner ones, and whitespace-only ones, are kept.
TEST(FixedText, Cases) {
  const FixRecord crlf = make_fix(FixKind::NormalizeCrlf, "x", std::nullopt, false, {});
  const FixRecord bom = make_fix(FixKind::StripBom, "x", std::nullopt, false, {});
  struct Row {
    const char* what;
    std::string text;
    bool had_bom;
    std::vector<FixRecord> fixes;
    std::string want;
  };
  const Row rows[] = {
      {"nothing to do", "a\r\nb\nc\rd", false, {}, "a\r\nb\nc\rd"},
      {"mark put back", "a\r\n", true, {}, "\xEF\xBB\xBF" "a\r\n"},
      {"mark stripped", "a\r\n", true, {bom}, "a\r\n"},
      {"line endings", "a\nb\rc\r\n\r\n", false, {crlf}, "a\r\nb\r\nc\r\n"},
      {"empty text", "", false, {crlf}, "\r\n"},
      {"blank records kept between, dropped at the end", "\r\na\n\n \nb\n\r\n\n", false, {crlf},
       "\r\na\r\n\r\n \r\nb\r\n"},
      // Breaks inside a quoted cell are the record's own; the embedded-break
      // repair removes them, the line-ending repair leaves them.
      {"breaks inside quotes kept", "\"DATA\",\"a\nb\rc\"\n\"DATA\",\"d\"", false, {crlf},
       "\"DATA\",\"a\nb\rc\"\r\n\"DATA\",\"d\"\r\n"},
      {"breaks inside quotes removed", "\"DATA\",\"a\nb\nc\"\n", false,
       {crlf, with_edits(FixKind::StripEmbeddedCr, {{1, 9, 10, "\n", ""}, {1, 11, 12, "\n", ""}})},
       "\"DATA\",\"abc\"\r\n"},
      {"a record emptied by its edits is a blank record", "a\nb\n", false,
       {crlf, with_edits(FixKind::ReformatNumeric, {{2, 0, 1, "b", ""}})}, "a\r\n"},
      {"two edits on a record",
       "\"DATA\",\"x\",\"y\"\r\n",
       false,
       {with_edits(FixKind::ReformatNumeric, {{1, 8, 9, "x", "X1"}}),
        with_edits(FixKind::ReformatNumeric, {{1, 12, 13, "y", "Y2"}})},
       "\"DATA\",\"X1\",\"Y2\"\r\n"},
      {"two insertions at one place",
       "ab\r\n",
       false,
       {with_edits(FixKind::PadShortRow, {{1, 2, 2, "", "1"}}), with_edits(FixKind::PadShortRow, {{1, 2, 2, "", "2"}})},
       "ab21\r\n"},
      {"identical edits apply once",
       "a\u2019b\r\n",
       false,
       {with_edits(FixKind::NormalizeTypography, {{1, 1, 2, "\u2019", "'"}}),
        with_edits(FixKind::NormalizeTypography, {{1, 1, 2, "\u2019", "'"}})},
       "a'b\r\n"},
      {"stale old text skipped", "abc\r\n", false, {with_edits(FixKind::ReformatNumeric, {{1, 0, 1, "z", "Z"}})},
       "abc\r\n"},
      {"edit past the end skipped", "abc", false, {with_edits(FixKind::PadShortRow, {{1, 4, 4, "", "!"}})}, "abc"},
      {"whole record deleted",
       "a\r\nb\r\nc",
       false,
       {with_edits(FixKind::RecodeAbbreviation, {{2, 0, 1, "b", ""}})},
       "a\r\nc"},
      {"deletion of a changed record kept",
       "a\r\nbb\r\n",
       false,
       {with_edits(FixKind::RecodeAbbreviation, {{2, 0, 1, "b", ""}})},
       "a\r\nbb\r\n"},
      {"line numbers count breaks inside quotes",
       "\"DATA\",\"a\nb\"\r\nxy\r\n",
       false,
       {with_edits(FixKind::ReformatNumeric, {{3, 0, 1, "x", "Z"}})},
       "\"DATA\",\"a\nb\"\r\nZy\r\n"},
  };
  for (const Row& r : rows) {
    // The row's description is streamed so a failure names the case.
    EXPECT_EQ(fix_text(r.text, r.had_bom, r.fixes).text, r.want) << r.what;
  }
}

// took_effect holds one flag per fix, in the order given. A fix is true when at least one of its
// edits was applied, or, for NormalizeCrlf, when it ran.
TEST(FixedText, ReportsWhichFixesTookEffect) {
  const std::vector<FixRecord> fixes = {
      make_fix(FixKind::NormalizeCrlf, "x", std::nullopt, false, {}),
      with_edits(FixKind::NormalizeTypography, {{1, 1, 2, "\u2019", "'"}}),
      with_edits(FixKind::NormalizeTypography, {{1, 1, 2, "\u2019", "'"}}),
      with_edits(FixKind::ReformatNumeric, {{1, 0, 1, "z", "Z"}, {1, 2, 3, "b", "B"}}),
      with_edits(FixKind::RecodeAbbreviation, {{9, 0, 1, "q", ""}}),
  };
  const FixedText out = fix_text("a\u2019b\n", false, fixes);
  EXPECT_EQ(out.text, "a'B\r\n");
  // The duplicate typography fix is false because the first one already made its edit.
  // ReformatNumeric is true from its "b"→"B" edit alone, since its "z" edit is stale. The line-9
  // recode is false because the text has only one record.
  EXPECT_EQ(out.took_effect, (std::vector<bool>{true, true, false, true, false}));
}

}  // namespace
}  // namespace borelith
