#include <borelith/merge/group_merge.h>
#include <borelith/reference/file_dict_overlay.h>
#include <gtest/gtest.h>

#include "merge_test_support.h"

namespace borelith {
namespace {

struct Merged {
  Expected<MergedGroup, MergeError> group;
  std::vector<MergeWarning> warnings;
  std::vector<Revision> revisions;
};

Merged merge(std::string_view code, const std::vector<ParsedFile>& inputs, TypeClashMode mode = TypeClashMode::Error,
             const GroupRecodeEdits* edits = nullptr) {
  std::vector<FileDictOverlay> overlays;
  for (const ParsedFile& doc : inputs) overlays.push_back(file_dict_overlay(doc));
  std::vector<DictView> views;
  for (const FileDictOverlay& overlay : overlays) views.push_back(DictView{fallback_edition}.with_document(overlay));
  Merged m{unexpected(MergeError::missing_tran()), {}, {}};
  m.group = merge_group(code, inputs, views, mode, edits, m.warnings, m.revisions);
  return m;
}

using Units = std::vector<std::optional<std::string>>;

// The clash of LOCA_GL between input 0, declaring `first`, and input 1,
// declaring `second`.
MergeError clash(MergeError::Kind kind, std::string first, std::string second) {
  MergeError e = MergeError::conflict(kind, "LOCA", "LOCA_GL", {std::move(first), std::move(second)});
  e.declared_by = {{0}, {1}};
  return e;
}

// A DICT group of rows (DICT_TYPE, DICT_GRP, DICT_HDNG, DICT_STAT, DICT_DTYP).
GroupText dict_group(std::vector<std::vector<std::string_view>> rows) {
  return {"DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP"}, {"", "", "", "", ""},
          {"PA", "X", "X", "X", "X"}, std::move(rows)};
}

// A LOCA group (KEY: LOCA_ID) of one input.
ParsedFile loca(std::vector<std::string_view> headings, std::vector<std::string_view> units,
                std::vector<std::string_view> types, std::vector<std::vector<std::string_view>> rows) {
  return document({{"LOCA", std::move(headings), std::move(units), std::move(types), std::move(rows)}});
}

TEST(GroupMerge, OneInputComesOutAsDeclared) {
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, {{"BH1", "1.00"}, {"BH2", "2.00"}}),
      document({{"PROJ", {"PROJ_ID"}, {""}, {"ID"}, {{"P1"}}}})};
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(m.group->code, "LOCA");
  EXPECT_EQ(m.group->headings, (std::vector<std::string>{"LOCA_ID", "LOCA_GL"}));
  EXPECT_EQ(m.group->units, (Units{"", "m"}));
  EXPECT_EQ(m.group->types, (std::vector<std::string>{"ID", "2DP"}));
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "1.00"}, {"BH2", "2.00"}}));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_TRUE(m.revisions.empty());
}

TEST(GroupMerge, LaterInputsWinAndChangesAreRevisions) {
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_GL", "LOCA_REM"}, {"", "m", ""}, {"ID", "2DP", "X"},
           {{"BH1", "1.0", "old"}, {"BH2", "2.00", "keep"}, {"BH3", "3.00", ""}}),
      // BH1: only the formatting differs; BH2: a new remark and a heading the
      // first input lacks; BH4: a new row. No LOCA_REM here for BH3.
      loca({"LOCA_ID", "LOCA_GL", "LOCA_REM", "LOCA_TYPE"}, {"", "m", "", ""}, {"ID", "2DP", "X", "PA"},
           {{"BH1", "1.00", "old", "CP"}, {"BH4", "4.00", "", ""}, {"BH2", "2.50", "changed", "RC"}}),
      loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, {{"BH3", "3.00"}})};
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(m.group->headings, (std::vector<std::string>{"LOCA_ID", "LOCA_GL", "LOCA_REM", "LOCA_TYPE"}));
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "1.00", "old", "CP"},
                                                        {"BH2", "2.50", "changed", "RC"},
                                                        {"BH3", "3.00", "", std::nullopt},
                                                        {"BH4", "4.00", "", ""}}));
  ASSERT_EQ(m.revisions.size(), 1u);
  EXPECT_EQ(m.revisions[0], (Revision{"LOCA", {"BH2"}, {"LOCA_GL", "LOCA_REM"}, 1}));
  EXPECT_TRUE(m.warnings.empty());
}

