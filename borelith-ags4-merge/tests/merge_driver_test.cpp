/*
 * Tests merge_documents, which combines parsed AGS4 documents into one merged text and reports
 * warnings and revisions, or fails with a MergeError. Each test builds small documents from
 * GroupText values (code, headings, units, types, rows) through document(). It runs them through
 * the local merge wrapper with MergeOptions such as stamp, edition, recode and on_missing_tran. It
 * then checks the output by reparsing the merged text with parse_text and by comparing warning
 * kinds, groups, headings and messages. The cases cover TRAN date order, group order, the stamped
 * TRAN row, missing-TRAN modes, revision reminders, recoding and letter-case notes, the autofix
 * and validity warnings, and mode parsing.
 */
#include <borelith/merge/merge.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "merge_test_support.h"

namespace borelith {
namespace {

// A minimal PROJ group with one ID-typed PROJ_ID heading and the single row P1, so an input has a
// project without other content.
GroupText proj() { return {"PROJ", {"PROJ_ID"}, {""}, {"ID"}, {{"P1"}}}; }

// One-row TRAN group whose TRAN_DATE is typed DT. Its TRAN_DLIM "|" and TRAN_RCON "+" sit at cell
// indexes 6 and 7, which the concatenator test overwrites.
GroupText tran(std::string_view isno, std::string_view date) {
  return {"TRAN",
          {"TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_AGS", "TRAN_RECV", "TRAN_DLIM", "TRAN_RCON"},
          {"", "yyyy-mm-dd", "", "", "", "", "", ""},
          {"X", "DT", "X", "X", "X", "X", "X", "X"},
          {{isno, date, "Driller", "Final", "4.1.1", "Engineer", "|", "+"}}};
}

// LOCA with LOCA_GL typed 2DP. A level such as "1.5" is one the merged document's autofix
// reformats to "1.50", as the autofix test shows.
GroupText loca(std::vector<std::vector<std::string_view>> rows) {
  return {"LOCA", {"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, std::move(rows)};
}

// The small documents here carry no UNIT or TYPE group, so the merged
// document fails Rules 15 and 17 and the last warning says so: the tests
// look past it, and the warning has tests of its own.
Expected<MergeOutcome, MergeError> merge(std::vector<ParsedFile> inputs, const MergeOptions& options = {}) {
  auto out = merge_documents(std::move(inputs), options);
  // Only a trailing MergedInvalid warning is dropped. Failed merges and the order of the other
  // warnings pass through unchanged.
  if (out && !out->warnings.empty() && out->warnings.back().kind == MergeWarningKind::MergedInvalid) {
    out->warnings.pop_back();
  }
  return out;
}

// Turns each warning kind into its text name, such as "tran_not_stamped", so whole warning lists
// compare as strings.
std::vector<std::string> kinds(const std::vector<MergeWarning>& warnings) {
  std::vector<std::string> out;
  for (const MergeWarning& w : warnings) out.emplace_back(merge_warning_kind_text(w.kind));
  return out;
}

// A stamp with ISNO 7, dated 2024-05-01, producer Merger, recipient Client and status Final. The
// two nullopt fields are the description and remarks, which one test sets.
TranStamp stamp() { return TranStamp{"7", "2024-05-01", "Merger", "Client", "Final", std::nullopt, std::nullopt}; }

// The cells of the merged document's group, row by row.
std::vector<std::vector<std::string>> data_of(const std::string& merged, std::string_view code) {
  // Reparses the emitted text, so the checks see what a reader of the file would see.
  const ParsedFile doc = parse_text(merged);
  const ParsedGroup* g = doc.group(code);
  std::vector<std::vector<std::string>> out;
  // An absent group gives an empty result. A group with one data row gives size 2, because the
  // headings come first.
  if (g == nullptr) return out;
  out.push_back(g->headings);
  // Each row is widened or read to the heading count, so every row lines up with the headings row.
  for (const ParsedRow& row : g->rows) out.push_back(row_texts(*g, row, static_cast<std::uint32_t>(g->headings.size())));
  return out;
}

// A warning fires only when a later input's date is earlier than the latest readable date seen so
// far. In case two, file[2]'s 2024-02-01 is compared with file[0]'s 2024-03-01, not with
// file[1]'s. Cases three and four show the comparison works by day: 23:00 and 01:00 on the same
// day are silent, and file[0]'s date is quoted as 2024-02-01 without its time.
TEST(MergeDriver, DeliveryDatesAgainstTheLatestSoFar) {
  struct Case {
    std::vector<std::string_view> dates;  // "-": no TRAN
    std::vector<std::string> messages;
  } cases[] = {
      {{"2024-02-01", "2024-01-05"},
       {"file[1] is later in argument order but its TRAN_DATE (2024-01-05) predates file[0]'s (2024-02-01); argument "
        "order still wins"}},
      {{"2024-03-01", "2024-01-01", "2024-02-01"},
       {"file[1] is later in argument order but its TRAN_DATE (2024-01-01) predates file[0]'s (2024-03-01); argument "
        "order still wins",
        "file[2] is later in argument order but its TRAN_DATE (2024-02-01) predates file[0]'s (2024-03-01); argument "
        "order still wins"}},
      {{"2024-01-01T23:00", "2024-01-01T01:00"}, {}},
      {{"2024-02-01T10:30", "2024-01-31T08:00"},
       {"file[1] is later in argument order but its TRAN_DATE (2024-01-31T08:00) predates file[0]'s (2024-02-01); "
        "argument order still wins"}},
      // Without a readable date an input is passed over and never the reference.
      {{"", "-", "not a date", "2024-01-01", "2023-12-31"},
       {"file[4] is later in argument order but its TRAN_DATE (2023-12-31) predates file[3]'s (2024-01-01); argument "
        "order still wins"}},
  };
  for (const Case& c : cases) {
    std::vector<ParsedFile> inputs;
    // Input i gets TRAN_ISNO i+1, so the ISNOs are distinct and no two inputs share a delivery.
    for (std::size_t i = 0; i < c.dates.size(); ++i) {
      const std::string isno = std::to_string(i + 1);
      // "-" stands for an input with only a PROJ group, so it has no TRAN at all.
      if (c.dates[i] == "-") {
        inputs.push_back(document({proj()}));
      } else {
        inputs.push_back(document({proj(), tran(isno, c.dates[i])}));
      }
    }
    MergeOptions options;
    // With a stamp there is no tran_not_stamped warning, so every warning left must be a recency
    // contradiction.
    options.stamp = stamp();
    auto out = merge(std::move(inputs), options);
    ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
    std::vector<std::string> messages;
    for (const MergeWarning& w : out->warnings) {
      EXPECT_EQ(w.kind, MergeWarningKind::RecencyContradiction);
      EXPECT_EQ(w.group, "TRAN");
      EXPECT_EQ(w.heading, "TRAN_DATE");
      messages.push_back(w.message);
    }
    // Streams the first date so a failing case can be identified.
    EXPECT_EQ(messages, c.messages) << c.dates.front();
  }
}

// PROJ, TRAN and ABBR lead, then the other groups follow with LOCA, ZZZZ and abcd in that order,
// whatever order the inputs list them in. No stamp is given, hence the single tran_not_stamped
// warning.
TEST(MergeDriver, GroupsInTheirFixedOrder) {
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({loca({{"BH1", "1.00"}}), {"abcd", {"abcd_X"}, {""}, {"X"}, {{"1"}}}}));
  inputs.push_back(document({{"ZZZZ", {"ZZZZ_X"}, {""}, {"X"}, {{"1"}}},
                             {"ABBR", {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"}, {"", "", ""}, {"X", "X", "X"}, {}},
                             tran("1", "2024-01-01"),
                             proj()}));
  auto out = merge(std::move(inputs));
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  EXPECT_EQ(parse_text(out->merged).group_order,
            (std::vector<std::string>{"PROJ", "TRAN", "ABBR", "LOCA", "ZZZZ", "abcd"}));
  EXPECT_EQ(kinds(out->warnings), (std::vector<std::string>{"tran_not_stamped"}));
}

// Three inputs: a TRAN with a date, no TRAN, and a TRAN without TRAN_DATE. TRAN_REM counts only
// the two inputs holding TRAN, shows B's missing date as "()", and appends the remarks. Edition
// V4_2 sets TRAN_AGS to "4.2".
TEST(MergeDriver, StampedTranNamesTheDeliveries) {
  const GroupText no_date = {"TRAN", {"TRAN_ISNO"}, {""}, {"X"}, {{"B"}}};
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({proj(), tran("A", "2024-01-01")}));
  inputs.push_back(document({loca({{"BH1", "1.00"}})}));
  inputs.push_back(document({no_date}));
  MergeOptions options;
  options.stamp = stamp();
  options.stamp->description = "All of it";
  options.stamp->remarks = "checked";
  options.edition = DictVersion::V4_2;
  auto out = merge(std::move(inputs), options);
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  // Ten headings; the emitter puts them in the dictionary's order.
  const auto rows = data_of(out->merged, "TRAN");
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> row;
  // Keying cells by heading makes the check independent of column order.
  for (std::size_t i = 0; i < rows[0].size(); ++i) row[rows[0][i]] = rows[1][i];
  EXPECT_EQ(row, (std::map<std::string, std::string>{
                     {"TRAN_ISNO", "7"},
                     {"TRAN_DATE", "2024-05-01"},
                     {"TRAN_PROD", "Merger"},
                     {"TRAN_STAT", "Final"},
                     {"TRAN_AGS", "4.2"},
                     {"TRAN_RECV", "Client"},
                     {"TRAN_DLIM", "|"},
                     {"TRAN_RCON", "+"},
                     {"TRAN_REM", "Merged from 2 deliveries: ISNO=A (2024-01-01); ISNO=B (); checked"},
                     {"TRAN_DESC", "All of it"},
                 }));
  // No warnings: the stamp suppresses tran_not_stamped, and B's missing date leaves nothing to
  // contradict.
  EXPECT_TRUE(out->warnings.empty());
}

// A stamp alone creates TRAN, placed after PROJ, even when no input holds one. With no description
// there are 9 headings rather than 10. Index 4 holds the default edition 4.1.1, and index 8 holds
// TRAN_REM naming 0 deliveries.
TEST(MergeDriver, StampedTranWithoutInputTran) {
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({loca({{"BH1", "1.00"}}), proj()}));
  inputs.push_back(document({loca({{"BH2", "2.00"}})}));
  MergeOptions options;
  options.stamp = stamp();
  auto out = merge(std::move(inputs), options);
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  EXPECT_EQ(parse_text(out->merged).group_order, (std::vector<std::string>{"PROJ", "TRAN", "LOCA"}));
  const auto rows = data_of(out->merged, "TRAN");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 9u);
  EXPECT_EQ(rows[1][4], "4.1.1");
  EXPECT_EQ(rows[1][8], "Merged from 0 deliveries: ");
}

// Concatenated cells keep their meaning only under the characters they were
// written with: inputs that agree keep theirs in the stamped TRAN.
TEST(MergeDriver, StampedTranKeepsAConcatenatorAllInputsShare) {
  // Builds a TRAN input whose TRAN_DLIM and TRAN_RCON cells (indexes 6 and 7) are replaced.
  const auto with = [](std::string_view dlim, std::string_view rcon) {
    GroupText t = tran("1", "2024-01-01");
    t.rows[0][6] = dlim;
    t.rows[0][7] = rcon;
    return document({proj(), t});
  };
  struct Case {
    // Per heading, a value shared by every TRAN-holding input is kept. A disagreement gives "|"
    // for TRAN_DLIM or "+" for TRAN_RCON, and case three shows an empty cell counts as
    // disagreeing.
    std::string_view dlim_a, rcon_a, dlim_b, rcon_b, dlim, rcon;
  } cases[] = {
      {";", "&", ";", "&", ";", "&"},
      {";", "&", ";", "+", ";", "+"},
      {";", "&", "", "&", "|", "&"},
  };
  for (const Case& c : cases) {
    std::vector<ParsedFile> inputs;
    inputs.push_back(with(c.dlim_a, c.rcon_a));
    inputs.push_back(document({loca({{"BH1", "1.00"}})}));  // no TRAN: no say
    inputs.push_back(with(c.dlim_b, c.rcon_b));
    MergeOptions options;
    options.stamp = stamp();
    auto out = merge(std::move(inputs), options);
    ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
    const auto rows = data_of(out->merged, "TRAN");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][6], c.dlim);
    EXPECT_EQ(rows[1][7], c.rcon);
  }
}

