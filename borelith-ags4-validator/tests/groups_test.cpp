// Rules 13, 14, 15 and 17, the TRAN_AGS notice, and which warning and FYI
// steps of the group rules run for which options and edition.
#include "groups_internal.h"
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::all_findings;
using testing::parse_text;

// Parses the text, runs one check step on an empty findings map, and flattens the map with
// all_findings, so each case below compares a bar-joined list of key, line (or "-"), group and
// text.
template <class Step>
std::vector<std::string> run(const std::string& text, Step step) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  step(doc, map);
  return all_findings(map);
}

// Both row-count checks go into one map, PROJ under Rule 13 and TRAN under Rule 14, so a single
// case can show a finding from each, as the case with neither group does.
std::vector<std::string> row_counts(const std::string& text) {
  return run(text, [](const ParsedFile& doc, FindingsMap& map) {
    detail::check_group_row_count(doc, "PROJ", "AGS Format Rule 13", map);
    detail::check_group_row_count(doc, "TRAN", "AGS Format Rule 14", map);
  });
}

TEST(Groups, ProjAndTranRowCounts) {
  const std::string proj = ags_group("PROJ", {"PROJ_ID"}, {{"P1"}});
  const std::string tran = ags_group("TRAN", {"TRAN_ISNO"}, {{"1"}});
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // A missing group is reported with line "-", an empty group at its GROUP line, and each DATA row
  // past the first at its own line. The three-row TRAN case therefore gives two findings, one for
  // each of the second and third rows.
  const Case cases[] = {
      {proj + tran, {}},
      {ags_group("LOCA", {"LOCA_ID"}, {}),
       {"AGS Format Rule 13|-|PROJ|PROJ group not found.", "AGS Format Rule 14|-|TRAN|TRAN group not found."}},
      {tran + ags_group("PROJ", {"PROJ_ID"}, {}),
       {"AGS Format Rule 13|6|PROJ|The PROJ group must contain at least one DATA row."}},
      {proj + ags_group("TRAN", {"TRAN_ISNO"}, {{"1"}, {"2"}, {"3"}}),
       {"AGS Format Rule 14|11|TRAN|The TRAN group must contain only one DATA row.",
        "AGS Format Rule 14|12|TRAN|The TRAN group must contain only one DATA row."}},
      // Rows after a reopening GROUP row count as well.
      {proj + tran + "\"GROUP\",\"PROJ\"\r\n\"DATA\",\"P2\"\r\n",
       {"AGS Format Rule 13|12|PROJ|The PROJ group must contain only one DATA row."}},
  };
  for (const auto& c : cases) EXPECT_EQ(row_counts(c.text), c.expected) << c.text;
}