// Two cells are the same only when their texts are identical or both read
// exactly to equal values: a lossy or failed read hides no change.
TEST(GroupMerge, ChangesBehindALossyReadAreRevisions) {
  struct Case {
    std::string_view type, before, after;
    bool revised;
  } cases[] = {
      {"2DP", "1.0", "1.00", false}, {"2DP", "abc", "xyz", true}, {"0DP", "1.2", "1.9", true},
      {"0DP", "5", " 5", false},     {"2DP", "", " ", true},      {"DT", "2024-01-01", "2024-01-01T00:00", false},
  };
  for (const Case& c : cases) {
    const std::vector<ParsedFile> inputs = {loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", c.type}, {{"BH1", c.before}}),
                                            loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", c.type}, {{"BH1", c.after}})};
    const Merged m = merge("LOCA", inputs);
    ASSERT_TRUE(m.group.has_value());
    EXPECT_EQ(m.revisions.size(), c.revised ? 1u : 0u) << c.type << " " << c.before << " -> " << c.after;
    EXPECT_EQ(m.group->rows.cell(0, 1), c.after);
  }
}

TEST(GroupMerge, TypeClashesUnderEachMode) {
  struct Case {
    std::string_view a, b;
    TypeClashMode mode;
    std::optional<std::string_view> type;  // none: TypeConflict
    std::optional<MergeWarningKind> warning;
  } cases[] = {
      {"2DP", "3DP", TypeClashMode::Promote, "3DP", MergeWarningKind::TypePromoted},
      {"2DP", "ID", TypeClashMode::Promote, "X", MergeWarningKind::TypeWidened},
      {"2DP", "ID", TypeClashMode::Widen, "X", MergeWarningKind::TypeWidened},
      {"2DP", "ID", TypeClashMode::Error, std::nullopt, std::nullopt},
      {"ID", "X", TypeClashMode::Widen, "X", std::nullopt},
      {"2DP", "X", TypeClashMode::Promote, "X", std::nullopt},
      {"2DP", "", TypeClashMode::Error, "2DP", std::nullopt},
      {"2DP", "", TypeClashMode::Promote, "2DP", std::nullopt},
      // Beyond the decimal places a promotion may assert: widened.
      {"2DP", "31DP", TypeClashMode::Promote, "X", MergeWarningKind::TypeWidened},
      {"2DP", "30DP", TypeClashMode::Promote, "30DP", MergeWarningKind::TypePromoted},
  };
  for (const Case& c : cases) {
    const std::vector<ParsedFile> inputs = {loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", c.a}, {{"BH1", "1.25"}}),
                                            loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", c.b}, {{"BH2", "2.5"}})};
    const Merged m = merge("LOCA", inputs, c.mode);
    const std::string label = std::string(c.a) + "/" + std::string(c.b);
    if (!c.type) {
      ASSERT_FALSE(m.group.has_value()) << label;
      EXPECT_EQ(m.group.error(), clash(MergeError::Kind::TypeConflict, "2DP", "ID"));
      continue;
    }
    ASSERT_TRUE(m.group.has_value()) << label;
    EXPECT_EQ(m.group->types->at(1), *c.type) << label;
    ASSERT_EQ(m.warnings.size(), c.warning ? 1u : 0u) << label;
    if (c.warning) {
      EXPECT_EQ(m.warnings[0].kind, *c.warning) << label;
    }
  }
}

TEST(GroupMerge, PromotionPadsWhatItCanAndKeepsTheRest) {
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, {{"BH1", "1.5"}, {"BH2", ""}, {"BH3", "abc"}}),
      loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "3DP"}, {{"BH4", "-2"}, {"BH5", "1.2345"}})};
  const Merged m = merge("LOCA", inputs, TypeClashMode::Promote);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows),
            (std::vector<Cells>{{"BH1", "1.500"}, {"BH2", ""}, {"BH3", "abc"}, {"BH4", "-2.000"}, {"BH5", "1.2345"}}));
  ASSERT_EQ(m.warnings.size(), 2u);
  EXPECT_EQ(m.warnings[0].message,
            "files disagree on TYPE {\"2DP\", \"3DP\"}; promoted to 3DP (the greatest precision declared) and "
            "zero-padded the lower-precision values \xE2\x80\x94 no digit is changed, but the merged file asserts 3 "
            "decimal places");
  EXPECT_EQ(m.warnings[1].kind, MergeWarningKind::PromoteValueKeptVerbatim);
  EXPECT_EQ(m.warnings[1].heading, "LOCA_GL");
  EXPECT_TRUE(m.warnings[1].message.starts_with(
      "2 value(s) could not be zero-padded to the promoted TYPE 3DP and were kept byte-for-byte (merge never "
      "rounds)."));
}