TEST(MergeDriver, TranWithoutAStamp) {
  // Each merge call consumes its vector, so the lambda builds fresh inputs per call.
  const auto inputs = [] {
    std::vector<ParsedFile> v;
    v.push_back(document({proj(), tran("1", "2024-01-01")}));
    v.push_back(document({proj(), tran("2", "2024-01-02")}));
    return v;
  };
  MergeOptions refuse;
  // Error mode refuses inputs that hold TRAN when no stamp is given.
  refuse.on_missing_tran = MissingTranMode::Error;
  auto refused = merge(inputs(), refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), MergeError::missing_tran());

  // Reconciled: one row per distinct TRAN_ISNO, and a warning.
  auto reconciled = merge(inputs());
  ASSERT_TRUE(reconciled.has_value());
  EXPECT_EQ(kinds(reconciled->warnings), (std::vector<std::string>{"tran_not_stamped"}));
  // Reconciled output keeps both distinct ISNOs: a headings row plus two data rows.
  EXPECT_EQ(data_of(reconciled->merged, "TRAN").size(), 3u);

  // Nothing to refuse when no input holds TRAN.
  std::vector<ParsedFile> bare;
  bare.push_back(document({proj()}));
  bare.push_back(document({loca({{"BH1", "1.00"}})}));
  // Error mode succeeds here, and the merged output has no TRAN group at all.
  auto none = merge(std::move(bare), refuse);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->warnings.empty());
  EXPECT_EQ(parse_text(none->merged).group("TRAN"), nullptr);
}

