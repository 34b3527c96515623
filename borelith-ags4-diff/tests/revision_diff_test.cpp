#include <borelith/diff/revision_delta.h>
#include <borelith/parse/reader.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "worked_example.h"

namespace borelith {
namespace {

// Records joined by CR LF.
std::string ags(std::initializer_list<std::string_view> records) {
  std::string out;
  for (std::string_view r : records) {
    out += r;
    out += "\r\n";
  }
  return out;
}

ParsedFile parse(const std::string& text) {
  auto doc = parse_ags4(text, ParseOptions{});
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

RevisionDelta diff(const std::string& a, const std::string& b, DictVersion edition = DictVersion::V4_1_1) {
  return diff_documents(parse(a), parse(b), DictView{edition});
}

// A LOCA group (KEY heading LOCA_ID) with the given DATA records.
std::string loca(std::initializer_list<std::string_view> data) {
  std::string out = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_FDEP","LOCA_REM")",
                         R"("UNIT","","m","")", R"("TYPE","ID","0DP","X")"});
  for (std::string_view d : data) out += std::string(d) + "\r\n";
  return out;
}

TEST(RevisionDiff, WorkedExampleFromTwoDocuments) {
  const std::string head = ags({R"("GROUP","PROJ")", R"("HEADING","PROJ_ID")", R"("UNIT","")", R"("TYPE","ID")",
                                R"("DATA","P1")", "", R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_FDEP")",
                                R"("UNIT","","m")", R"("TYPE","ID","2DP")", R"("DATA","A1","5.00")"});
  const std::string a = head + ags({R"("DATA","B1","10.00")", "", R"("GROUP","SAMP")",
                                    R"("HEADING","LOCA_ID","SAMP_TOP")", R"("UNIT","","m")", R"("TYPE","ID","2DP")",
                                    R"("DATA","A1","1.00")"});
  const std::string b = head + ags({R"("DATA","B1")"});
  EXPECT_EQ(revision_delta_json(diff(a, b)), kWorkedExample);
}

TEST(RevisionDiff, IdenticalDocumentsGiveTheEmptyDelta) {
  const std::string doc = loca({R"("DATA","BH1","1","x")", R"("DATA","BH1","1","x")"});
  EXPECT_EQ(diff(doc, doc), RevisionDelta{});
}

TEST(RevisionDiff, GroupsFollowBsOrderAndOneSidedGroupsCountInNoTotal) {
  const std::string proj_a = ags({R"("GROUP","PROJ")", R"("HEADING","PROJ_ID")", R"("DATA","P1")"});
  const std::string proj_b = ags({R"("GROUP","PROJ")", R"("HEADING","PROJ_ID")", R"("DATA","P2")"});
  const std::string only_a = ags({R"("GROUP","ABCD")", R"("HEADING","ABCD_X")", R"("DATA","1")"});
  const std::string only_b = ags({R"("GROUP","WXYZ")", R"("HEADING","WXYZ_X")", R"("DATA","1")"});
  const RevisionDelta d = diff(proj_a + only_a + loca({R"("DATA","BH1","1","x")"}),
                               loca({R"("DATA","BH1","2","x")"}) + only_b + proj_b);
  ASSERT_EQ(d.groups.size(), 2u);
  EXPECT_EQ(d.groups[0].code, "LOCA");
  EXPECT_EQ(d.groups[1].code, "PROJ");
  EXPECT_EQ(d.groups_added, std::vector<std::string>{"WXYZ"});
  EXPECT_EQ(d.groups_removed, std::vector<std::string>{"ABCD"});
  EXPECT_EQ(d.total_added, 1u);    // PROJ's P2
  EXPECT_EQ(d.total_removed, 1u);  // PROJ's P1
  EXPECT_EQ(d.total_changed, 1u);  // LOCA's BH1
}

TEST(RevisionDiff, KeyedRowsPairInOrderAndShortRowsHaveEmptyKeys) {
  const RevisionDelta d = diff(loca({R"("DATA","BH1","1","first")", R"("DATA","BH1","1","second")", R"("DATA")"}),
                               loca({R"("DATA","BH1","1","first")", R"("DATA","","1")"}));
  ASSERT_EQ(d.groups.size(), 1u);
  const GroupDelta& g = d.groups[0];
  EXPECT_TRUE(g.keyed);
  EXPECT_EQ(g.key_headings, std::vector<std::string>{"LOCA_ID"});
  ASSERT_EQ(g.rows.size(), 2u);
  // The second BH1 of a has no partner; a's empty row pairs with b's empty
  // KEY and differs in the two fields b has.
  EXPECT_EQ(g.rows[0], (RowDelta{RowDeltaKind::Removed, {"BH1"}, 6, std::nullopt, {}}));
  EXPECT_EQ(g.rows[1].kind, RowDeltaKind::Changed);
  EXPECT_EQ(g.rows[1].key, std::vector<std::string>{""});
  EXPECT_EQ(g.rows[1].line_a, 7u);
  EXPECT_EQ(g.rows[1].line_b, 6u);
  ASSERT_EQ(g.rows[1].cells.size(), 2u);
  EXPECT_EQ(g.rows[1].cells[0], (CellDelta{"LOCA_ID", "ID", std::nullopt, ""}));
  EXPECT_EQ(g.rows[1].cells[1], (CellDelta{"LOCA_FDEP", "0DP", std::nullopt, "1"}));
}

TEST(RevisionDiff, UnkeyedGroupsPairOnlyIdenticalRows) {
  // A KEY heading only a carries, and a code the registry does not hold,
  // both compare unkeyed.
  const std::string a_only_key =
      ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_REM")", R"("DATA","BH1","x")", R"("DATA","BH2","y")"});
  const std::string b_no_key = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_REM","LOCA_XXXX")",
                                    R"("DATA","x","BH1")", R"("DATA","y","BH2")", R"("DATA","z","BH3")"});
  RevisionDelta d = diff(a_only_key, b_no_key);
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_FALSE(d.groups[0].keyed);
  EXPECT_TRUE(d.groups[0].key_headings.empty());
  // Field lists differ in order, so every row shows as removed and added.
  EXPECT_EQ(d.total_removed, 2u);
  EXPECT_EQ(d.total_added, 3u);

  const std::string head = ags({R"("GROUP","ZZZZ")", R"("HEADING","ZZZZ_A","ZZZZ_B")"});
  d = diff(head + ags({R"("DATA","1","2")", R"("DATA","3","4")"}),
           head + ags({R"("DATA","1","2")", R"("DATA","5","6")", R"("DATA","3","4")", R"("DATA","3","9")"}));
  ASSERT_EQ(d.groups.size(), 1u);
  const GroupDelta& g = d.groups[0];
  EXPECT_FALSE(g.keyed);
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(g.rows[0], (RowDelta{RowDeltaKind::Added, {"5", "6"}, std::nullopt, 4, {}}));
  EXPECT_EQ(g.rows[1], (RowDelta{RowDeltaKind::Added, {"3", "9"}, std::nullopt, 6, {}}));
  EXPECT_EQ(g.changed, 0u);
}