// check_tran_ags files its notice under whatever key and severity it is handed, here the plain key
// "FYI".
TEST(Groups, TranAgsNotice) {
  auto notice = [](const std::string& text) {
    return run(text, [](const ParsedFile& doc, FindingsMap& map) {
      detail::check_tran_ags(doc, map, "FYI", Severity::Fyi);
    });
  };
  auto tran = [](std::string value) { return ags_group("TRAN", {"TRAN_ISNO", "TRAN_AGS"}, {{"1", value}}); };
  // The tail that follows the quoted value in every notice text.
  const std::string text = ". The standard editions are 4.0.3 / 4.0.4 / 4.1 / 4.1.1 / 4.2.";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // The value is trimmed before it is judged, so " 4.3 " shows as "4.3". "4.0" and an empty value
  // raise nothing. A heading spelled in lower case is not read as TRAN_AGS.
  const Case cases[] = {
      {tran(" 4.1 "), {}},
      {tran("4.0"), {}},
      {tran("4.0.3"), {}},
      {tran(""), {}},
      {tran(" 4.3 "), {"FYI|-|TRAN|TRAN_AGS is not a recognized AGS4 version: \"4.3\"" + text}},
      {tran("4.1.1a"), {"FYI|-|TRAN|TRAN_AGS is not a recognized AGS4 version: \"4.1.1a\"" + text}},
      // Only the first row is read, even when it lacks the cell.
      {ags_group("TRAN", {"TRAN_ISNO", "TRAN_AGS"}, {{"1"}, {"2", "9"}}), {}},
      {ags_group("TRAN", {"TRAN_ISNO", "tran_ags"}, {{"1", "9"}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(notice(c.text), c.expected) << c.text;
}

// check_unit_definitions is given no options, so it always runs in these cases.
std::vector<std::string> units(const std::string& text) {
  return run(text, [](const ParsedFile& doc, FindingsMap& map) { detail::check_unit_definitions(doc, map); });
}

TEST(Groups, UnitDefinitions) {
  const std::string unit = ags_group("UNIT", {"UNIT_UNIT", "UNIT_DESC"}, {{"m", "metres"}, {"%", "percent"}});
  std::string k15 = "AGS Format Rule 15|-|UNIT|";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // The expected units come in byte order. Space (0x20) sorts before 'P' (0x50), which sorts
  // before 'k' (0x6B), giving " m", "Pa", "kPa". The SAMP UNIT row holds "kPa" before GEOL uses
  // it, so that place is the one reported. The type " PU " still marks GEOL_A as a unit column,
  // while the unit value " m" keeps its space.
  const Case cases[] = {
      {ags_group("SAMP", {"SAMP_TOP", "SAMP_X"}, {}, {"2DP", "PU"}, {"kPa", ""}), {k15 + "UNIT group not found."}},
      // First place wins; units come in byte order (upper case first); UNIT
      // and empty units are no units.
      {unit + ags_group("SAMP", {"SAMP_TOP", "SAMP_BASE", "SAMP_A"}, {}, {"2DP", "2DP", "X"}, {"kPa", "UNIT", ""}) +
           ags_group("GEOL", {"GEOL_A", "GEOL_B"}, {{"kPa", "Pa"}, {" m", "m"}, {"", ""}}, {" PU ", "PU"}, {"m", ""}),
       {k15 + "Unit \" m\" (first used in column GEOL_A of GEOL) is not defined in the UNIT group.",
        k15 + "Unit \"Pa\" (first used in column GEOL_B of GEOL) is not defined in the UNIT group.",
        k15 + "Unit \"kPa\" (first used in the UNIT row of SAMP) is not defined in the UNIT group."}},
      // A PU column beyond the HEADING row.
      {unit + "\"GROUP\",\"GEOL\"\r\n\"HEADING\",\"GEOL_A\"\r\n\"TYPE\",\"X\",\"PU\"\r\n\"DATA\",\"a\",\"mm\"\r\n",
       {k15 + "Unit \"mm\" (first used in column ? of GEOL) is not defined in the UNIT group."}},
      // Without UNIT_UNIT every unit is undefined.
      {ags_group("UNIT", {"UNIT_DESC"}, {{"m"}}, {"X"}, {"m"}),
       {k15 + "Unit \"m\" (first used in the UNIT row of UNIT) is not defined in the UNIT group."}},
  };
  for (const auto& c : cases) EXPECT_EQ(units(c.text), c.expected) << c.text;
}

// check_type_definitions is likewise run on its own, without options.
std::vector<std::string> types(const std::string& text) {
  return run(text, [](const ParsedFile& doc, FindingsMap& map) { detail::check_type_definitions(doc, map); });
}

TEST(Groups, TypeDefinitions) {
  std::string k17 = "AGS Format Rule 17|-|TYPE|";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // The last case lacks TYPE_TYPE, so both used types are reported, in byte order ("ID" before
  // "X").
  const Case cases[] = {
      {ags_group("SAMP", {"SAMP_TOP"}, {}, {"2DP"}), {k17 + "TYPE group not found."}},
      // " X " is used as X; a definition " 2DP" does not define 2DP; the
      // TYPE group's own TYPE row counts as a use.
      {ags_group("TYPE", {"TYPE_TYPE"}, {{"X"}, {" 2DP"}}) +
           ags_group("SAMP", {"SAMP_A", "SAMP_B", "SAMP_C"}, {}, {" X ", "2DP", "TYPE"}),
       {k17 + "Data type \"2DP\" is not defined in the TYPE group."}},
      {ags_group("TYPE", {"TYPE_DESC"}, {{"X"}}, {"X"}) + ags_group("SAMP", {"SAMP_A"}, {}, {"ID"}),
       {k17 + "Data type \"ID\" is not defined in the TYPE group.",
        k17 + "Data type \"X\" is not defined in the TYPE group."}},
  };
  for (const auto& c : cases) EXPECT_EQ(types(c.text), c.expected) << c.text;
}

// The notice keys check_groups fills, and how many findings each.
std::map<std::string, std::size_t> notices(const ParsedFile& doc, bool warnings, bool fyi, DictVersion edition) {
  // Runs the whole check_groups step for one edition and one pair of option flags. It keeps only
  // the keys that are not AGS Format Rule keys and counts the findings under each.
  CheckOptions options;
  options.include_warnings = warnings;
  options.include_fyi = fyi;
  FindingsMap map;
  detail::check_groups(doc, DictView{edition}, options, map);
  std::map<std::string, std::size_t> out;
  for (const auto& [key, list] : map) {
    // Rule findings are dropped because these cases compare only warning and FYI output.
    if (!key.starts_with("AGS Format Rule")) out[key] = list.size();
  }
  return out;
}

// How to read the table: Warning (Related to Rule 16) appears only for 4.2. When warnings are on
// as well as FYI, the plain "FYI" key and FYI (Related to Rule 18) no longer appear. Under 4.2,
// FYI (Related to Rule 16) also falls from 2 findings to 1.
TEST(Groups, WhichNoticesRun) {
  // An unrecognised TRAN_AGS; ABBR codes U and u under one heading (u also
  // no standard code); a DICT row that drops KEY from SAMP_TOP and one with
  // a blank DICT_GRP.
  const ParsedFile doc = parse_text(
      ags_group("TRAN", {"TRAN_ISNO", "TRAN_AGS"}, {{"1", "4.3"}}) +
      ags_group("ABBR", {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"},
                {{"SAMP_TYPE", "U", "Undisturbed sample - open drive"},
                 {"SAMP_TYPE", "u", "Undisturbed sample - open drive"}}) +
      ags_group("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT"},
                {{"HEADING", "SAMP", "SAMP_TOP", "OTHER"}, {"HEADING", "", "X", ""}}));
  const std::string w14 = "Warning (Related to Rule 14)", w16 = "Warning (Related to Rule 16)",
                    w18 = "Warning (Related to Rule 18)", f16 = "FYI (Related to Rule 16)",
                    f18 = "FYI (Related to Rule 18)", fyi = "FYI";
  struct Case {
    bool warnings, fyi;
    DictVersion edition;
    std::map<std::string, std::size_t> expected;
  };
  const Case cases[] = {
      {false, false, DictVersion::V4_1_1, {}},
      {true, false, DictVersion::V4_1_1, {{w14, 1}, {w18, 2}}},
      {false, true, DictVersion::V4_1_1, {{fyi, 1}, {f16, 2}, {f18, 1}}},
      {true, true, DictVersion::V4_1_1, {{w14, 1}, {w18, 2}, {f16, 2}}},
      {true, false, DictVersion::V4_2, {{w14, 1}, {w16, 1}, {w18, 2}}},
      {false, true, DictVersion::V4_2, {{fyi, 1}, {f16, 2}, {f18, 1}}},
      {true, true, DictVersion::V4_2, {{w14, 1}, {w16, 1}, {w18, 2}, {f16, 1}}},
  };
  // The flags and the edition text are printed so that a failing row of the table can be
  // identified.
  for (const auto& c : cases) {
    EXPECT_EQ(notices(doc, c.warnings, c.fyi, c.edition), c.expected)
        << c.warnings << c.fyi << " " << c.edition.text();
  }
}

}  // namespace
}  // namespace borelith
