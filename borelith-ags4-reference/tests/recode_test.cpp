/*
 * Tests the recode step that rewrites PA codes across one or more parsed AGS4 inputs. plan_recode
 * checks a caller's heading-to-code map against the inputs and adds letter-case decisions drawn
 * from ABBR rows; it returns either a RecodePlan or an error that recode_error_message turns into
 * text. recode_abbr_codes then turns a map into concrete cell rewrites, dropped ABBR rows and key
 * collisions, each located by document index, row index and column index. Test documents are
 * written as text from GroupSpec values and parsed, so they pass through the real reader, and all
 * dictionary lookups use edition 4.2.
 */
#include <borelith/parse/reader.h>
#include <borelith/reference/recode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

using Texts = std::vector<std::string>;

// One group of a test document: its code, HEADING and TYPE rows, and DATA rows. No UNIT row is
// written.
struct GroupSpec {
  std::string code;
  Texts headings;
  Texts types;
  std::vector<Texts> rows;
};

// Each field is wrapped in quotes with no escaping, so the fields here must not contain a double
// quote.
std::string record(std::string_view tag, const Texts& fields) {
  std::string out = "\"" + std::string(tag) + "\"";
  for (const std::string& f : fields) out += ",\"" + f + "\"";
  return out + "\r\n";
}

ParsedFile document(const std::vector<GroupSpec>& groups) {
  std::string text;
  for (const GroupSpec& g : groups) {
    // A blank line separates groups, and none comes before the first group.
    if (!text.empty()) text += "\r\n";
    text += record("GROUP", {g.code});
    text += record("HEADING", g.headings);
    text += record("TYPE", g.types);
    for (const Texts& row : g.rows) text += record("DATA", row);
  }
  auto doc = parse_ags4(text, ParseOptions{});
  if (!doc) throw std::runtime_error("test document does not parse");
  return std::move(doc).value();
}

// Every row gets the same description, so rows differ only by heading and code. with_desc=false
// leaves out the ABBR_DESC column entirely.
GroupSpec abbr(const std::vector<std::pair<std::string, std::string>>& rows, bool with_desc = true) {
  GroupSpec g{"ABBR", {"ABBR_HDNG", "ABBR_CODE"}, {"X", "X"}, {}};
  if (with_desc) {
    g.headings.push_back("ABBR_DESC");
    g.types.push_back("X");
  }
  for (const auto& [h, c] : rows) {
    g.rows.push_back({h, c});
    if (with_desc) g.rows.back().push_back("as written");
  }
  return g;
}

// A single TRAN row whose TRAN_RCON cell sets the concatenator used to split multi-code cells in
// that document.
GroupSpec tran(std::string rcon) { return {"TRAN", {"TRAN_ISNO", "TRAN_RCON"}, {"X", "X"}, {{"1", rcon}}}; }

// TRIG rows whose TRIG_COND cells are `codes`.
GroupSpec trig(const Texts& codes, std::string cond_type = "PA") {
  // LOCA_ID values run BH0, BH1 and so on, so every row stays distinct whatever its code.
  GroupSpec g{"TRIG", {"LOCA_ID", "TRIG_COND"}, {"ID", cond_type}, {}};
  for (std::size_t i = 0; i < codes.size(); ++i) g.rows.push_back({"BH" + std::to_string(i), codes[i]});
  return g;
}

const DictView kView{DictVersion::V4_2};

// Returns "planned" on success or the error text on failure, so each case is one string
// comparison. It always plans in Keep mode.
std::string plan_failure(std::span<const ParsedFile> docs, const RecodeMap& recode) {
  auto plan = plan_recode(docs, kView, recode, CodeCaseMode::Keep);
  return plan ? "planned" : recode_error_message(plan.error());
}

// Throws with the error text so that an unexpected refusal reports why the plan failed.
RecodePlan plan_ok(std::span<const ParsedFile> docs, const RecodeMap& recode, CodeCaseMode mode) {
  auto plan = plan_recode(docs, kView, recode, mode);
  if (!plan) throw std::runtime_error(recode_error_message(plan.error()));
  return std::move(plan).value();
}