// The LOCA levels of BH1 and BH2 change in input 1, and PROJ_NAME changes in input 2. Three
// revisions result, the first for the PROJ row keyed P1.
TEST(MergeDriver, RevisedGroupsRemindOfTheirChildren) {
  const GroupText samp = {"SAMP", {"LOCA_ID", "SAMP_TOP"}, {"", "m"}, {"ID", "2DP"}, {{"BH1", "1.00"}}};
  const auto named = [](std::string_view name) {
    return GroupText{"PROJ", {"PROJ_ID", "PROJ_NAME"}, {"", ""}, {"ID", "X"}, {{"P1", name}}};
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({named("old"), loca({{"BH1", "1.00"}, {"BH2", "2.00"}}), samp}));
  inputs.push_back(document({named("old"), loca({{"BH1", "1.50"}, {"BH2", "2.50"}})}));
  inputs.push_back(document({named("renamed")}));
  auto out = merge(std::move(inputs));
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  ASSERT_EQ(out->revisions.size(), 3u);
  EXPECT_EQ(out->revisions[0], (Revision{"PROJ", {"P1"}, {"PROJ_NAME"}, 2}));
  // One warning per revised group, in code order, naming the children that
  // occur in some input.
  ASSERT_EQ(kinds(out->warnings),
            (std::vector<std::string>{"parent_revised_check_children", "parent_revised_check_children"}));
  // Warnings follow group code order, so LOCA precedes PROJ. LOCA names SAMP because SAMP occurs
  // in input 0.
  EXPECT_EQ(out->warnings[0].group, "LOCA");
  EXPECT_EQ(out->warnings[0].message,
            "LOCA was revised; verify child group(s) [\"SAMP\"] are still consistent (merge performs no cross-group "
            "consistency check)");
  EXPECT_EQ(out->warnings[1].group, "PROJ");
  EXPECT_TRUE(out->warnings[1].message.starts_with("PROJ was revised; verify child group(s) [\"LOCA\"] are"));
}