TEST(GroupMerge, UnitsMustAgreeUnderEveryMode) {
  for (TypeClashMode mode : {TypeClashMode::Error, TypeClashMode::Widen, TypeClashMode::Promote}) {
    // The unit is settled before the TYPE, so the unit conflict is reported.
    const std::vector<ParsedFile> inputs = {loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, {{"BH1", "1"}}),
                                            loca({"LOCA_ID", "LOCA_GL"}, {"", "mm"}, {"ID", "X"}, {{"BH2", "2"}})};
    const Merged m = merge("LOCA", inputs, mode);
    ASSERT_FALSE(m.group.has_value());
    EXPECT_EQ(m.group.error(), clash(MergeError::Kind::UnitConflict, "m", "mm"));
  }
  const std::vector<ParsedFile> blank_unit = {loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, {{"BH1", "1"}}),
                                              loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", "2DP"}, {{"BH2", "2"}})};
  const Merged m = merge("LOCA", blank_unit);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(m.group->units->at(1), "m");

  // Blank in every input: kept blank, as the inputs' UNIT groups list it,
  // not filled from the dictionary. Given by none (a short UNIT row): none.
  const std::vector<ParsedFile> blank_twice = {loca({"LOCA_ID", "LOCA_NATE"}, {"", ""}, {"ID", "2DP"}, {{"BH1", "1"}}),
                                               loca({"LOCA_ID", "LOCA_NATE"}, {""}, {"ID", "2DP"}, {{"BH2", "2"}})};
  const Merged blank = merge("LOCA", blank_twice);
  ASSERT_TRUE(blank.group.has_value());
  EXPECT_EQ(blank.group->units, (Units{"", ""}));
  const Merged unnamed = merge("LOCA", {loca({"LOCA_ID", "LOCA_NATE"}, {""}, {"ID", "2DP"}, {{"BH1", "1"}})});
  ASSERT_TRUE(unnamed.group.has_value());
  EXPECT_EQ(unnamed.group->units, (Units{"", std::nullopt}));
}

TEST(GroupMerge, RepeatedHeadingsAndShortRowsReadAsTheReaderDoes) {
  // LOCA_GL named twice: its last unit, TYPE and cells count. BH2's row is
  // short: its missing fields read as empty, for its key too.
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_GL", "LOCA_GL"}, {"", "ft", "m"}, {"ID", "X", "2DP"}, {{"BH1", "first", "1.00"}, {"BH2"}}),
      loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"}, {{"BH1", "1.0"}})};
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(m.group->headings, (std::vector<std::string>{"LOCA_ID", "LOCA_GL"}));
  EXPECT_EQ(m.group->units, (Units{"", "m"}));
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "1.0"}, {"BH2", ""}}));
  EXPECT_TRUE(m.revisions.empty());
  // BH1's first column is lost, and said so.
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_EQ(m.warnings[0].kind, MergeWarningKind::RepeatedHeadingInFile);
}