// Letter case and surrounding whitespace are forgiven, so " standard\n" is accepted, but an
// unknown word still fails. The message quotes the raw input with escaping.
TEST(Recode, CodeCaseModeOption) {
  EXPECT_EQ(*parse_code_case_mode("keep"), CodeCaseMode::Keep);
  EXPECT_EQ(*parse_code_case_mode("STANDARD"), CodeCaseMode::Standard);
  EXPECT_EQ(*parse_code_case_mode(" standard\n"), CodeCaseMode::Standard);
  auto refused = parse_code_case_mode(" Upper ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown on_code_case \" Upper \"; expected one of keep, standard");
  EXPECT_EQ(parse_code_case_mode("a\"b").error(), "unknown on_code_case \"a\\\"b\"; expected one of keep, standard");
}

TEST(Recode, ErrorTexts) {
  EXPECT_EQ(recode_error_message({RecodeError::UnknownHeading{"SAMP_TYPE"}}),
            "recode names SAMP_TYPE, which no input carries as a PA heading; only PA codes can be recoded");
  EXPECT_EQ(recode_error_message({RecodeError::UnusedCode{"SAMP_TYPE", "u"}}),
            "recode maps u under SAMP_TYPE, but no input uses that code there (codes are matched exactly, letter "
            "case included)");
  EXPECT_EQ(recode_error_message({RecodeError::EmptyTarget{"SAMP_TYPE", "u"}}),
            "recode maps u under SAMP_TYPE to an empty code; name the code to rewrite it to");
}

// A heading only counts if a document types it PA. TYPE X does not count even when ABBR lists the
// code, and lowercase "pa" is refused.
TEST(Recode, ValidationOfTheMap) {
  const std::vector<ParsedFile> abbr_only{document({abbr({{"TRIG_COND", "CP"}}), trig({}, "X")})};
  EXPECT_EQ(plan_failure(abbr_only, {{"TRIG_COND", {{"CP", "CPT"}}}}),
            "recode names TRIG_COND, which no input carries as a PA heading; only PA codes can be recoded");
  const std::vector<ParsedFile> lower_pa{document({trig({"CP"}, "pa")})};
  EXPECT_EQ(plan_failure(lower_pa, {{"TRIG_COND", {{"CP", "CPT"}}}}),
            "recode names TRIG_COND, which no input carries as a PA heading; only PA codes can be recoded");
  // A PA column without rows carries the heading; an ABBR row uses the code.
  const std::vector<ParsedFile> no_rows{document({abbr({{"TRIG_COND", "CP"}}), trig({}, " PA ")})};
  // " PA " with spaces is accepted. A PA column with no DATA rows still carries the heading, and
  // the ABBR row alone is enough for CP to count as used.
  EXPECT_EQ(plan_failure(no_rows, {{"TRIG_COND", {{"CP", "CPT"}}}}), "planned");

  // Pieces are cut with each document's own concatenator.
  const std::vector<ParsedFile> joined{document({tran("+"), trig({"CP+RC"})})};
  // With "+" as concatenator, CP+RC splits into CP and RC, so both mapped codes are found.
  EXPECT_EQ(plan_failure(joined, {{"TRIG_COND", {{"CP", "CPT"}, {"RC", "RCX"}}}}), "planned");
  // With an empty or "&" concatenator, the whole cell CP+RC is one code. CP alone is then unused,
  // while CP+RC matches.
  for (const std::string& rcon : {std::string(), std::string("&")}) {
    const std::vector<ParsedFile> whole{document({tran(rcon), trig({"CP+RC"})})};
    EXPECT_EQ(plan_failure(whole, {{"TRIG_COND", {{"CP", "CPT"}}}}),
              "recode maps CP under TRIG_COND, but no input uses that code there (codes are matched exactly, "
              "letter case included)");
    EXPECT_EQ(plan_failure(whole, {{"TRIG_COND", {{"CP+RC", "CPT"}}}}), "planned");
  }
  // Matching is exact.
  const std::vector<ParsedFile> near{document({trig({"cp", " CP"})})};
  // Neither "cp" nor " CP" matches CP.
  EXPECT_EQ(plan_failure(near, {{"TRIG_COND", {{"CP", "CPT"}}}}),
            "recode maps CP under TRIG_COND, but no input uses that code there (codes are matched exactly, "
            "letter case included)");
}

