/*
 * Tests DictView lookups over the standard tables and over the two kinds of overlay. A custom
 * overlay either replaces the standard groups and headings while leaving abbreviations standard,
 * or layers in front of them and appends to a group's heading order. A document overlay built from
 * DICT rows feeds only status, ancestry and known-heading queries. Further tests cover
 * abbreviation lookups and code lists, KEY detection in combined statuses, and ancestor walks that
 * stop on cycles. Last, GroupAncestry's memoised answers must agree with group_ancestor_set over
 * random parent graphs and a 5000-deep chain.
 */
#include <borelith/reference/dict_view.h>
#include <gtest/gtest.h>

#include <random>

namespace borelith {
namespace {

using Names = std::vector<std::string_view>;

// Gives a view of one edition's standard tables with no overlay.
DictView standard(DictVersion ed) { return DictView{ed}; }

// Builds a replacing overlay holding only group ZZZZ and its key heading, so every standard group
// disappears from the view.
CustomDictOverlay replacing_zzzz() {
  CustomDictOverlay o;
  o.layered = false;
  o.groups["ZZZZ"] = {"", "Custom group"};
  o.headings[heading_key("ZZZZ", "ZZZZ_ID")] = {"ID", "", "KEY", "Identifier"};
  o.order_additions["ZZZZ"] = {"ZZZZ_ID"};
  return o;
}

TEST(DictView, StandardGroupLookups) {
  auto loca_old = group_def(standard(DictVersion::V4_0_3), "LOCA");
  auto loca_new = group_def(standard(DictVersion::V4_2), "LOCA");
  ASSERT_TRUE(loca_old && loca_new);
  EXPECT_EQ(loca_old->parent, "PROJ");
  EXPECT_EQ(loca_new->parent, "PROJ");
  EXPECT_FALSE(loca_new->description.empty());
  // CPTG is absent from 4.1.1, so both its definition and its order are empty there.
  EXPECT_FALSE(group_def(standard(DictVersion::V4_1_1), "CPTG"));
  EXPECT_EQ(group_heading_order(standard(DictVersion::V4_2), "LOCA")[0], "LOCA_ID");
  EXPECT_TRUE(group_heading_order(standard(DictVersion::V4_1_1), "CPTG").empty());
}

TEST(DictView, ReplacingOverlayHidesStandardTablesButNotAbbreviations) {
  CustomDictOverlay o = replacing_zzzz();
  DictView v{DictVersion::V4_2, &o};
  EXPECT_FALSE(group_def(v, "LOCA"));
  EXPECT_TRUE(group_heading_order(v, "LOCA").empty());
  EXPECT_FALSE(heading_def(v, "LOCA", "LOCA_ID"));
  ASSERT_TRUE(group_def(v, "ZZZZ"));
  EXPECT_EQ(group_def(v, "ZZZZ")->description, "Custom group");
  EXPECT_EQ(group_heading_order(v, "ZZZZ").to_vector(), Names{"ZZZZ_ID"});
  EXPECT_EQ(heading_def(v, "ZZZZ", "ZZZZ_ID")->status, "KEY");
  // Abbreviations still come from the standard table under a replacing overlay.
  EXPECT_EQ(abbreviation_def(v, "LOCA_TYPE", "TP"), abbreviation_def(standard(DictVersion::V4_2), "LOCA_TYPE", "TP"));
  EXPECT_TRUE(abbreviation_def(v, "LOCA_TYPE", "TP"));
}

TEST(DictView, LayeredOverlayComesFirstAndAppendsToOrder) {
  CustomDictOverlay o;
  o.edition = DictVersion::V4_1_1;
  o.groups["SAMP"] = {"", "Samples"};  // overrides the standard parent LOCA
  o.headings[heading_key("LOCA", "LOCA_ID")] = {"ID", "", "OTHER", "Changed"};
  o.headings[heading_key("LOCA", "LOCA_XXXX")] = {"X", "m", "OTHER", "Extra"};
  o.order_additions["LOCA"] = {"LOCA_XXXX"};
  DictView v{DictVersion::V4_1_1, &o};

  Names expected = group_heading_order(standard(DictVersion::V4_1_1), "LOCA").to_vector();
  expected.push_back("LOCA_XXXX");
  EXPECT_EQ(group_heading_order(v, "LOCA").to_vector(), expected);
  EXPECT_EQ(heading_def(v, "LOCA", "LOCA_ID")->description, "Changed");
  // A heading the overlay does not name falls through to the standard definition.
  EXPECT_EQ(heading_def(v, "LOCA", "LOCA_NATE")->type, heading_def(standard(DictVersion::V4_1_1), "LOCA", "LOCA_NATE")->type);
  EXPECT_EQ(group_def(v, "SAMP")->parent, "");
  EXPECT_EQ(group_def(v, "LOCA")->parent, "PROJ");
  // SAMP's empty parent ends its ancestry at itself.
  EXPECT_EQ(group_ancestor_set(v, "SAMP"), (std::set<std::string>{"SAMP"}));
}

TEST(DictView, Abbreviations) {
  DictView v = standard(DictVersion::V4_2);
  EXPECT_EQ(abbreviation_def(v, "LOCA_TYPE", "TP"), std::optional<std::string_view>("Trial pit/trench"));
  // Codes match exactly by case, and heading names must match in full.
  EXPECT_FALSE(abbreviation_def(v, "LOCA_TYPE", "tp"));
  EXPECT_FALSE(abbreviation_def(v, "LOCA_TYP", "TP"));

  Names codes = heading_abbreviation_codes(v, "LOCA_TYPE");
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_NE(std::find(codes.begin(), codes.end(), "TP"), codes.end());
  EXPECT_TRUE(heading_abbreviation_codes(v, "LOCA_ID").empty());
  EXPECT_TRUE(heading_abbreviation_codes(v, "LOCA").empty());
  EXPECT_TRUE(heading_abbreviation_codes(v, "").empty());
  // The whole table is reached through the per-heading runs.
  for (DictVersion ed : DictVersion::ALL) {
    std::size_t total = 0;
    std::string_view last;
    // The key's part before kKeySeparator is the heading. Each heading is counted once, when its
    // run of entries begins, so the entries of one heading must be adjacent or the totals differ.
    for (const auto& e : STANDARD_ABBREVIATIONS) {
      std::string_view heading = e.key.substr(0, e.key.find(kKeySeparator));
      if (heading != last) total += heading_abbreviation_codes(standard(ed), heading).size();
      last = heading;
    }
    std::size_t expected = 0;
    // An entry counts for an edition only when it has a variant with that edition's bit.
    for (const auto& e : STANDARD_ABBREVIATIONS) expected += variant_with_bit(e, ed.bit()) != nullptr;
    EXPECT_EQ(total, expected) << ed.text();
  }

  // Returns the codes equal to the given one apart from letter case.
  EXPECT_EQ(case_variant_codes(v, "LOCA_TYPE", "tp"), Names{"TP"});
  EXPECT_EQ(case_variant_codes(v, "LOCA_TYPE", "TP"), Names{"TP"});
  EXPECT_TRUE(case_variant_codes(v, "LOCA_TYPE", "QQQQ").empty());
}

TEST(DictView, StatusHasKey) {
  // KEY counts when it is one '+'-separated part, case aside, even with an empty part after it as
  // in "Key+". Spaces or a longer word do not count.
  const std::pair<const char*, bool> cases[] = {
      {"KEY", true},   {"key", true},   {"KEY+REQUIRED", true}, {"REQUIRED+KEY", true}, {"Key+", true},
      {"KEYS", false}, {" KEY", false}, {"", false},            {"REQUIRED", false},    {"KEY +REQUIRED", false},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(status_has_key(status), expected) << status;
}

TEST(DictView, DocumentOverlayLayers) {
  FileDictOverlay doc;
  // In these rows the seventh field is the parent and the eighth the description. XTRA's parent
  // "-" adds nothing to its ancestors.
  overlay_insert_row(doc, {"GROUP", "XTRA", "", "", "", "", "-", "Extra group"});
  overlay_insert_row(doc, {"HEADING", "XTRA", "XTRA_ID", "key", "ID", "", "", "Id"});
  overlay_insert_row(doc, {"HEADING", "XTRA", "XTRA_REM", "OTHER", "X", "", "", "Remark"});
  overlay_insert_row(doc, {"HEADING", "LOCA", "LOCA_ID", "OTHER", "X", "", "", "Not a key here"});
  overlay_insert_row(doc, {"HEADING", "LOCA", "LOCA_USER", "KEY", "X", "", "", "User key"});
  overlay_insert_row(doc, {"GROUP", "YTRA", "", "", "", "", "XTRA", ""});
  DictView v = standard(DictVersion::V4_2).with_document(doc);

  // The document's lower-case "key" counts as KEY.
  EXPECT_EQ(headings_with_status(v, "XTRA", "KEY"), (std::vector<std::string>{"XTRA_ID"}));
  std::vector<std::string> loca_keys = headings_with_status(v, "LOCA", "KEY");
  // The document's OTHER row for LOCA_ID does not drop the standard key, and the document's new
  // key LOCA_USER comes after the standard ones.
  EXPECT_EQ(loca_keys.front(), "LOCA_ID");
  EXPECT_EQ(loca_keys.back(), "LOCA_USER");
  EXPECT_EQ(headings_with_status(v, "PROJ", "KEY"), (std::vector<std::string>{"PROJ_ID"}));  // KEY+REQUIRED
  EXPECT_EQ(headings_with_status(v, "PROJ", "REQUIRED"), (std::vector<std::string>{"PROJ_ID"}));

  EXPECT_EQ(group_ancestor_set(v, "SAMP"), (std::set<std::string>{"SAMP", "LOCA", "PROJ"}));
  EXPECT_EQ(group_ancestor_set(v, "XTRA"), (std::set<std::string>{"XTRA"}));
  EXPECT_EQ(group_ancestor_set(v, "YTRA"), (std::set<std::string>{"YTRA", "XTRA"}));
  EXPECT_EQ(group_ancestor_set(v, "QQQQ"), (std::set<std::string>{"QQQQ"}));

  EXPECT_EQ(known_group_headings(v, "XTRA"), (Names{"XTRA_ID", "XTRA_REM"}));
  Names loca = known_group_headings(v, "LOCA");
  // Of the two LOCA rows, only LOCA_USER is new, so the known headings grow by one.
  EXPECT_EQ(loca.size(), group_heading_order(v, "LOCA").size() + 1);
  EXPECT_EQ(loca.back(), "LOCA_USER");
  // Lookups other than these three ignore the document.
  EXPECT_FALSE(group_def(v, "XTRA"));
  EXPECT_EQ(heading_def(v, "LOCA", "LOCA_ID")->status, "KEY");
}

TEST(DictView, AncestorWalkStopsOnCycles) {
  FileDictOverlay doc;
  overlay_insert_row(doc, {"GROUP", "AAAA", "", "", "", "", "BBBB", ""});
  overlay_insert_row(doc, {"GROUP", "BBBB", "", "", "", "", "AAAA", ""});
  DictView v = standard(DictVersion::V4_2).with_document(doc);
  // AAAA and BBBB name each other, and the walk stops after visiting both.
  EXPECT_EQ(group_ancestor_set(v, "AAAA"), (std::set<std::string>{"AAAA", "BBBB"}));
}

// Random parent links among a few groups (trees, chains, cycles, links to
// standard groups and to groups nothing defines), asked in random order:
// the memoised answers are the walk's.
TEST(DictView, AncestryAnswersAsTheWalk) {
  // A fixed seed gives the same graphs and queries on every run.
  std::mt19937 rng(5);
  const std::vector<std::string> codes = {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF", "GGGG",
                                          "HHHH", "SAMP", "LOCA", "QQQQ", "-"};
  for (int round = 0; round < 200; ++round) {
    FileDictOverlay doc;
    for (std::size_t i = 0; i < 8; ++i) {
      if (rng() % 5 == 0) continue;  // no GROUP row: undefined
      // Parents are drawn from all codes, including the standard SAMP and LOCA, the undefined QQQQ
      // and "-".
      overlay_insert_row(doc, {"GROUP", codes[i], "", "", "", "", codes[rng() % codes.size()], ""});
    }
    const DictView v = standard(DictVersion::V4_2).with_document(doc);
    GroupAncestry ancestry(v);
    for (int q = 0; q < 60; ++q) {
      // Queries draw from every code but the last, "-".
      const std::string& a = codes[rng() % (codes.size() - 1)];
      const std::string& g = codes[rng() % (codes.size() - 1)];
      EXPECT_EQ(ancestry.is_ancestor(a, g), group_ancestor_set(v, g).contains(a)) << a << " of " << g;
    }
  }
}

TEST(DictView, AncestryOfALongChain) {
  FileDictOverlay doc;
  const int n = 5000;
  auto code = [](int i) { return "X" + std::to_string(i); };
  // X0 has no GROUP row, so the chain X4999 to X1 ends at X0, 5000 groups deep.
  for (int i = 1; i < n; ++i) overlay_insert_row(doc, {"GROUP", code(i), "", "", "", "", code(i - 1), ""});
  const DictView v = standard(DictVersion::V4_2).with_document(doc);
  GroupAncestry ancestry(v);
  // Asking from the deepest group first makes the first query walk the full chain.
  for (int i = n - 1; i > 0; --i) {
    EXPECT_TRUE(ancestry.is_ancestor(code(0), code(i)));
    EXPECT_TRUE(ancestry.is_ancestor(code(i - 1), code(i)));
    EXPECT_FALSE(ancestry.is_ancestor(code(i), code(i - 1)));
  }
  EXPECT_TRUE(ancestry.is_ancestor(code(1234), code(4321)));
  EXPECT_FALSE(ancestry.is_ancestor(code(4321), code(1234)));
}

}  // namespace
}  // namespace borelith
