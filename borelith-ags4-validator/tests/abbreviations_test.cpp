// Rule 16 (PA codes declared in ABBR) with its hints, and the notices about
// the ABBR group's own rows.
#include "groups_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::ags_group;
using testing::all_findings;
using testing::parse_text;

std::vector<std::string> rule16(const std::string& text, bool fyi = true, DictVersion edition = DictVersion::V4_1_1) {
  ParsedFile doc = parse_text(text);
  CheckOptions options;
  options.include_fyi = fyi;
  FindingsMap map;
  detail::check_abbreviation_definitions(doc, DictView{edition}, options, map);
  return all_findings(map);
}

std::string abbr(const std::vector<std::vector<std::string>>& rows) {
  return ags_group("ABBR", {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"}, rows);
}
std::string tran_rcon(std::string rcon) { return ags_group("TRAN", {"TRAN_ISNO", "TRAN_RCON"}, {{"1", rcon}}); }
std::string samp_types(const std::vector<std::string>& values) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& v : values) rows.push_back({v});
  return ags_group("SAMP", {"SAMP_TYPE"}, rows, {"PA"});
}

const std::string k16 = "AGS Format Rule 16|-|SAMP|";
const std::string f16 = "FYI (Related to Rule 16)|-|SAMP|";
std::string undefined(std::string_view quoted_part) {
  return k16 + "Abbreviation " + std::string(quoted_part) + " under SAMP_TYPE is not defined in the ABBR group.";
}

TEST(Abbreviations, CodesOfPaCells) {
  const std::string declared = abbr({{"SAMP_TYPE", "CP", "x"}, {"SAMP_TYPE", "D", "x"}, {"samp_type", "RC", "x"}});
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {ags_group("SAMP", {"SAMP_TYPE"}, {{"Q"}}), {}},
      {samp_types({"A", "B"}), {"AGS Format Rule 16|-|ABBR|ABBR group not found."}},
      {ags_group("ABBR", {"ABBR_HDNG", "ABBR_DESC"}, {}) + samp_types({"A"}), {}},
      // Cut at the concatenator; an ABBR_HDNG in other letter case declares nothing.
      {tran_rcon("+") + declared + samp_types({"CP+RC", "CP"}), {undefined("\"RC\"")}},
      {tran_rcon("") + declared + samp_types({"CP+RC"}), {undefined("\"CP+RC\"")}},
      {declared + samp_types({"CP+RC"}), {undefined("\"CP+RC\"")}},
      // Empty parts are skipped; a part is judged once per distinct value.
      {tran_rcon("+") + declared + samp_types({"A++CP", "A+D", "A+D", ""}), {undefined("\"A\""), undefined("\"A\"")}},
      // Surrounding white space: the hint names the declared code.
      {declared + samp_types({" D"}),
       {undefined("\" D\""),
        f16 + "SAMP_TYPE: abbreviation \" D\" is not defined in the ABBR group, but \"D\" is; they differ only by "
              "surrounding whitespace."}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule16(c.text), c.expected) << c.text;
  EXPECT_EQ(rule16(declared + samp_types({" D"}), false), (std::vector<std::string>{undefined("\" D\"")}));
}

// The heading of a PA column is named in full by the findings of its first
// undefined code, and cut to 100 characters and "…" in those of the rest.
TEST(Abbreviations, LongHeadingIsGivenInFullOnce) {
  const std::string h = "SAMP_T" + std::string(144, 'T'), cut = h.substr(0, 100) + "\u2026";
  const std::string text = abbr({{h, "DX", "x"}}) + ags_group("SAMP", {h}, {{" DX"}, {"DY"}, {"DZ"}}, {"PA"});
  EXPECT_EQ(rule16(text),
            (std::vector<std::string>{
                k16 + "Abbreviation \" DX\" under " + h + " is not defined in the ABBR group.",
                k16 + "Abbreviation \"DY\" under " + cut + " is not defined in the ABBR group.",
                k16 + "Abbreviation \"DZ\" under " + cut + " is not defined in the ABBR group.",
                f16 + h + ": abbreviation \" DX\" is not defined in the ABBR group, but \"DX\" is; they differ only "
                          "by surrounding whitespace."}));
}

TEST(Abbreviations, SuggestionsAndCaseNote) {
  const std::string declared = abbr({{"SAMP_TYPE", "UNDISTURBED", "x"}, {"SAMP_TYPE", "U", "x"}});
  const std::string note =
      " Apart from letter case it matches the declared code \"UNDISTURBED\": AGS 4.2 reads the ABBR list without "
      "regard to case, but python-ags4 still rejects this spelling. fix and merge can rewrite it with recode, or with "
      "on_code_case where the standard list settles the spelling.";
  EXPECT_EQ(rule16(declared + samp_types({"undisturbed"}), false, DictVersion::V4_2),
            (std::vector<std::string>{undefined("\"undisturbed\"") + note}));
  EXPECT_EQ(rule16(declared + samp_types({"undisturbed"}), false, DictVersion::V4_1_1),
            (std::vector<std::string>{undefined("\"undisturbed\"")}));
  // Declared codes first; a standard code that is also declared (U) is
  // offered once. (Errors and hints sit under their own keys.)
  EXPECT_EQ(rule16(declared + samp_types({"UNDISTURBD", "u"})),
            (std::vector<std::string>{
                undefined("\"UNDISTURBD\""), undefined("\"u\""),
                f16 + "\"UNDISTURBD\" under SAMP_TYPE is not defined; did you mean \"UNDISTURBED\" (declared in ABBR)?",
                f16 + "\"u\" under SAMP_TYPE is not defined; did you mean \"U\" (declared in ABBR)?"}));
  // Standard codes of the heading when nothing declared is close; nothing at all when none is.
  EXPECT_EQ(rule16(abbr({{"SAMP_TYPE", "B", "x"}}) + samp_types({"ut", "ZZZZZZZZ"})),
            (std::vector<std::string>{
                undefined("\"ZZZZZZZZ\""), undefined("\"ut\""),
                f16 + "\"ut\" under SAMP_TYPE is not defined; did you mean \"UT\" (standard abbreviation)?"}));
}