// A repeated heading keeps only its last column: where another column holds
// something else (compared as the merge compares cells), a warning names the
// heading, how many rows lose a value and the first of them.
TEST(GroupMerge, ARepeatedHeadingWhoseColumnsDifferIsAWarning) {
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_REM", "LOCA_GL", "LOCA_GL"}, {"", "", "m", "m"}, {"ID", "X", "2DP", "2DP"},
           {{"BH1", "a", "1.0", "1.00"}, {"BH2", "b"}}),
      loca({"LOCA_ID", "LOCA_REM", "LOCA_GL", "LOCA_REM"}, {"", "", "m", ""}, {"ID", "X", "2DP", "X"},
           {{"BH3", "same", "1.00", "same"}, {"BH4", "x", "1.00", "y"}, {"BH5", "p"}, {"BH6", "q", "", "r"}})};
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "a", "1.00"},
                                                        {"BH2", "b", ""},
                                                        {"BH3", "same", "1.00"},
                                                        {"BH4", "y", "1.00"},
                                                        {"BH5", "", ""},
                                                        {"BH6", "r", ""}}));
  // Input 0's LOCA_GL columns agree in value; input 1's LOCA_REM columns
  // differ on lines 6, 7 and 8 (the data rows start on line 5).
  EXPECT_EQ(m.warnings,
            (std::vector<MergeWarning>{{MergeWarningKind::RepeatedHeadingInFile, "LOCA", "LOCA_REM",
                                        "file[1] names LOCA_REM 2 times in its LOCA HEADING row and the columns "
                                        "differ in 3 row(s), the first on line 6; the merge keeps the last "
                                        "column, so the other columns' values are not in the merged file \xE2\x80\x94 "
                                        "rename the repeated heading at source",
                                        std::nullopt}}));
}

TEST(GroupMerge, OneWarningForKeysRepeatedInOneInput) {
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", "X"}, {{"BH1", "a"}, {"BH1", "b"}, {"BH1", "c"}, {"BH2", "x"}}),
      loca({"LOCA_ID", "LOCA_GL"}, {"", ""}, {"ID", "X"}, {{"BH2", "y"}, {"BH2", "z"}})};
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "c"}, {"BH2", "z"}}));
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_EQ(m.warnings[0], (MergeWarning{MergeWarningKind::DuplicateKeyInFile, "LOCA", std::nullopt,
                                         "file[0] has more than one LOCA row with the same KEY [\"BH1\"] (a "
                                         "data-quality error); later wins, but review the source",
                                         std::nullopt}));
  // Of input 1's two BH2 rows only the last, which wins, is compared with
  // what input 0 left.
  EXPECT_EQ(m.revisions, (std::vector<Revision>{{"LOCA", {"BH2"}, {"LOCA_GL"}, 1}}));
}

// A delivery merged with a copy of itself changes nothing, duplicate keys
// and all: no revision, only the duplicate warning of the first input.
TEST(GroupMerge, IdenticalInputsGiveNoRevisions) {
  const auto delivery = [] {
    return loca({"LOCA_ID", "LOCA_GL"}, {"", "m"}, {"ID", "2DP"},
                {{"BH1", "1.00"}, {"BH1", "2.00"}, {"BH2", "3.00"}, {"BH1", "4.00"}});
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(delivery());
  inputs.push_back(delivery());
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "4.00"}, {"BH2", "3.00"}}));
  EXPECT_TRUE(m.revisions.empty());
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_EQ(m.warnings[0].kind, MergeWarningKind::DuplicateKeyInFile);
}