// Headings are checked in byte order, and within a heading codes are checked in byte order. The
// first code that fails is reported, whatever kind of failure it is.
TEST(Recode, FirstFailureInByteOrder) {
  const std::vector<ParsedFile> docs{document({trig({"A", "B"}), {"SAMP", {"SAMP_TYPE"}, {"PA"}, {{"U"}}}})};
  // Two failing headings: SAMP_TYPE comes before TRIG_COND.
  EXPECT_EQ(plan_failure(docs, {{"TRIG_COND", {{"Z", "Y"}}}, {"SAMP_TYPE", {{"U", ""}}}}),
            "recode maps U under SAMP_TYPE to an empty code; name the code to rewrite it to");
  // Under one heading: an unused code earlier in byte order is reported
  // before an empty target later.
  EXPECT_EQ(plan_failure(docs, {{"TRIG_COND", {{"B", ""}, {"AA", "X"}}}}),
            "recode maps AA under TRIG_COND, but no input uses that code there (codes are matched exactly, letter "
            "case included)");
  EXPECT_EQ(plan_failure(docs, {{"TRIG_COND", {{"B", ""}, {"C", "X"}}}}),
            "recode maps B under TRIG_COND to an empty code; name the code to rewrite it to");
  // A code mapped to itself passes and adds nothing.
  EXPECT_TRUE(plan_ok(docs, {{"TRIG_COND", {{"A", "A"}}}}, CodeCaseMode::Keep).rewrites.empty());
}

// A case set is a group of ABBR spellings under one heading that differ only in letter case,
// gathered across documents. Standard mode rewrites the other spellings to the dictionary's
// spelling and records it as resolved. Keep mode records the same note with resolved left empty.
TEST(Recode, StandardSpellingsOfLetterCaseSets) {
  ASSERT_TRUE(abbreviation_def(kView, "TRIG_COND", "UNDISTURBED"));
  const GroupSpec data = trig({"Undisturbed"});
  const std::vector<ParsedFile> docs{document({abbr({{"TRIG_COND", "Undisturbed"}}), data}),
                                     document({abbr({{"TRIG_COND", "UNDISTURBED"}}), data})};
  const RecodePlan standard = plan_ok(docs, {}, CodeCaseMode::Standard);
  EXPECT_EQ(standard.rewrites, (RecodeMap{{"TRIG_COND", {{"Undisturbed", "UNDISTURBED"}}}}));
  // Each spelling is listed with the document indices where it appears, here document 0 and
  // document 1. Both suggested and resolved are the standard spelling.
  const CodeCaseNote note{"TRIG_COND", {{"Undisturbed", {0}}, {"UNDISTURBED", {1}}}, "UNDISTURBED", "UNDISTURBED"};
  EXPECT_EQ(standard.case_notes, std::vector<CodeCaseNote>{note});

  const RecodePlan keep = plan_ok(docs, {}, CodeCaseMode::Keep);
  EXPECT_TRUE(keep.rewrites.empty());
  CodeCaseNote unresolved = note;
  unresolved.resolved.reset();
  EXPECT_EQ(keep.case_notes, std::vector<CodeCaseNote>{unresolved});

  // One spelling alone is never rewritten, even when it is not standard.
  const std::vector<ParsedFile> alone{document({abbr({{"TRIG_COND", "Undisturbed"}}), data})};
  const RecodePlan single = plan_ok(alone, {}, CodeCaseMode::Standard);
  EXPECT_TRUE(single.rewrites.empty());
  EXPECT_TRUE(single.case_notes.empty());

  // No standard spelling (a heading without standard codes): nothing.
  const std::vector<ParsedFile> custom{
      document({abbr({{"TRIG_REM", "abc"}, {"TRIG_REM", "ABC"}}), {"TRIG", {"TRIG_REM"}, {"PA"}, {}}})};
  const RecodePlan none = plan_ok(custom, {}, CodeCaseMode::Standard);
  EXPECT_TRUE(none.rewrites.empty());
  ASSERT_EQ(none.case_notes.size(), 1u);
  EXPECT_FALSE(none.case_notes[0].suggested);

  // A heading the caller names with no rewrites decides nothing.
  EXPECT_EQ(plan_ok(docs, {{"TRIG_COND", {}}}, CodeCaseMode::Standard).rewrites, standard.rewrites);

  // Only ABBR rows form sets: variants in data cells alone are left.
  const std::vector<ParsedFile> cells{document({trig({"Undisturbed", "UNDISTURBED"})})};
  EXPECT_TRUE(plan_ok(cells, {}, CodeCaseMode::Standard).rewrites.empty());
}