TEST(RevisionDiff, CellsChangeUnlessTextsMatchOrReadExactlyToEqualValues) {
  struct Case {
    std::string_view a_cell, b_cell;
    bool changed;
  };
  // LOCA_FDEP is 0DP, LOCA_REM is X.
  const Case cases[] = {
      {R"(" 5","abc ")", R"("5","abc")", false},
      {R"("1.2","x")", R"("1.9","x")", true},  // both read as 1, but the fraction is lost
      {R"("","x")", R"(" ","x")", true},       // null never equals
      {R"("","x")", R"()", true},              // an empty field against a missing one
  };
  for (const Case& c : cases) {
    const std::string a = loca({std::string(R"("DATA","BH1")") + (c.a_cell.empty() ? "" : ",") + std::string(c.a_cell)});
    const std::string b = loca({std::string(R"("DATA","BH1")") + (c.b_cell.empty() ? "" : ",") + std::string(c.b_cell)});
    EXPECT_EQ(diff(a, b).total_changed, c.changed ? 1u : 0u) << c.a_cell << " / " << c.b_cell;
  }
  // A field missing from both rows is unchanged.
  EXPECT_EQ(diff(loca({R"("DATA","BH1")"}), loca({R"("DATA","BH1")"})).total_changed, 0u);
}