GroupText abbr(std::vector<std::vector<std::string_view>> rows) {
  return {"ABBR", {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"}, {"", "", ""}, {"X", "X", "X"}, std::move(rows)};
}

// LOCA_TYPE is typed PA, which is the only kind of heading recode accepts.
GroupText loca_type(std::vector<std::vector<std::string_view>> rows) {
  return {"LOCA", {"LOCA_ID", "LOCA_TYPE"}, {"", ""}, {"ID", "PA"}, std::move(rows)};
}

TEST(MergeDriver, RecodingRewritesCodesOrRefuses) {
  const auto inputs = [] {
    std::vector<ParsedFile> v;
    v.push_back(document({proj(), abbr({{"LOCA_TYPE", "CP", "Cable percussion"}}), loca_type({{"BH1", "CP"}})}));
    v.push_back(document({proj(), abbr({{"LOCA_TYPE", "RC", "Rotary cored"}}), loca_type({{"BH2", "RC"}})}));
    return v;
  };
  MergeOptions options;
  // Recode maps a heading to from→to code pairs. RC→TP rewrites BH2's code, and rows[2] is BH2's
  // row after the headings and BH1.
  options.recode = {{"LOCA_TYPE", {{"RC", "TP"}}}};
  auto out = merge(inputs(), options);
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  const auto rows = data_of(out->merged, "LOCA");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][1], "TP");

  // LOCA_REM is not a PA heading in any input, so the merge fails with a Recode error before
  // emitting anything.
  options.recode = {{"LOCA_REM", {{"RC", "TP"}}}};
  auto refused = merge(inputs(), options);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, MergeError::Kind::Recode);
  EXPECT_EQ(merge_error_to_string(refused.error()),
            "recode names LOCA_REM, which no input carries as a PA heading; only PA codes can be recoded");

  // A code with a line break cannot be written: the emitter refuses.
  options.recode = {{"LOCA_TYPE", {{"RC", "R\nC"}}}};
  auto unwritable = merge(inputs(), options);
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error().kind, MergeError::Kind::Emit);
  EXPECT_TRUE(merge_error_to_string(unwritable.error()).starts_with("emit failed: ags4 emit: cell contains an embedded CR/LF"));
}

