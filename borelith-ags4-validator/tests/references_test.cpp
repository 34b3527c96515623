// Rule 19b (headings borrowed from other groups) and Rule 20 (FILE_FSET
// values defined in the FILE group).
#include "lookup_indexes_internal.h"
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::all_findings;
using testing::location_text;
using testing::parse_text;

FindingsMap judge(const std::string& text, const DictView& view = DictView{DictVersion::V4_1_1}) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_references(doc, view, map);
  return map;
}

std::string samp(const std::vector<std::string>& headings) { return ags_group("SAMP", headings, {}); }

std::string dict_heading(std::string_view group, std::string_view heading) {
  return ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG"},
                   {{"HEADING", std::string(group), std::string(heading)}});
}

const std::string k19b = "AGS Format Rule 19b|";
const std::string kCouldNot = "Group XXXX referred to in XXXX_ID could not be found in either the standard dictionary "
                              "or the DICT group.";
const std::string kDoesNot = "XXXX_ID does not start with the name of this group, nor is it defined in another group.";

TEST(References, BorrowedHeadings) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {samp({"LOCA_ID", "SAMP_ID", "SPEC_REF", "TEST_X", "NOPREFIX"}), {}},
      {samp({"LOCA_ID", "LOCA_FOO"}),
       {k19b + "2|SAMP|Heading \"LOCA_FOO\" neither starts with group SAMP nor is defined in another group."}},
      // Declared for SAMP itself: the prefix misleads.
      {dict_heading("SAMP", "LOCA_FOO") + samp({"LOCA_FOO"}),
       {k19b + "7|SAMP|Heading \"LOCA_FOO\" is defined under group SAMP but its prefix names group LOCA; rename it "
               "or define it under LOCA."}},
      // Declared for another group: some definition lists it.
      {dict_heading("GEOL", "LOCA_FOO") + samp({"LOCA_FOO"}), {}},
      {samp({"XXXX_ID"}), {k19b + "2|SAMP|" + kCouldNot, k19b + "2|SAMP|" + kDoesNot}},
      {dict_heading("GEOL", "XXXX_ID") + samp({"XXXX_ID"}), {k19b + "7|SAMP|" + kCouldNot}},
      // A standard heading of another group borrowed under a third prefix.
      {samp({"GEOL_LEG"}), {}},
      {"\"GROUP\",\"SAMP\"\r\n\"DATA\",\"x\"\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_findings(judge(c.text)), c.expected) << c.text;

  const FindingsMap map = judge(samp({"SAMP_ID", "LOCA_FOO"}));
  EXPECT_EQ(location_text(map.at("AGS Format Rule 19b").at(0)), "heading 1 LOCA_FOO - error");
}

// The headings a group is known to have are gathered once per check, not
// once per heading that borrows from it: n headings borrowed from a group
// the DICT group gives n headings cost some n steps, not n^2.
TEST(References, BorrowedHeadingsAreLinearInTheLender) {
  constexpr std::size_t n = 400;
  std::vector<std::vector<std::string>> declared;
  std::vector<std::string> borrowed;
  for (std::size_t i = 0; i < n; ++i) {
    declared.push_back({"HEADING", "OOOO", "OOOO_H" + std::to_string(i)});
    borrowed.push_back(i % 2 ? declared.back()[2] : "OOOO_X" + std::to_string(i));
  }
  const std::string text =
      ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG"}, declared) + ags_group("XXXX", borrowed, {});
  const std::uint64_t before = detail::work_steps;
  const FindingsMap map = judge(text);
  const std::uint64_t steps = detail::work_steps - before;
  ASSERT_EQ(map.at("AGS Format Rule 19b").size(), n / 2);
  EXPECT_EQ(map.at("AGS Format Rule 19b").back().desc,
            "Heading \"OOOO_X398\" neither starts with group XXXX nor is defined in another group.");
  EXPECT_LE(steps, 4 * n);  // the lender's headings gathered per borrowed heading took n^2 / 2
}

TEST(References, CustomDictionary) {
  CustomDictOverlay custom;
  custom.edition = DictVersion::V4_1_1;
  custom.groups["CUST"] = CustomGroupDef{"", "custom"};
  custom.headings[heading_key("CUST", "CUST_ID")] = CustomHeadingDef{"X", "", "KEY", "id"};
  custom.order_additions["CUST"] = {"CUST_ID"};
  DictView view{DictVersion::V4_1_1};
  view.custom = &custom;
  const std::string text = samp({"LOCA_ID", "CUST_ID"});
  EXPECT_TRUE(all_findings(judge(text, view)).empty());
  // Replacing: the standard tables no longer define LOCA or LOCA_ID.
  custom.layered = false;
  EXPECT_EQ(all_findings(judge(text, view)),
            (std::vector<std::string>{
                k19b + "2|SAMP|Group LOCA referred to in LOCA_ID could not be found in either the standard "
                       "dictionary or the DICT group.",
                k19b + "2|SAMP|LOCA_ID does not start with the name of this group, nor is it defined in another "
                       "group."}));
}

TEST(References, FileSets) {
  const std::string file = ags_group("FILE", {"FILE_FSET", "FILE_NAME"}, {{"FS1", "a.pdf"}});  // lines 1-5
  const std::string loca =
      ags_group("LOCA", {"LOCA_ID", "FILE_FSET"}, {{"BH1", "FS1"}, {"BH2", "FS2"}, {"BH3", ""}, {"BH4", " "},
                                                   {"BH5", "-"}, {"BH6", "FS1 "}});  // DATA on lines 10-15
  const std::string k20 = "AGS Format Rule 20|";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {file + loca,
       {k20 + "11|LOCA|FILE_FSET \"FS2\" is not defined in the FILE group.",
        k20 + "15|LOCA|FILE_FSET \"FS1 \" is not defined in the FILE group."}},
      {loca + ags_group("GEOL", {"FILE_FSET"}, {{"FS3"}}),
       {k20 + "-|FILE|FILE group not found, but FILE_FSET entries are used elsewhere."}},
      // FILE without FILE_FSET: every reference is undefined.
      {ags_group("FILE", {"FILE_NAME"}, {{"a.pdf"}}) + ags_group("GEOL", {"FILE_FSET"}, {{"FS1"}}),
       {k20 + "10|GEOL|FILE_FSET \"FS1\" is not defined in the FILE group."}},
      // Cells without a letter or digit are no references, so no FILE group is needed.
      {ags_group("GEOL", {"FILE_FSET"}, {{"-"}, {""}, {" "}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_findings(judge(c.text)), c.expected) << c.text;

  const FindingsMap map = judge(file + loca);
  EXPECT_EQ(location_text(map.at("AGS Format Rule 20").at(0)), "cell 1 FILE_FSET 2 error");
}

}  // namespace
}  // namespace borelith