// KEY cells pair by value when both documents read the heading under one
// kind of TYPE: a key an autofix reformatted is the same row, unchanged.
// Under different kinds of TYPE only identical texts pair.
TEST(RevisionDiff, KeysPairByValue) {
  const auto geol = [](std::string_view top_type, std::initializer_list<std::string_view> data) {
    std::string out = ags({R"("GROUP","GEOL")", R"("HEADING","LOCA_ID","GEOL_TOP","GEOL_BASE","GEOL_DESC")",
                           R"("UNIT","","m","m","")"});
    out += "\"TYPE\",\"ID\",\"" + std::string(top_type) + "\",\"2DP\",\"X\"\r\n";
    for (std::string_view d : data) out += std::string(d) + "\r\n";
    return out;
  };
  const std::string a = geol("2DP", {R"("DATA","BH1","0","1.5","Clay")", R"("DATA","BH1","1.5","3","Sand")"});
  EXPECT_EQ(diff(a, geol("3DP", {R"("DATA","BH1 ","0.000","1.50","Clay")", R"("DATA","BH1","1.500","3.00","Sand")"})),
            RevisionDelta{});

  RevisionDelta d = diff(a, geol("2DP", {R"("DATA","BH1","0.00","1.50","Clay")", R"("DATA","BH1","1.50","3.0","Silt")"}));
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ((std::tuple{d.total_added, d.total_removed, d.total_changed}), (std::tuple{0u, 0u, 1u}));
  ASSERT_EQ(d.groups[0].rows.size(), 1u);
  EXPECT_EQ(d.groups[0].rows[0].key, (std::vector<std::string>{"BH1", "1.5", "3"}));
  EXPECT_EQ(d.groups[0].rows[0].cells, (std::vector<CellDelta>{{"GEOL_DESC", "X", "Sand", "Silt"}}));

  d = diff(a, geol("X", {R"("DATA","BH1","0.00","1.5","Clay")", R"("DATA","BH1","1.5","3","Sand")"}));
  EXPECT_EQ((std::tuple{d.total_added, d.total_removed, d.total_changed}), (std::tuple{1u, 1u, 0u}));
}

// Rows pair as a merge pairs them: first with a row of the very same key
// texts, and only then with one equal in value, so that rows whose keys are
// equal in value but written apart keep their partners whatever their order.
TEST(RevisionDiff, RowsPairByTheirOwnKeyTextsFirst) {
  const auto two = [](std::string_view type) {
    return ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_REM")", R"("UNIT","","")",
                "\"TYPE\",\"" + std::string(type) + "\",\"X\""});
  };
  struct Case {
    std::string_view type;
    std::vector<std::string_view> a, b;  // DATA records after the heading rows
    std::vector<RowDeltaKind> kinds;
  } cases[] = {
      // Swapped: each row keeps its partner.
      {"ID", {R"("DATA","BH05","Soft CLAY")", R"("DATA","BH05 ","Stiff CLAY")"},
       {R"("DATA","BH05 ","Stiff CLAY")", R"("DATA","BH05","Soft CLAY")"}, {}},
      {"2DP", {R"("DATA","1.0","a")", R"("DATA","1.00","b")"}, {R"("DATA","1.00","b")", R"("DATA","1.0","a")"}, {}},
      // b's one row has the text of a's second: a's first is the one gone.
      {"2DP", {R"("DATA","1.0","a")", R"("DATA","1.00","b")"}, {R"("DATA","1.00","b")"}, {RowDeltaKind::Removed}},
      // No text in common: the rows pair in order by value.
      {"2DP", {R"("DATA","1.0","a")", R"("DATA","1.00","b")"}, {R"("DATA","1.000","b")"},
       {RowDeltaKind::Changed, RowDeltaKind::Removed}},
  };
  for (const Case& c : cases) {
    std::string a = two(c.type), b = two(c.type);
    for (std::string_view d : c.a) a += std::string(d) + "\r\n";
    for (std::string_view d : c.b) b += std::string(d) + "\r\n";
    const RevisionDelta d = diff(a, b);
    std::vector<RowDeltaKind> kinds;
    for (const GroupDelta& g : d.groups) {
      for (const RowDelta& r : g.rows) kinds.push_back(r.kind);
    }
    EXPECT_EQ(kinds, c.kinds) << c.type << " " << c.a.front();
  }
}

// A KEY heading both documents' DICT groups declare pairs rows as it does
// in the check; one only a declares is not used.
TEST(RevisionDiff, KeyHeadingsDeclaredByBothDictGroupsPairRows) {
  const std::string dict = ags({R"("GROUP","DICT")", R"("HEADING","DICT_TYPE","DICT_GRP","DICT_HDNG","DICT_STAT")",
                                R"("DATA","HEADING","LOCA","LOCA_XX","KEY")", ""});
  const std::string head = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_XX","LOCA_REM")"});
  const std::string a = head + ags({R"("DATA","BH1","K1","x")", R"("DATA","BH1","K2","z")"});
  const std::string b = head + ags({R"("DATA","BH1","K2","z")", R"("DATA","BH1","K1","x")"});
  RevisionDelta d = diff(dict + a, dict + b);
  EXPECT_EQ(d, RevisionDelta{});
  d = diff(dict + a, b);
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].key_headings, std::vector<std::string>{"LOCA_ID"});
  EXPECT_EQ(d.total_changed, 2u);
}