// Every SAMP cell here belongs to the key, SAMP_TYPE included. Recoding U to B makes input 1's row
// key equal input 0's, and the merge is refused rather than joining the rows and losing one.
TEST(MergeDriver, ARewriteThatWouldJoinRowsIsRefused) {
  const GroupText samp = {"SAMP",
                          {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"},
                          {"", "m", "", "", ""},
                          {"ID", "2DP", "X", "PA", "ID"},
                          {{"BH1", "1.00", "1", "B", "S1"}}};
  GroupText samp2 = samp;
  samp2.rows = {{"BH1", "1.00", "1", "U", "S1"}};
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({proj(), abbr({{"SAMP_TYPE", "B", "Bulk"}}), samp}));
  inputs.push_back(document({proj(), abbr({{"SAMP_TYPE", "U", "Undisturbed"}}), samp2}));
  MergeOptions options;
  options.recode = {{"SAMP_TYPE", {{"U", "B"}}}};
  auto out = merge(std::move(inputs), options);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(merge_error_to_string(out.error()),
            "key collision in SAMP: the requested code rewrite gives the rows [\"BH1\", \"1.00\", \"1\", \"B\", "
            "\"S1\"] (input 0), [\"BH1\", \"1.00\", \"1\", \"U\", \"S1\"] (input 1) the same KEY [\"BH1\", \"1.00\", "
            "\"1\", \"B\", \"S1\"], and merging them would lose a row. Leave that heading's codes as written "
            "(on_code_case=keep, no recode for it), or correct the rows in the source files.");
}