// An explicit rewrite decides for its whole set. Standard mode adds no further rewrite, so the
// unmapped "undisturbed" keeps its spelling, and resolved stays empty because the spellings do not
// all end on one code.
TEST(Recode, ExplicitRewritesDecideForTheirSet) {
  const std::vector<ParsedFile> docs{document(
      {abbr({{"TRIG_COND", "Undisturbed"}, {"TRIG_COND", "UNDISTURBED"}, {"TRIG_COND", "undisturbed"}}),
       trig({"Undisturbed"})})};
  // "undisturbed", a third spelling, stays as written.
  const RecodePlan plan =
      plan_ok(docs, {{"TRIG_COND", {{"Undisturbed", "UNDISTURBED"}}}}, CodeCaseMode::Standard);
  EXPECT_EQ(plan.rewrites, (RecodeMap{{"TRIG_COND", {{"Undisturbed", "UNDISTURBED"}}}}));
  ASSERT_EQ(plan.case_notes.size(), 1u);
  EXPECT_EQ(plan.case_notes[0].spellings.size(), 3u);
  EXPECT_EQ(plan.case_notes[0].suggested, std::optional<std::string>("UNDISTURBED"));
  EXPECT_FALSE(plan.case_notes[0].resolved);

  // Every spelling mapped to one code resolves to it.
  const RecodePlan common = plan_ok(
      docs, {{"TRIG_COND", {{"Undisturbed", "UNDISTURBED"}, {"undisturbed", "UNDISTURBED"}}}}, CodeCaseMode::Keep);
  ASSERT_EQ(common.case_notes.size(), 1u);
  EXPECT_EQ(common.case_notes[0].resolved, std::optional<std::string>("UNDISTURBED"));
}

// Document 0 lists Dry twice but appears once in Dry's list. Dry comes before DRY, so spellings
// are not in byte order.
TEST(Recode, SpellingInputsListEachDocumentOnce) {
  const GroupSpec data = trig({"x"});
  const std::vector<ParsedFile> docs{
      document({abbr({{"TRIG_COND", "Dry"}, {"TRIG_COND", "Dry"}}), data}),
      document({abbr({{"TRIG_COND", "DRY"}}), data}),
      document({abbr({{"TRIG_COND", "Dry"}}), data}),
  };
  const RecodePlan plan = plan_ok(docs, {}, CodeCaseMode::Keep);
  ASSERT_EQ(plan.case_notes.size(), 1u);
  EXPECT_EQ(plan.case_notes[0].spellings,
            (std::vector<CodeSpelling>{{"Dry", {0, 2}}, {"DRY", {1}}}));
}

// ---- edits ----------------------------------------------------------------

TEST(RecodeEdits, RewriteCell) {
  // rewrite_cell splits on the concatenator and maps each piece exactly. It returns nullopt when
  // nothing changes. Without a concatenator the whole cell is one code.
  const CodeMap cp{{"CP", "CPT"}};
  EXPECT_EQ(rewrite_cell("CP+RC", "+", cp), std::optional<std::string>("CPT+RC"));
  // The empty piece between "++" is kept, so the cell's shape is preserved.
  EXPECT_EQ(rewrite_cell("CP++CP", "+", cp), std::optional<std::string>("CPT++CPT"));
  EXPECT_EQ(rewrite_cell("CP+RC", std::nullopt, cp), std::nullopt);
  EXPECT_EQ(rewrite_cell("CP", std::nullopt, cp), std::optional<std::string>("CPT"));
  EXPECT_EQ(rewrite_cell("cp+ CP", "+", cp), std::nullopt);
  // The concatenator may be several characters, here "; ".
  EXPECT_EQ(rewrite_cell("CP; RC", "; ", CodeMap{{"RC", "R"}}), std::optional<std::string>("CP; R"));
}

// An empty map produces no edits of any kind.
TEST(RecodeEdits, EmptyMapEditsNothing) {
  const std::vector<ParsedFile> docs{document({trig({"CP"})})};
  const RecodeEdits edits = recode_abbr_codes(docs, kView, {});
  EXPECT_TRUE(edits.cell_rewrites.empty());
  EXPECT_TRUE(edits.dropped_abbr_rows.empty());
  EXPECT_TRUE(edits.collisions.empty());
}