TEST(RevisionDiff, TypeComesFromTheTypeRowThenTheDictionaryThenX) {
  // No TYPE row: LOCA_FDEP takes the dictionary's 2DP, LOCA_ZZZZ is "X".
  const std::string head = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_FDEP","LOCA_ZZZZ")"});
  const RevisionDelta d = diff(head + ags({R"("DATA","BH1","1.50","a")"}), head + ags({R"("DATA","BH1","1.5","b")"}));
  ASSERT_EQ(d.groups.size(), 1u);
  ASSERT_EQ(d.groups[0].rows.size(), 1u);
  EXPECT_EQ(d.groups[0].rows[0].cells, (std::vector<CellDelta>{{"LOCA_ZZZZ", "X", "a", "b"}}));

  // b's TYPE row decides the type shown; "5" under 0DP against "5.0" under
  // 1DP is a change, an integer never equals a decimal.
  const RevisionDelta t = diff(loca({R"("DATA","BH1","5")"}),
                               ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_FDEP")", R"("TYPE","ID","1DP")",
                                    R"("DATA","BH1","5.0")"}));
  ASSERT_EQ(t.groups.size(), 1u);
  ASSERT_EQ(t.groups[0].rows.size(), 1u);
  EXPECT_EQ(t.groups[0].rows[0].cells, (std::vector<CellDelta>{{"LOCA_FDEP", "1DP", "5", "5.0"}}));
  EXPECT_EQ(t.groups[0].headings_removed, std::vector<std::string>{"LOCA_REM"});
}

TEST(RevisionDiff, DroppedAndRepeatedHeadings) {
  // A change under a heading b dropped shows only in headings_removed.
  RevisionDelta d = diff(loca({R"("DATA","BH1","1","old")"}),
                         ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_FDEP")", R"("DATA","BH1","1")"}));
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].headings_removed, std::vector<std::string>{"LOCA_REM"});
  EXPECT_TRUE(d.groups[0].rows.empty());

  // b repeats LOCA_REM: its first column pairs with a's only one, and so
  // does its second.
  d = diff(loca({R"("DATA","BH1","1","old")"}),
           ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_REM","LOCA_FDEP","LOCA_REM")",
                R"("DATA","BH1","other","1","new")"}));
  ASSERT_EQ(d.groups.size(), 1u);
  ASSERT_EQ(d.groups[0].rows.size(), 1u);
  EXPECT_EQ(d.groups[0].rows[0].cells,
            (std::vector<CellDelta>{{"LOCA_REM", "X", "old", "other"}, {"LOCA_REM", "X", "old", "new"}}));
}

// Every column of a repeated heading is compared, the n-th of a with the
// n-th of b, a side's last standing in for columns it lacks: a merge that
// keeps only the last column shows what it dropped.
TEST(RevisionDiff, EveryColumnOfARepeatedHeadingIsCompared) {
  const std::string repeated = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_REM","LOCA_REM")",
                                    R"("TYPE","ID","X","X")", R"("DATA","BH1","lost","kept")",
                                    R"("DATA","BH2","same","same")"});
  const std::string once = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_REM")", R"("TYPE","ID","X")",
                                R"("DATA","BH1","kept")", R"("DATA","BH2","same")"});
  RevisionDelta d = diff(repeated, once);
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_TRUE(d.groups[0].headings_removed.empty());
  ASSERT_EQ(d.groups[0].rows.size(), 1u);
  EXPECT_EQ(d.groups[0].rows[0].key, std::vector<std::string>{"BH1"});
  EXPECT_EQ(d.groups[0].rows[0].cells, (std::vector<CellDelta>{{"LOCA_REM", "X", "lost", "kept"}}));
  d = diff(once, repeated);
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].rows[0].cells, (std::vector<CellDelta>{{"LOCA_REM", "X", "kept", "lost"}}));
  // Both repeat it: column by column, so a change in the first shows too.
  const std::string edited = ags({R"("GROUP","LOCA")", R"("HEADING","LOCA_ID","LOCA_REM","LOCA_REM")",
                                  R"("TYPE","ID","X","X")", R"("DATA","BH1","edited","kept")",
                                  R"("DATA","BH2","same","same")"});
  d = diff(repeated, edited);
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].rows[0].cells, (std::vector<CellDelta>{{"LOCA_REM", "X", "lost", "edited"}}));
  EXPECT_EQ(diff(repeated, repeated), RevisionDelta{});
}

}  // namespace
}  // namespace borelith
