// Rule 10c: child rows against the KEY cells of the declared parent's rows,
// with the blank-key warning and the FYI on other groups the child keys on.
#include "lookup_indexes_internal.h"
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::findings_under;
using testing::location_text;
using testing::parse_text;

std::vector<std::string> rule10c(const std::string& text, bool warnings = false, bool fyi = false,
                                 DictVersion edition = DictVersion::V4_1_1) {
  ParsedFile doc = parse_text(text);
  CheckOptions options;
  options.include_warnings = warnings;
  options.include_fyi = fyi;
  FindingsMap map;
  detail::check_relational(doc, DictView{edition}, options, map);
  return findings_under(map, {"AGS Format Rule 10c", "Warning (Related to Rule 10c)", "FYI (Related to Rule 10c)"});
}

// A DICT group declaring (type, group, heading, status, parent) rows.
std::string dict(const std::vector<std::vector<std::string>>& rows) {
  return ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_PGRP"}, rows);
}

const std::string k10c = "AGS Format Rule 10c|";
const std::string kUndefined =
    "Could not check parent entries: group not defined in the standard dictionary or DICT group.";
const std::string kBlankParent = "Parent group is left blank in the dictionary.";
std::string blank_keys_warning(std::string_view parent, std::string_view keys) {
  return "Parentage not checked: every " + std::string(parent) + " key field on this row (" + std::string(keys) +
         ") is empty, so the row claims no parent; a standalone record and a blanked key look the same here.";
}