// A CellRewrite holds the group, the new text, the document, the row and the column. Document 0
// splits on "+" and rewrites rows 0 and 2. Document 1 has no TRAN group, so CP+RC stays whole and
// only row 1 changes. Document 2 types the column X. In document 3 the TYPE row is one entry
// short, so TRIG_COND has no type and is skipped.
TEST(RecodeEdits, PaCellsByEachDocumentsTypes) {
  const RecodeMap map{{"TRIG_COND", {{"CP", "CPT"}}}};
  const std::vector<ParsedFile> docs{
      document({tran("+"), trig({"CP+RC", "RC", "CP"})}),
      document({trig({"CP+RC", "CP"})}),
      document({trig({"CP"}, "X")}),
      document({{"TRIG", {"LOCA_ID", "TRIG_COND"}, {"ID"}, {{"BH", "CP"}}}}),  // TYPE row too short
  };
  const RecodeEdits edits = recode_abbr_codes(docs, kView, map);
  EXPECT_EQ(edits.cell_rewrites, (std::vector<CellRewrite>{
                                     {"TRIG", "CPT+RC", 0, 0, 1},
                                     {"TRIG", "CPT", 0, 2, 1},
                                     {"TRIG", "CPT", 1, 1, 1},
                                 }));
  EXPECT_TRUE(edits.collisions.empty());
}

// An AbbrRowDrop holds the group, the document and the row. Renaming Undisturbed onto the existing
// UNDISTURBED row drops row 0 instead of leaving a duplicate, while the data cell is still
// rewritten.
TEST(RecodeEdits, AbbrRows) {
  const std::string standard(*abbreviation_def(kView, "TRIG_COND", "UNDISTURBED"));
  // A rewrite onto a code the ABBR group defines drops the row.
  const std::vector<ParsedFile> both{
      document({abbr({{"TRIG_COND", "Undisturbed"}, {"TRIG_COND", "UNDISTURBED"}}), trig({"Undisturbed", "x"})})};
  const RecodeMap to_standard{{"TRIG_COND", {{"Undisturbed", "UNDISTURBED"}}}};
  RecodeEdits edits = recode_abbr_codes(both, kView, to_standard);
  EXPECT_EQ(edits.dropped_abbr_rows, (std::vector<AbbrRowDrop>{{"ABBR", 0, 0}}));
  EXPECT_EQ(edits.cell_rewrites, (std::vector<CellRewrite>{{"TRIG", "UNDISTURBED", 0, 0, 1}}));

  // A lone row takes the new code and, for a standard code, its description.
  const std::vector<ParsedFile> lone{document({abbr({{"TRIG_COND", "Undisturbed"}}), trig({})})};
  // With no existing target row, the ABBR code cell (column 1) is renamed, and for a standard
  // target the ABBR_DESC cell (column 2) gets the dictionary's description. A non-standard target
  // such as Intact leaves the description alone.
  edits = recode_abbr_codes(lone, kView, to_standard);
  EXPECT_TRUE(edits.dropped_abbr_rows.empty());
  EXPECT_EQ(edits.cell_rewrites, (std::vector<CellRewrite>{{"ABBR", "UNDISTURBED", 0, 0, 1},
                                                           {"ABBR", standard, 0, 0, 2}}));
  edits = recode_abbr_codes(lone, kView, {{"TRIG_COND", {{"Undisturbed", "Intact"}}}});
  EXPECT_EQ(edits.cell_rewrites, (std::vector<CellRewrite>{{"ABBR", "Intact", 0, 0, 1}}));
  // Without an ABBR_DESC column only the code changes.
  const std::vector<ParsedFile> no_desc{document({abbr({{"TRIG_COND", "Undisturbed"}}, false), trig({})})};
  edits = recode_abbr_codes(no_desc, kView, to_standard);
  EXPECT_EQ(edits.cell_rewrites, (std::vector<CellRewrite>{{"ABBR", "UNDISTURBED", 0, 0, 1}}));

  // In a merge the first input's rewritten row survives.
  const std::vector<ParsedFile> inputs{document({abbr({{"H", "x"}, {"H", "old"}})}), document({abbr({{"H", "old"}})})};
  // Document 0's row 1 is renamed old to new, and document 1's matching row 0 is dropped instead
  // of being renamed.
  edits = recode_abbr_codes(inputs, kView, {{"H", {{"old", "new"}}}});
  EXPECT_EQ(edits.cell_rewrites, (std::vector<CellRewrite>{{"ABBR", "new", 0, 1, 1}}));
  EXPECT_EQ(edits.dropped_abbr_rows, (std::vector<AbbrRowDrop>{{"ABBR", 1, 0}}));
}

// SAMP's KEY headings are LOCA_ID, SAMP_TOP, SAMP_REF, SAMP_TYPE, SAMP_ID.
GroupSpec samp(const std::vector<Texts>& rows) {
  // SAMP_TYPE is typed PA so it can be recoded, and SAMP_REM lies outside the key, so rows can
  // differ only there.
  return {"SAMP", {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "SAMP_REM"},
          {"ID", "2DP", "X", "PA", "ID", "X"}, rows};
}