// Key cells pair by value under the column's TYPE: a key reformatted by an
// earlier autofix ("0" to "0.00" under 2DP) is the same key, and the later
// text wins without a revision.
TEST(GroupMerge, KeysPairByValue) {
  const auto geol = [](std::vector<std::vector<std::string_view>> rows, std::string_view top_type = "2DP") {
    return document({{"GEOL", {"LOCA_ID", "GEOL_TOP", "GEOL_BASE", "GEOL_DESC"}, {"", "m", "m", ""},
                      {"ID", top_type, "2DP", "X"}, std::move(rows)}});
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(geol({{"BH1", "0.00", "1.50", "Clay"}, {"BH1", "1.50", "3", "Sand"}}));
  inputs.push_back(geol({{"BH1 ", "0", "1.5", "Clay"}, {"BH1", "1.5", "3.00", "Gravel"}, {"BH1", "3", "4", "Rock"}}));
  Merged m = merge("GEOL", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1 ", "0", "1.5", "Clay"},
                                                        {"BH1", "1.5", "3.00", "Gravel"},
                                                        {"BH1", "3", "4", "Rock"}}));
  EXPECT_EQ(m.revisions, (std::vector<Revision>{{"GEOL", {"BH1", "1.5", "3.00"}, {"GEOL_DESC"}, 1}}));
  EXPECT_TRUE(m.warnings.empty());

  // Texts that do not read exactly pair only when identical.
  inputs.clear();
  inputs.push_back(geol({{"BH1", "0", "1", "a"}, {"BH1", "x", "1", "c"}}));
  inputs.push_back(geol({{"BH1", "x ", "1", "d"}, {"BH1", "1.000000000000000001", "2", "e"},
                         {"BH1", "1.0000000000000000010", "2", "f"}, {"BH1", "x", "1", "g"}}));
  m = merge("GEOL", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "0", "1", "a"},
                                                        {"BH1", "x", "1", "g"},
                                                        {"BH1", "x ", "1", "d"},
                                                        {"BH1", "1.000000000000000001", "2", "e"},
                                                        {"BH1", "1.0000000000000000010", "2", "f"}}));
  EXPECT_TRUE(m.warnings.empty());

  // Widened to X, the column pairs texts: "0" and "0.00" are two keys.
  inputs.clear();
  inputs.push_back(geol({{"BH1", "0", "1", "a"}}, "2DP"));
  inputs.push_back(geol({{"BH1", "0.00", "1", "a"}}, "ID"));
  m = merge("GEOL", inputs, TypeClashMode::Widen);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(m.group->rows.size(), 2u);
}

TEST(GroupMerge, GroupsWithoutRegistryKeysFoldWholeRows) {
  // A custom group: rows of two inputs fold only when every heading's text
  // is the same, one row with one. Rows of one input never fold: without a
  // KEY, no two of them are duplicates.
  const std::vector<ParsedFile> custom = {
      document({{"ZZZZ", {"ZZZZ_A", "ZZZZ_B"}, {"", ""}, {"X", "X"}, {{"1", "a"}, {"1", "a"}, {"2", "b"}}}}),
      document({{"ZZZZ", {"ZZZZ_A"}, {""}, {"X"}, {{"1"}, {"2"}}}}),
      document({{"ZZZZ", {"ZZZZ_A", "ZZZZ_B"}, {"", ""}, {"X", "X"}, {{"1", "a"}, {"2", "b"}, {"2", "c"}, {"1", "a"}}}})};
  Merged m = merge("ZZZZ", custom);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"1", "a"}, {"1", "a"}, {"2", "b"}, {"1", std::nullopt},
                                                        {"2", std::nullopt}, {"2", "c"}}));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_TRUE(m.revisions.empty());

  // LOCA without LOCA_ID in any input: no key carried, so whole rows.
  const std::vector<ParsedFile> keyless = {loca({"LOCA_GL"}, {""}, {"X"}, {{"1"}, {"1"}}),
                                           loca({"LOCA_GL"}, {""}, {"X"}, {{"2"}, {"1"}})};
  m = merge("LOCA", keyless);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"1"}, {"1"}, {"2"}}));
  EXPECT_TRUE(m.warnings.empty());
}