TEST(Abbreviations, CaseNoteNamesTenAndCountsTheRest) {
  // Twelve declared spellings of one code: the error for a thirteenth names
  // the first ten in byte order and how many more there are, so that a set
  // of case variants cannot make every error name thousands.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 12; ++i) {
    std::string code = "abcd";
    for (int k = 0; k < 4; ++k) {
      if (i >> k & 1) code[k] = static_cast<char>(code[k] - 'a' + 'A');
    }
    rows.push_back({"SAMP_TYPE", code, "x"});
  }
  const std::vector<std::string> found = rule16(abbr(rows) + samp_types({"ABCD"}), false, DictVersion::V4_2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find(" matches the declared code \"ABCd\", \"ABcD\", \"ABcd\", \"AbCd\", \"AbcD\", "
                          "\"Abcd\", \"aBCd\", \"aBcD\", \"aBcd\", \"abCd\" or 2 more: AGS 4.2"),
            std::string::npos)
      << found[0];
}

std::vector<std::string> notices(const std::string& text, DictVersion edition = DictVersion::V4_1_1) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  const DictView view{edition};
  detail::check_abbr_descriptions(doc, view, map);
  detail::check_abbr_standard_codes(doc, view, map);
  detail::check_abbr_case(doc, map, "FYI (Related to Rule 16)", Severity::Fyi);
  return all_findings(map);
}

TEST(Abbreviations, AbbrRowNotices) {
  const std::string fa = "FYI (Related to Rule 16)|";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Descriptions: letter case alone is no difference, a trailing space is.
      {abbr({{"LOCA_TYPE", "CP", "cable percussion (SHELL and auger)"},
             {"LOCA_TYPE", "RC", "Rotary cored "},
             {"LOCA_TYPE", "TP", "Trial pit"}}),
       {fa + "6|ABBR|LOCA_TYPE: Description of abbreviation \"RC\" is \"Rotary cored \" but it should be \"Rotary "
             "cored\" according to the standard abbreviations list.",
        fa + "7|ABBR|LOCA_TYPE: Description of abbreviation \"TP\" is \"Trial pit\" but it should be \"Trial "
             "pit/trench\" according to the standard abbreviations list."}},
      // Codes the standard list lacks under a standard heading; none under a
      // heading of the document's own.
      {abbr({{"SAMP_TYPE", "ZZZZZZZZ", "mine"}, {"SAMP_TYPE", "ut", "mine"}, {"MY_HDNG", "A", "mine"}}),
       {fa + "5|ABBR|SAMP_TYPE: abbreviation \"ZZZZZZZZ\" is declared in the ABBR group but is not a recognised "
             "standard abbreviation for SAMP_TYPE.",
        fa + "6|ABBR|SAMP_TYPE: abbreviation \"ut\" is declared in the ABBR group but is not a recognised standard "
             "abbreviation for SAMP_TYPE; did you mean \"UT\"?"}},
      // Letter case: three spellings under one heading; repeats and other headings are no finding.
      {abbr({{"MY_HDNG", "ud", "a"}, {"MY_HDNG", "UD", "a"}, {"MY_HDNG", "ud", "a"}, {"MY_HDNG", "Ud", "a"},
             {"MY_OTHER", "UD", "a"}}),
       {fa + "5|ABBR|MY_HDNG: codes \"ud\", \"UD\" and \"Ud\" differ only by letter case; some importers treat them "
             "as the same code."}},
      // Without ABBR_DESC the other two notices still run.
      {ags_group("ABBR", {"ABBR_HDNG", "ABBR_CODE"}, {{"MY_HDNG", "a"}, {"MY_HDNG", "A"}}),
       {fa + "5|ABBR|MY_HDNG: codes \"a\" and \"A\" differ only by letter case; some importers treat them as the "
             "same code."}},
  };
  for (const auto& c : cases) EXPECT_EQ(notices(c.text), c.expected) << c.text;

  ParsedFile doc = parse_text(abbr({{"MY_HDNG", "x", "a"}, {"MY_HDNG", "X", "a"}}));
  FindingsMap map;
  detail::check_abbr_case(doc, map, "Warning (Related to Rule 16)", Severity::Warning);
  EXPECT_EQ(all_findings(map),
            (std::vector<std::string>{"Warning (Related to Rule 16)|5|ABBR|MY_HDNG: codes \"x\" and \"X\" differ only "
                                      "by letter case; some importers treat them as the same code. AGS 4.2 treats "
                                      "ABBR codes as case-insensitive."}));
}

}  // namespace
}  // namespace borelith
