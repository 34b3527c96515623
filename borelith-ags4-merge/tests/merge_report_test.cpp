/*
 * Tests that merge warnings, revisions and merge errors become the exact text and JSON a user
 * sees. Each warning is built by its factory function and checked either through
 * serialize_merge_warnings, which emits kind, group, heading and message per warning, or through
 * its message alone. Revisions serialize as group, key, changed headings and winner index. Error
 * texts come from merge_error_to_string, optionally with input names, and the quoted_list helper
 * escapes values inside them.
 */
#include <borelith/merge/merge_error.h>
#include <borelith/merge/merge_report.h>
#include <gtest/gtest.h>

#include <vector>

namespace borelith {
namespace {

// Empty spans produce an empty JSON array, not an empty string.
TEST(MergeReport, NothingToReport) {
  EXPECT_EQ(serialize_merge_warnings({}), "[]");
  EXPECT_EQ(serialize_merge_revisions({}), "[]");
}

TEST(MergeReport, WarningsJson) {
  // Neither a suggested nor a resolved spelling is given, so both serialize as null and the
  // message says no single standard code matches.
  CodeCaseNote note{"LOCA_TYPE", {{"cp", {0}}, {"CP", {1, 2}}}, std::nullopt, std::nullopt};
  const std::vector<MergeWarning> warnings = {
      duplicate_key_in_file("LOCA", 1, std::vector<std::string>{"BH\"1", "a\\b"}),
      tran_not_stamped(),
      abbr_code_case(note, false),
      type_widened("LOCA", "LOCA_TYPE", std::vector<std::string>{"ID", "PA"}),
  };
  // Only abbr_code_case adds a "case" object; tran_not_stamped reports group TRAN and
  // abbr_code_case reports group ABBR with the note's heading.
  EXPECT_EQ(
      serialize_merge_warnings(warnings),
      R"j([{"kind":"duplicate_key_in_file","group":"LOCA","heading":null,"message":"file[1] has more than one LOCA row with the same KEY [\"BH\\\"1\", \"a\\\\b\"] (a data-quality error); later wins, but review the source"},)j"
      R"j({"kind":"tran_not_stamped","group":"TRAN","heading":null,"message":"no merge TRAN stamp supplied; TRAN was reconciled like any other group, so each input's TRAN row survives unless another input's TRAN_ISNO collides with it )j"
      "\xE2\x80\x94"
      R"j( more than one surviving row fails Rule 14, which requires exactly one"},)j"
      R"j({"kind":"abbr_code_case","group":"ABBR","heading":"LOCA_TYPE","message":"ABBR codes under LOCA_TYPE differ only by letter case: cp (input 0), CP (inputs 1, 2); left as written: no single standard code matches them, so name the spelling with recode",)j"
      R"j("case":{"heading":"LOCA_TYPE","spellings":[{"code":"cp","inputs":[0]},{"code":"CP","inputs":[1,2]}],"suggested":null,"resolved":null}},)j"
      R"j({"kind":"type_widened","group":"LOCA","heading":"LOCA_TYPE","message":"files disagree on TYPE {\"ID\", \"PA\"}; widened to X (values kept as raw text)"}])j");
}

TEST(MergeReport, CaseNoteOutcomes) {
  CodeCaseNote note{"SAMP_TYPE", {{"b", {0}}, {"B", {1}}}, "B", std::nullopt};
  const std::string head = "ABBR codes under SAMP_TYPE differ only by letter case: b (input 0), B (input 1); ";
  // With suggested set and resolved unset, the boolean argument picks the wording: true gives
  // "left as written", false names on_code_case=standard as the option that would apply.
  EXPECT_EQ(abbr_code_case(note, true).message, head + "left as written; the standard spelling is B");
  EXPECT_EQ(abbr_code_case(note, false).message,
            head + "kept as written; the standard spelling is B, which on_code_case=standard would apply");
  // Once resolved is set, the message reports the rewrite instead of the choice.
  note.resolved = "B";
  const MergeWarning rewritten = abbr_code_case(note, true);
  EXPECT_EQ(rewritten.message, head + "rewritten to B");
  // A one-element span over a single warning; the case object now carries "B" for both suggested
  // and resolved.
  EXPECT_TRUE(serialize_merge_warnings({&rewritten, 1}).ends_with(R"j("suggested":"B","resolved":"B"}}])j"));
}

TEST(MergeReport, EmissionWarnings) {
  // One fix of one kind reads "1 normalize_crlf fix(es): Normalise"; the warning has no group.
  const MergeWarning whole = autofix_applied({"normalize_crlf", 1, std::nullopt, "Normalise", std::nullopt, std::nullopt});
  EXPECT_EQ(serialize_merge_warnings({&whole, 1}),
            R"j([{"kind":"autofix_applied","group":null,"heading":null,"message":"the merged document was autofixed: 1 normalize_crlf fix(es): Normalise"}])j");
  const std::vector<FailedRule> rules = {{"AGS Format Rule 14", 1}, {"AGS Format Rule 8", 3},
                                         {"AGS Format Rule 10a", 2}, {"AGS Format Rule 16", 1},
                                         {"AGS Format Rule 19", 1}};
  // The first argument is the finding count printed as-is (8), not the sum of the rule counts; the
  // third becomes the warning's group.
  const MergeWarning invalid = merged_invalid(8, rules, "TRAN");
  EXPECT_EQ(invalid.kind, MergeWarningKind::MergedInvalid);
  EXPECT_EQ(invalid.group, "TRAN");
  // Only the first three rules are named, in the given order; the other two of five collapse into
  // "and 2 more rule(s)".
  EXPECT_EQ(invalid.message,
            "the merged document fails 8 error finding(s): AGS Format Rule 14 (1), AGS Format Rule 8 (3), AGS Format "
            "Rule 10a (2) and 2 more rule(s); the merge did what it was asked, but its output is not valid AGS4 "
            "\xE2\x80\x94 check it and reconcile the inputs");
}