TEST(RecodeEdits, KeyCollisions) {
  const std::vector<ParsedFile> docs{document({samp({
      {"BH1", "1.00", "R", "u", "S1", "first"},
      {"BH1", "1.00", "R", "U", "S1", "second"},
      {"BH2", "1.00", "R", "U", "S1", "same before"},
      {"BH2", "1.00", "R", "U", "S1", "same before"},
  })})};
  // After u becomes U, rows 0 and 1 share the full key. The collision lists both rows with their
  // key values before the rewrite and the (heading, old code) pairs involved. Rows 2 and 3 already
  // shared a key, so they are not reported.
  const RecodeEdits edits = recode_abbr_codes(docs, kView, {{"SAMP_TYPE", {{"u", "U"}}}});
  ASSERT_EQ(edits.collisions.size(), 1u);
  const RecodeCollision& c = edits.collisions[0];
  EXPECT_EQ(c.group_code, "SAMP");
  EXPECT_EQ(c.key_values, (Texts{"BH1", "1.00", "R", "U", "S1"}));
  EXPECT_EQ(c.colliding_rows, (std::vector<CollidingRow>{{0, 0, {"BH1", "1.00", "R", "u", "S1"}},
                                                          {0, 1, {"BH1", "1.00", "R", "U", "S1"}}}));
  EXPECT_EQ(c.code_pairs, (std::vector<std::pair<std::string, std::string>>{{"SAMP_TYPE", "u"}}));

  // Rows that shared a key before are listed only when a third joins them.
  const std::vector<ParsedFile> three{document({samp({
      {"BH2", "1.00", "R", "U", "S1", "a"},
      {"BH2", "1.00", "R", "U", "S1", "b"},
      {"BH2", "1.00", "R", "u", "S1", "c"},
  })})};
  // The recoded row joins an existing duplicate pair, so all three rows are listed.
  const RecodeEdits joined = recode_abbr_codes(three, kView, {{"SAMP_TYPE", {{"u", "U"}}}});
  ASSERT_EQ(joined.collisions.size(), 1u);
  EXPECT_EQ(joined.collisions[0].colliding_rows.size(), 3u);
}

TEST(RecodeEdits, CollisionsAcrossInputsAndGroups) {
  // The same record in two inputs does not collide; two records that come
  // to share a key do.
  const GroupSpec same = samp({{"BH1", "1.00", "R", "U", "S1", ""}});
  const std::vector<ParsedFile> inputs{document({same}), document({same}),
                                       document({samp({{"BH1", "1.00", "R", "u", "S1", ""}})})};
  // Identical records in two inputs count as one record, but the third input's row, once rewritten
  // onto that key, collides with both and all three rows are listed.
  const RecodeEdits merged = recode_abbr_codes(inputs, kView, {{"SAMP_TYPE", {{"u", "U"}}}});
  ASSERT_EQ(merged.collisions.size(), 1u);
  EXPECT_EQ(merged.collisions[0].colliding_rows,
            (std::vector<CollidingRow>{{0, 0, {"BH1", "1.00", "R", "U", "S1"}},
                                       {1, 0, {"BH1", "1.00", "R", "U", "S1"}},
                                       {2, 0, {"BH1", "1.00", "R", "u", "S1"}}}));

  // A group the registry does not know keys on every heading; its two key
  // columns put it before SAMP's five, whatever the codes.
  const std::vector<ParsedFile> docs{document({
      samp({{"BH1", "1.00", "R", "u", "S1", ""}, {"BH1", "1.00", "R", "U", "S1", ""}}),
      {"ZZZZ", {"ZZZZ_ID", "SAMP_TYPE"}, {"X", "PA"}, {{"A", "u"}, {"A", "U"}, {"B", "u"}}},
  })};
  // Under ZZZZ, rows A/u and A/U meet on the key A,U, while B/u becomes B/U with no partner, so
  // ZZZZ gives exactly one collision.
  const RecodeEdits edits = recode_abbr_codes(docs, kView, {{"SAMP_TYPE", {{"u", "U"}}}});
  ASSERT_EQ(edits.collisions.size(), 2u);
  EXPECT_EQ(edits.collisions[0].group_code, "ZZZZ");
  EXPECT_EQ(edits.collisions[0].key_values, (Texts{"A", "U"}));
  EXPECT_EQ(edits.collisions[1].group_code, "SAMP");
}

}  // namespace
}  // namespace borelith