const std::vector<std::string> kSampKeys = {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"};

TEST(ParentLinks, StandardGroups) {
  const std::string loca = ags_group("LOCA", {"LOCA_ID"}, {{"BH1"}, {""}});  // lines 1-6
  struct Case {
    std::string text;
    bool warnings;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // LOCA itself is exempt; existing parents, then an orphan, a key that
      // differs by a trailing space, and an empty key matching an empty
      // parent key. Blank keys warn only when warnings are asked for.
      {loca + ags_group("SAMP", kSampKeys,
                        {{"BH1", "1"}, {"BH9", "1"}, {"BH1 ", "1"}, {"", "2"}, {"  ", "3"}}),
       true,
       {k10c + "12|SAMP|No parent entry in LOCA for KEY combination: BH9",
        k10c + "13|SAMP|No parent entry in LOCA for KEY combination: BH1 ",
        "Warning (Related to Rule 10c)|14|SAMP|" + blank_keys_warning("LOCA", "LOCA_ID"),
        "Warning (Related to Rule 10c)|15|SAMP|" + blank_keys_warning("LOCA", "LOCA_ID")}},
      {loca + ags_group("SAMP", kSampKeys, {{"", "2"}}), false, {}},
      {ags_group("SAMP", kSampKeys, {{"BH1"}}), true, {k10c + "-|SAMP|Parent group LOCA is not in the file."}},
      // The child's HEADING row lacks the parent's KEY heading.
      {loca + ags_group("SAMP", {"SAMP_TOP"}, {{"1"}}), true,
       {k10c + "8|SAMP|Could not check parent entries: KEY fields missing in SAMP or LOCA (see Rule 10a)."}},
      // ... and likewise the parent's.
      {ags_group("LOCA", {"LOCA_NATE"}, {{"1"}}) + ags_group("GEOL", {"LOCA_ID", "GEOL_TOP", "GEOL_BASE"}, {{"BH1"}}),
       true, {k10c + "7|GEOL|Could not check parent entries: KEY fields missing in GEOL or LOCA (see Rule 10a)."}},
      // Known to a later edition only.
      {ags_group("CBRP", {"LOCA_ID"}, {{"BH1"}}), true, {k10c + "-|CBRP|" + kUndefined}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule10c(c.text, c.warnings), c.expected) << c.text;
}

TEST(ParentLinks, FindingLocations) {
  ParsedFile doc = parse_text(ags_group("LOCA", {"LOCA_ID"}, {{"BH1"}}) +
                              ags_group("SAMP", kSampKeys, {{"BH1"}, {"BH2"}, {""}}));
  CheckOptions options;
  options.include_warnings = true;
  FindingsMap map;
  detail::check_relational(doc, DictView{DictVersion::V4_1_1}, options, map);
  EXPECT_EQ(location_text(map.at("AGS Format Rule 10c").at(0)), "cell - - 2 error");
  EXPECT_EQ(location_text(map.at("Warning (Related to Rule 10c)").at(0)), "cell - - 3 warning");
}

TEST(ParentLinks, DeclaredParentFollowsTheEdition) {
  // PMTL hangs under PMTD in 4.0.3 and under PMTG from 4.0.4 on.
  const std::string text =
      ags_group("LOCA", {"LOCA_ID"}, {{"BH1"}}) +
      ags_group("PMTG", {"LOCA_ID", "PMTG_DPTH", "PMTG_TESN"}, {{"BH1", "1.00", "1"}}) +
      ags_group("PMTL", {"LOCA_ID", "PMTG_DPTH", "PMTG_TESN", "PMTD_SEQ", "PMTL_LNO"},
                {{"BH1", "1.00", "1", "1", "1"}});
  EXPECT_EQ(rule10c(text, true, false, DictVersion::V4_0_3),
            (std::vector<std::string>{k10c + "-|PMTL|Parent group PMTD is not in the file."}));
  EXPECT_EQ(rule10c(text, true, false, DictVersion::V4_1_1), (std::vector<std::string>{}));
}

TEST(ParentLinks, GroupsTheDictGroupDeclares) {
  // PPPP is a root ("-"), CCCC its child keyed on both of PPPP's KEY headings.
  const std::string declared = dict({{"GROUP", "PPPP", "", "", "-"},
                                     {"HEADING", "PPPP", "PPPP_A", "KEY", ""},
                                     {"HEADING", "PPPP", "PPPP_B", "KEY", ""},
                                     {"GROUP", "CCCC", "", "", "PPPP"},
                                     {"HEADING", "CCCC", "PPPP_A", "KEY", ""},
                                     {"HEADING", "CCCC", "PPPP_B", "KEY", ""},
                                     {"HEADING", "CCCC", "CCCC_X", "KEY", ""}});  // lines 1-11
  const std::string parent = ags_group("PPPP", {"PPPP_A", "PPPP_B"}, {{"A", ""}, {"A", "B"}});  // 12-17
  const std::string child = ags_group("CCCC", {"PPPP_A", "PPPP_B", "CCCC_X"},
                                      {{"A", "", "1"}, {"A", "B ", "2"}, {" ", "", "3"}, {"Z", "B", "4"}});  // 18-25
  EXPECT_EQ(rule10c(declared + parent + child, true),
            (std::vector<std::string>{
                k10c + "-|PPPP|" + kBlankParent,
                k10c + "23|CCCC|No parent entry in PPPP for KEY combination: A|B ",
                k10c + "25|CCCC|No parent entry in PPPP for KEY combination: Z|B",
                "Warning (Related to Rule 10c)|24|CCCC|" + blank_keys_warning("PPPP", "PPPP_A, PPPP_B"),
            }));

  // A parent without KEY headings; a parent KEY heading the child does not
  // key on; a group nobody defines.
  const std::string keyless = dict({{"GROUP", "PPPP", "", "", ""},
                                    {"GROUP", "CCCC", "", "", "PPPP"},
                                    {"HEADING", "CCCC", "CCCC_X", "KEY", ""}});  // lines 1-7
  EXPECT_EQ(rule10c(keyless + ags_group("PPPP", {"PPPP_A"}, {{"A"}}) + ags_group("CCCC", {"CCCC_X"}, {{"1"}})),
            (std::vector<std::string>{k10c + "-|PPPP|" + kBlankParent,
                                      k10c + "-|CCCC|No KEY fields are defined in the parent group (PPPP)."}));
  const std::string unkeyed = dict({{"GROUP", "PPPP", "", "", "-"},
                                    {"HEADING", "PPPP", "PPPP_A", "KEY", ""},
                                    {"HEADING", "PPPP", "PPPP_B", "KEY", ""},
                                    {"GROUP", "CCCC", "", "", "PPPP"},
                                    {"HEADING", "CCCC", "CCCC_X", "KEY", ""}});
  EXPECT_EQ(rule10c(unkeyed + parent + ags_group("CCCC", {"CCCC_X"}, {{"1"}}) + ags_group("QQQQ", {"QQQQ_A"}, {})),
            (std::vector<std::string>{
                k10c + "-|PPPP|" + kBlankParent,
                k10c + "-|CCCC|PPPP_A, PPPP_B defined as KEY field(s) in the parent group (PPPP) but not in the child "
                       "group.",
                k10c + "-|QQQQ|" + kUndefined}));
}

TEST(ParentLinks, OtherOwnersOfTheChildKeys) {
  const std::string lbst = ags_group("LBST", {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "LBSG_REF",
                                              "LBST_TEST"},
                                     {});  // HEADING on line 2
  const std::string fyi =
      "FYI (Related to Rule 10c)|2|LBST|LBST keys on SAMP_TOP, SAMP_REF, SAMP_TYPE, SAMP_ID, owned by SAMP, while "
      "declaring LBSG as its parent. Every KEY field of SAMP is present in LBST, so those cells identify an SAMP row "
      "too \u2014 and Rule 10c checks the declared LBSG link only, so nothing verifies that row exists.";
  // LOCA owns LOCA_ID as well but is dropped as an ancestor of SAMP.
  EXPECT_EQ(rule10c(lbst, false, true),
            (std::vector<std::string>{k10c + "-|LBST|Parent group LBSG is not in the file.", fyi}));
  EXPECT_EQ(rule10c(lbst, true, false),
            (std::vector<std::string>{k10c + "-|LBST|Parent group LBSG is not in the file."}));

  ParsedFile doc = parse_text(lbst);
  CheckOptions options;
  options.include_fyi = true;
  FindingsMap map;
  detail::check_relational(doc, DictView{DictVersion::V4_1_1}, options, map);
  EXPECT_EQ(location_text(map.at("FYI (Related to Rule 10c)").at(0)), "group - - - fyi");

  // SAMP's children carry its keys as their parent's: no FYI, and a prefix
  // naming no group (SPEC) owns nothing.
  EXPECT_EQ(rule10c(ags_group("LNMC", {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "SPEC_REF",
                                       "SPEC_DPTH"},
                              {}),
                    false, true),
            (std::vector<std::string>{k10c + "-|LNMC|Parent group SAMP is not in the file."}));
  // Exempt groups get neither the checks nor the FYI.
  EXPECT_EQ(rule10c(ags_group("LOCA", {"LOCA_ID"}, {{"BH1"}}) + ags_group("FILE", {"FILE_FSET"}, {{"x"}}), true, true),
            (std::vector<std::string>{}));
}

// Every KEY and REQUIRED name of a group is looked up among its headings,
// and every KEY name of a parent or of another owner among the child's
// KEY names: the work grows with the headings and names, not with their
// product, however many KEY headings a DICT group declares.
TEST(ParentLinks, LookupsAreLinearInHeadingsAndKeyNames) {
  constexpr std::size_t n = 300;
  const auto names = [](const std::string& code) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(code + "_K" + std::to_string(i));
    return out;
  };
  const std::vector<std::string> parent_keys = names("PPPP"), owner_keys = names("OOOO");
  std::vector<std::string> child_keys = parent_keys;
  child_keys.insert(child_keys.end(), owner_keys.begin(), owner_keys.end());
  std::vector<std::vector<std::string>> declared = {{"GROUP", "PPPP", "", "", "-"},
                                                    {"GROUP", "OOOO", "", "", "-"},
                                                    {"GROUP", "CCCC", "", "", "PPPP"}};
  for (const auto& [code, keys] : {std::pair{"PPPP", &parent_keys}, {"OOOO", &owner_keys}, {"CCCC", &child_keys}}) {
    for (const std::string& k : *keys) declared.push_back({"HEADING", code, k, "KEY+REQUIRED", ""});
  }
  const std::vector<std::string> row(2 * n, "A"), orphan(2 * n, "B");
  const std::string text = dict(declared) + ags_group("PPPP", parent_keys, {{row.begin(), row.begin() + n}}) +
                           ags_group("OOOO", owner_keys, {}) + ags_group("CCCC", child_keys, {row, orphan});
  const std::uint64_t before = detail::work_steps;
  const std::vector<std::string> found = rule10c(text, true, true);
  const std::uint64_t steps = detail::work_steps - before;
  ASSERT_EQ(found.size(), 4u);
  EXPECT_TRUE(found[2].starts_with(k10c + std::to_string(declared.size() + 19) +
                                   "|CCCC|No parent entry in PPPP for KEY combination: B|B|"))
      << found[2];
  EXPECT_TRUE(found[3].starts_with("FYI (Related to Rule 10c)|")) << found[3];
  // 4n headings and 4n KEY names (each REQUIRED too); a walk along a row
  // per name took some 5n^2 steps.
  EXPECT_LE(steps, 8 * 8 * n);
}

// The KEY headings of a group are listed once per check, not once per
// child that asks about them: many children keyed on one heading of an
// owner with many KEY headings cost the children plus the owner's
// headings.
TEST(ParentLinks, KeyHeadingsAreListedOncePerCheck) {
  constexpr std::size_t m = 300, children = 100;
  std::vector<std::vector<std::string>> declared = {{"GROUP", "OOOO", "", "", "-"}};
  for (std::size_t i = 0; i < m; ++i) declared.push_back({"HEADING", "OOOO", "OOOO_K" + std::to_string(i), "KEY", ""});
  std::string groups;
  for (std::size_t c = 0; c < children; ++c) {
    const std::string code = "C" + std::to_string(100 + c);
    declared.push_back({"GROUP", code, "", "", "LOCA"});
    declared.push_back({"HEADING", code, "OOOO_K0", "KEY", ""});
    groups += ags_group(code, {"OOOO_K0"}, {{"a"}});
  }
  const std::uint64_t before = detail::work_steps;
  const std::vector<std::string> found = rule10c(dict(declared) + groups, false, true);
  const std::uint64_t steps = detail::work_steps - before;
  ASSERT_EQ(found.size(), children);
  EXPECT_EQ(found.back(), k10c + "-|C199|Parent group LOCA is not in the file.");
  EXPECT_LE(steps, 4 * (m + children));  // listing the owner's for each child took m * children
}

}  // namespace
}  // namespace borelith