// Which rows of one input are one row is the input's own KEY as the check
// reads it, its DICT group included: a KEY heading the DICT group adds tells
// rows apart, and identical rows of a group the DICT group keys are one.
TEST(GroupMerge, AnInputsOwnDictionaryDecidesWhichOfItsRowsAreOne) {
  const GroupText dict = dict_group({{"GROUP", "ZZZZ", "", "", ""},
                                     {"HEADING", "ZZZZ", "ZZZZ_A", "KEY", "X"},
                                     {"HEADING", "LOCA", "LOCA_XX", "KEY", "X"}});
  const auto delivery = [&] {
    return document({dict,
                     {"LOCA", {"LOCA_ID", "LOCA_XX"}, {"", ""}, {"ID", "X"}, {{"BH1", "p"}, {"BH1", "q"}}},
                     {"ZZZZ", {"ZZZZ_A"}, {""}, {"X"}, {{"1"}, {"1"}, {"2"}}}});
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(delivery());
  inputs.push_back(delivery());
  const Merged loca_merged = merge("LOCA", inputs);
  ASSERT_TRUE(loca_merged.group.has_value());
  EXPECT_EQ(rows_of(loca_merged.group->rows), (std::vector<Cells>{{"BH1", "p"}, {"BH1", "q"}}));
  EXPECT_TRUE(loca_merged.warnings.empty());
  EXPECT_TRUE(loca_merged.revisions.empty());
  const Merged zzzz = merge("ZZZZ", inputs);
  ASSERT_TRUE(zzzz.group.has_value());
  EXPECT_EQ(rows_of(zzzz.group->rows), (std::vector<Cells>{{"1"}, {"2"}}));
}

// Rows of one input whose keys differ in text but are equal in value are
// kept apart. A later row pairs with the earlier row of its own text; a row
// with none pairs by value, and when several earlier rows are open to it, it
// replaces the first and a warning names both texts.
TEST(GroupMerge, ALaterRowPairsWithItsOwnTextElseTheFirstEqualInValue) {
  const auto input = [](std::vector<std::vector<std::string_view>> rows) {
    return loca({"LOCA_ID", "LOCA_REM"}, {"", ""}, {"2DP", "X"}, std::move(rows));
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(input({{"1.0", "a"}, {"1.00", "b"}}));
  inputs.push_back(input({{"1.000", "c"}}));
  Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"1.000", "c"}, {"1.00", "b"}}));
  EXPECT_EQ(m.revisions, (std::vector<Revision>{{"LOCA", {"1.000"}, {"LOCA_REM"}, 1}}));
  EXPECT_EQ(m.warnings,
            (std::vector<MergeWarning>{{MergeWarningKind::AmbiguousKeyFold, "LOCA", std::nullopt,
                                        "file[1] has a LOCA row with KEY [\"1.000\"] that equals more than one "
                                        "earlier row in value (rows kept apart because their KEY texts differ); it "
                                        "replaced the first of them, KEY [\"1.0\"] from file[0], and left the others "
                                        "as they were",
                                        std::nullopt}}));

  // A later row that finds the text of an earlier one takes it, wherever it
  // stands among its input's rows; the other earlier rows stay open.
  inputs.clear();
  inputs.push_back(input({{"1.0", "a"}, {"1.00", "b"}}));
  inputs.push_back(input({{"1.000", "c"}, {"1.00", "d"}}));
  m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"1.000", "c"}, {"1.00", "d"}}));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_EQ(m.revisions.size(), 2u);

  // A later input that keeps two such rows apart keeps both: the earlier row
  // goes to its own text, the other is a new row.
  inputs.clear();
  inputs.push_back(input({{"1.0", "a"}, {"2.00", "x"}}));
  inputs.push_back(input({{"1.00", "b"}, {"1.0", "a"}, {"3.00", "y"}}));
  m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"1.0", "a"}, {"2.00", "x"}, {"1.00", "b"}, {"3.00", "y"}}));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_TRUE(m.revisions.empty());
}