// With no on_code_case option the codes stay as written. One abbr_code_case warning results, and
// its case note suggests the standard spelling CP.
TEST(MergeDriver, LetterCaseNotesBecomeWarnings) {
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({proj(), abbr({{"LOCA_TYPE", "cp", "Cable percussion"}}), loca_type({{"BH1", "cp"}})}));
  inputs.push_back(document({proj(), abbr({{"LOCA_TYPE", "CP", "Cable percussion"}}), loca_type({{"BH2", "CP"}})}));
  auto out = merge(std::move(inputs));
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  ASSERT_EQ(kinds(out->warnings), (std::vector<std::string>{"abbr_code_case"}));
  EXPECT_EQ(out->warnings[0].message,
            "ABBR codes under LOCA_TYPE differ only by letter case: cp (input 0), CP (input 1); kept as written; the "
            "standard spelling is CP, which on_code_case=standard would apply");
  ASSERT_TRUE(out->warnings[0].case_note.has_value());
  EXPECT_EQ(out->warnings[0].case_note->suggested, "CP");
}

// The line of the merged document that holds `text`.
std::uint32_t line_of(const std::string& merged, std::string_view text) {
  // Locates the first occurrence of text and counts the newlines before it, giving a 1-based line
  // number.
  const std::size_t at = merged.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  return static_cast<std::uint32_t>(std::count(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

// Whatever the autofix of the merged document rewrote is reported, one
// warning per kind of fix; a document that still fails a rule says so last.
TEST(MergeDriver, TheEmissionsFixesAndVerdictAreWarnings) {
  std::vector<ParsedFile> inputs;
  inputs.push_back(document({proj(), tran("1", "2024-01-01"), loca({{"BH1", "1.5"}, {"BH2", "2.5"}})}));
  inputs.push_back(document({proj(), tran("2", "2024-01-02"), loca({{"BH3", "3.00"}})}));
  // Calls merge_documents directly so the trailing merged_invalid warning is kept.
  auto out = merge_documents(std::move(inputs), {});
  ASSERT_TRUE(out.has_value()) << merge_error_to_string(out.error());
  ASSERT_EQ(kinds(out->warnings), (std::vector<std::string>{"tran_not_stamped", "autofix_applied", "merged_invalid"}));
  const MergeWarning& fixed = out->warnings[1];
  EXPECT_EQ(fixed.group, "LOCA");
  EXPECT_EQ(fixed.heading, "LOCA_GL");
  // LOCA_GL "1.5" and "2.5" both need 2DP reformatting. That makes one autofix_applied warning
  // reporting 2 fixes, with the first located on BH1's line.
  EXPECT_EQ(fixed.message, "the merged document was autofixed: 2 reformat_numeric fix(es), the first on line " +
                               std::to_string(line_of(out->merged, "\"BH1\",\"1.50\"")) +
                               ": Reformat 1.5 \u2192 1.50 to match TYPE 2DP (Rule 8)");
  // Two TRAN rows (Rule 14) and no UNIT or TYPE group (Rules 15 and 17,
  // about the whole document): rules in the order of their first finding,
  // the group of the first.
  const MergeWarning& invalid = out->warnings[2];
  // UNIT is named because Rule 15's finding comes first. Rules are listed in first-finding order,
  // 15, 17, 14, and each count is 1.
  EXPECT_EQ(invalid.group, "UNIT");
  EXPECT_EQ(invalid.heading, std::nullopt);
  EXPECT_EQ(invalid.message,
            "the merged document fails 3 error finding(s): AGS Format Rule 15 (1), AGS Format Rule 17 (1), AGS Format "
            "Rule 14 (1); the merge did what it was asked, but its output is not valid AGS4 \u2014 check it and "
            "reconcile the inputs");
}

TEST(MergeDriver, ModeTexts) {
  // Parsing trims spaces and ignores letter case. Empty or unknown text yields an error listing
  // both accepted values.
  EXPECT_EQ(parse_missing_tran_mode(" Reconcile ").value(), MissingTranMode::Reconcile);
  EXPECT_EQ(parse_missing_tran_mode("ERROR").value(), MissingTranMode::Error);
  EXPECT_EQ(parse_missing_tran_mode("skip").error(),
            "unknown on_missing_tran \"skip\"; expected one of reconcile, error");
  EXPECT_EQ(parse_missing_tran_mode("").error(), "unknown on_missing_tran \"\"; expected one of reconcile, error");
}

}  // namespace
}  // namespace borelith