TEST(MergeReport, RevisionsJson) {
  const std::vector<Revision> revisions = {{"LOCA", {"BH1"}, {"LOCA_GL", "LOCA_REM"}, 1},
                                           {"GEOL", {"BH1", "0.00", "1.\n"}, {}, 0}};
  EXPECT_EQ(serialize_merge_revisions(revisions),
            R"([{"group":"LOCA","key":["BH1"],"changed":["LOCA_GL","LOCA_REM"],"winner_filename":1},)"
            R"({"group":"GEOL","key":["BH1","0.00","1.\n"],"changed":[],"winner_filename":0}])");
}

TEST(MergeErrors, Texts) {
  using Kind = MergeError::Kind;
  // Without declared_by, the declared texts appear as one bracketed quoted list.
  EXPECT_EQ(merge_error_to_string(MergeError::conflict(Kind::TypeConflict, "LOCA", "LOCA_GL", {"2DP", "ID"})),
            "type conflict in LOCA.LOCA_GL: files declared [\"2DP\", \"ID\"]. Resolve it in the source files, or "
            "choose how merge should settle it: on_type_clash=promote keeps the column numeric when every code is "
            "nDP (max precision, values zero-padded), on_type_clash=widen falls back to X (free text, bytes "
            "untouched).");
  EXPECT_EQ(merge_error_to_string(MergeError::conflict(Kind::UnitConflict, "LOCA", "LOCA_GL", {"m", "mm"})),
            "unit conflict in LOCA.LOCA_GL: files declared [\"m\", \"mm\"]. Merge will not convert units, and no "
            "mode can absorb this \xE2\x80\x94 picking one would silently mislabel the other file's values. "
            "Reconcile the UNIT row in the source files.");
  // A clash names the inputs that declared each text: by the names the
  // caller gives, else by their place in argument order.
  MergeError clash = MergeError::conflict(Kind::TypeConflict, "LOCA", "LOCA_GL", {"2DP", "3DP", "ID"});
  // declared_by runs parallel to the declared texts: one list of input indices for each text.
  clash.declared_by = {{0}, {1, 3}, {2}};
  const std::string advice =
      ". Resolve it in the source files, or choose how merge should settle it: on_type_clash=promote keeps the "
      "column numeric when every code is nDP (max precision, values zero-padded), on_type_clash=widen falls back "
      "to X (free text, bytes untouched).";
  // Items are joined by commas, with " and " before the last; several inputs for one text are
  // comma-joined.
  EXPECT_EQ(merge_error_to_string(clash),
            "type conflict in LOCA.LOCA_GL: files declared \"2DP\" (input 0), \"3DP\" (input 1, input 3) and \"ID\" "
            "(input 2)" + advice);
  const std::vector<std::string> names = {"day1.ags", "", "x\ty.ags"};
  // An empty name and an index past the end of names both fall back to "input N"; a tab in a name
  // is printed raw, unlike quoted_list's escaping.
  EXPECT_EQ(merge_error_to_string(clash, names),
            "type conflict in LOCA.LOCA_GL: files declared \"2DP\" (day1.ags), \"3DP\" (input 1, input 3) and \"ID\" "
            "(x\ty.ags)" + advice);
  MergeError units = MergeError::conflict(Kind::UnitConflict, "LOCA", "LOCA_GL", {"m", "mm"});
  units.declared_by = {{0}, {1}};
  // With only two texts there is no comma, just " and ".
  EXPECT_TRUE(merge_error_to_string(units, names)
                  .starts_with("unit conflict in LOCA.LOCA_GL: files declared \"m\" (day1.ags) and \"mm\" (input 1). "
                               "Merge will not convert units"));
  const std::string missing = merge_error_to_string(MergeError::missing_tran());
  // The exact length pins the whole message, of which only both ends are spelled out.
  EXPECT_EQ(missing.size(), 469u);
  EXPECT_TRUE(missing.starts_with("no merge TRAN stamp supplied and on_missing_tran=error: "));
  EXPECT_TRUE(missing.ends_with("to merge TRAN like any other group and be warned instead of refused."));
  // A recode message passes through unchanged, while an emit message gains the "emit failed: "
  // prefix.
  EXPECT_EQ(merge_error_to_string(MergeError::recode("recode maps X")), "recode maps X");
  EXPECT_EQ(merge_error_to_string(MergeError::emit("ags4 emit: x")), "emit failed: ags4 emit: x");
  // Quoted forms escape what would make a message ambiguous.
  EXPECT_EQ(quoted_list(std::vector<std::string>{"a\tb", "\x01", ""}), "[\"a\\tb\", \"\\u{1}\", \"\"]");
  // An empty list still prints its brackets.
  EXPECT_EQ(quoted_list({}), "[]");
}

}  // namespace
}  // namespace borelith