// A later row finds a merged row by the key texts it holds now, which a
// row that replaced it by value wrote, not by those of the row that made it.
TEST(GroupMerge, RowsPairWithTheKeyTextsMergedRowsHoldNow) {
  const auto input = [](std::vector<std::vector<std::string_view>> rows) {
    return loca({"LOCA_ID", "LOCA_REM"}, {"", ""}, {"ID", "X"}, std::move(rows));
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(input({{"BH05 ", "a0"}, {"BH05", "b0"}}));
  inputs.push_back(input({{" BH05", "a1"}, {"BH05  ", "b1"}}));
  // No merged row holds "BH05" any more: it pairs by value, with two rows
  // open to it.
  inputs.push_back(input({{"BH05", "a2"}}));
  // "BH05  " is the text the second merged row holds.
  inputs.push_back(input({{"BH05  ", "b3"}}));
  const Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH05", "a2"}, {"BH05  ", "b3"}}));
  const auto ambiguous = [](std::string_view message) {
    return MergeWarning{MergeWarningKind::AmbiguousKeyFold, "LOCA", std::nullopt, std::string(message),
                        std::nullopt};
  };
  EXPECT_EQ(m.warnings, (std::vector<MergeWarning>{
                            ambiguous("file[1] has a LOCA row with KEY [\" BH05\"] that equals more than one earlier "
                                      "row in value (rows kept apart because their KEY texts differ); it replaced the "
                                      "first of them, KEY [\"BH05 \"] from file[0], and left the others as they were"),
                            ambiguous("file[2] has a LOCA row with KEY [\"BH05\"] that equals more than one earlier "
                                      "row in value (rows kept apart because their KEY texts differ); it replaced the "
                                      "first of them, KEY [\" BH05\"] from file[1], and left the others as they were"),
                        }));
  EXPECT_EQ(m.revisions, (std::vector<Revision>{{"LOCA", {" BH05"}, {"LOCA_REM"}, 1},
                                                {"LOCA", {"BH05  "}, {"LOCA_REM"}, 1},
                                                {"LOCA", {"BH05"}, {"LOCA_REM"}, 2},
                                                {"LOCA", {"BH05  "}, {"LOCA_REM"}, 3}}));
}

// Rows pair across inputs on the KEY the check reads in each input, the
// headings its DICT group declares KEY included. Where the inputs declare
// different KEY headings, rows pair on those they all declare, and a warning
// names the others.
TEST(GroupMerge, RowsPairOnTheKeyHeadingsEveryInputDeclares) {
  const GroupText dict = dict_group({{"HEADING", "LOCA", "LOCA_XX", "KEY", "X"}});
  const auto input = [&](bool declared, std::vector<std::vector<std::string_view>> rows) {
    const GroupText loca{"LOCA", {"LOCA_ID", "LOCA_XX", "LOCA_REM"}, {"", "", ""}, {"ID", "X", "X"}, std::move(rows)};
    return declared ? document({dict, loca}) : document({loca});
  };
  const auto differ = [](std::string_view group, std::string_view message) {
    return std::vector<MergeWarning>{
        {MergeWarningKind::KeyHeadingsDiffer, std::string(group), std::nullopt, std::string(message), std::nullopt}};
  };
  std::vector<ParsedFile> inputs;
  inputs.push_back(input(true, {{"BH1", "K1", "x"}, {"BH1", "K2", "z"}}));
  inputs.push_back(input(true, {{"BH1", "K2", "y"}}));
  Merged m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "K1", "x"}, {"BH1", "K2", "y"}}));
  EXPECT_EQ(m.revisions, (std::vector<Revision>{{"LOCA", {"BH1", "K2"}, {"LOCA_REM"}, 1}}));
  EXPECT_TRUE(m.warnings.empty());

  // The second input does not declare LOCA_XX: its row pairs on LOCA_ID
  // alone, with the first row of that text, and the merge says so.
  inputs[1] = input(false, {{"BH1", "K2", "y"}});
  m = merge("LOCA", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "K2", "y"}, {"BH1", "K2", "z"}}));
  EXPECT_EQ(m.warnings,
            differ("LOCA",
                   "the files declare different KEY headings for LOCA: LOCA_XX is KEY in file[0] only; rows were "
                   "paired on the KEY headings every file declares, [\"LOCA_ID\"], so rows that only the others tell "
                   "apart may have been merged into one \xE2\x80\x94 declare the same KEY headings in every file's "
                   "DICT group"));

  // A group only one input's DICT group keys pairs whole rows.
  const GroupText zzzz_dict = dict_group({{"GROUP", "ZZZZ", "", "", ""}, {"HEADING", "ZZZZ", "ZZZZ_A", "KEY", "X"}});
  const GroupText zzzz{"ZZZZ", {"ZZZZ_A", "ZZZZ_B"}, {"", ""}, {"X", "X"}, {{"1", "a"}}};
  inputs.clear();
  inputs.push_back(document({zzzz}));
  inputs.push_back(document({zzzz_dict, {"ZZZZ", {"ZZZZ_A", "ZZZZ_B"}, {"", ""}, {"X", "X"}, {{"1", "b"}}}}));
  m = merge("ZZZZ", inputs);
  ASSERT_TRUE(m.group.has_value());
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"1", "a"}, {"1", "b"}}));
  EXPECT_EQ(m.warnings, differ("ZZZZ",
                               "the files declare different KEY headings for ZZZZ: ZZZZ_A is KEY in file[1] only; "
                               "rows were paired as whole rows, as no KEY heading is declared by every file "
                               "\xE2\x80\x94 declare the same KEY headings in every file's DICT group"));
}

TEST(GroupMerge, RecodeEditsRewriteCellsAndDropRows) {
  const std::vector<ParsedFile> inputs = {
      loca({"LOCA_ID", "LOCA_TYPE"}, {"", ""}, {"ID", "PA"}, {{"BH1", "cp"}, {"BH2", "x"}, {"BH3", "cp"}}),
      loca({"LOCA_ID", "LOCA_TYPE"}, {"", ""}, {"ID", "PA"}, {{"BH1", "CP"}})};
  const std::vector<CellRewrite> rewrites = {{"LOCA", "CP", 0, 0, 1}, {"LOCA", "CP", 0, 2, 1}, {"LOCA", "b1", 1, 0, 0}};
  const std::vector<AbbrRowDrop> drops = {{"LOCA", 0, 1}};
  const GroupRecodeEdits edits{rewrites, drops};
  const Merged m = merge("LOCA", inputs, TypeClashMode::Error, &edits);
  ASSERT_TRUE(m.group.has_value());
  // The rewritten key of input 1 makes its row a new one.
  EXPECT_EQ(rows_of(m.group->rows), (std::vector<Cells>{{"BH1", "CP"}, {"BH3", "CP"}, {"b1", "CP"}}));
  EXPECT_TRUE(m.revisions.empty());
}

TEST(GroupMerge, ModeTexts) {
  EXPECT_EQ(parse_type_clash_mode(" Widen ").value(), TypeClashMode::Widen);
  EXPECT_EQ(parse_type_clash_mode("PROMOTE").value(), TypeClashMode::Promote);
  EXPECT_EQ(parse_type_clash_mode("error").value(), TypeClashMode::Error);
  EXPECT_EQ(parse_type_clash_mode("wide").error(), "unknown on_type_clash \"wide\"; expected one of error, widen, promote");
}

}  // namespace
}  // namespace borelith
