/*
 * Covers the road from text to findings: resolve_edition picks a dictionary edition from a forced
 * choice or the TRAN_AGS text that tran_ags_value reads, validate runs the rules and adds edition
 * notices, decode_source and read_source turn bytes or a path into a ParsedFile, run_rules
 * compares declared types with the standard dictionary, and custom dictionary overlays add DICT
 * notices. The last test pushes random, odd and truncated bytes through decoding, validation and
 * JSON rendering.
 */
#include <borelith/validator/findings_json.h>
#include <borelith/validator/rule_runner.h>
#include <borelith/validator/validate.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::lines_and_texts;
using testing::parse_text;

// The path is relative to the component folder, as in the catalogue test.
std::string slurp_golden_input() {
  std::ifstream in("tests/golden/several_rules.ags", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ResolveEdition, DeclaredTexts) {
  struct Case {
    std::optional<std::string_view> declared;
    std::string edition;  // empty: UnsupportedEdition
    std::string resolution;
  };
  // Blank or absent text falls back to 4.1.1; a known edition, once trimmed, is exact; other
  // 4.0-like texts are guessed as 4.0.4, "+4.1.2" as 4.1.1 and "4.2.0" as 4.2; unknown 4.x minors
  // and non-numeric texts fall back; major 3 is refused.
  const Case cases[] = {
      {std::nullopt, "4.1.1", "fallback"}, {"", "4.1.1", "fallback"},    {" \t", "4.1.1", "fallback"},
      {"4.0.3", "4.0.3", "exact"},         {" 4.1 ", "4.1", "exact"},     {"4.2", "4.2", "exact"},
      {"4", "4.0.4", "guessed"},           {"4.", "4.0.4", "guessed"},    {"4.x", "4.0.4", "guessed"},
      {"4.0.9", "4.0.4", "guessed"},       {"04.00", "4.0.4", "guessed"}, {"+4.1.2", "4.1.1", "guessed"},
      {"4.2.0", "4.2", "guessed"},         {"4.3", "4.1.1", "fallback"},  {"4.10", "4.1.1", "fallback"},
      {"AGS4", "4.1.1", "fallback"},       {"-4.1", "4.1.1", "fallback"}, {"5.0", "4.1.1", "fallback"},
      {"4a.1", "4.1.1", "fallback"},       {"3", "", ""},                 {"3.1", "", ""},
      {"4.4294967296", "4.0.4", "guessed"},
  };
  for (const auto& c : cases) {
    // The first argument is the forced edition; nullopt leaves the choice to the declared text.
    auto r = resolve_edition(std::nullopt, c.declared);
    if (c.edition.empty()) {
      ASSERT_FALSE(r) << *c.declared;
      // The refusal carries the declared text unchanged.
      EXPECT_EQ(r.error(), EngineError::unsupported_edition(std::string(*c.declared)));
      continue;
    }
    ASSERT_TRUE(r) << c.declared.value_or("(none)");
    EXPECT_EQ(r->first.text(), c.edition) << c.declared.value_or("(none)");
    EXPECT_EQ(resolution_text(r->second), c.resolution) << c.declared.value_or("(none)");
  }
  // A forced edition wins even over "3.1", which on its own is refused.
  auto forced = resolve_edition(DictVersion::V4_0_3, "3.1");
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->first, DictVersion::V4_0_3);
  EXPECT_EQ(forced->second, EditionResolution::Forced);
}

std::string tran(std::string_view ags) {
  // Builds a TRAN group whose single DATA row puts the given text under TRAN_AGS, the second
  // column.
  return "\"GROUP\",\"TRAN\"\r\n\"HEADING\",\"TRAN_ISNO\",\"TRAN_AGS\"\r\n\"UNIT\",\"\",\"\"\r\n\"TYPE\",\"X\",\"X\"\r\n"
         "\"DATA\",\"1\",\"" +
         std::string(ags) + "\"\r\n";
}

TEST(TranAgs, OnlyTheFirstRowCounts) {
  // The value is trimmed, and a blank one counts as absent.
  EXPECT_EQ(tran_ags_value(parse_text(tran(" 4.1 "))), std::optional<std::string>("4.1"));
  EXPECT_EQ(tran_ags_value(parse_text(tran(" "))), std::nullopt);
  // The first row's empty value gives nullopt even though the second row declares 4.2, so only the
  // first DATA row is read.
  EXPECT_EQ(tran_ags_value(parse_text(tran("") + "\"DATA\",\"2\",\"4.2\"\r\n")), std::nullopt);
  EXPECT_EQ(tran_ags_value(parse_text("\"GROUP\",\"TRAN\"\r\n\"HEADING\",\"TRAN_AGS\"\r\n\"DATA\"\r\n")),
            std::nullopt);
  EXPECT_EQ(tran_ags_value(parse_text("\"GROUP\",\"PROJ\"\r\n")), std::nullopt);
}

const std::string kUpgrade =
    "TRAN_AGS declares 4.0.3 but the file uses \"{}\", a heading introduced in 4.0.4 \u2014 validated against 4.0.4. "
    "Set TRAN_AGS to 4.0.4 (or remove the heading) to make the file self-consistent.";

std::string upgrade_text(std::string_view heading) {
  std::string s = kUpgrade;
  // kUpgrade holds exactly one "{}", which is replaced by the heading.
  return s.replace(s.find("{}"), 2, heading);
}

TEST(Validate, UpgradeTo404) {
  const std::string loca = "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\",\"LOCA_ORID\",\"LOCA_NATD\"\r\n";
  const std::string gchm = "\"GROUP\",\"GCHM\"\r\n\"HEADING\",\"LOCA_ID\",\"GCHM_RTXT\"\r\n";
  CheckOptions o;
  // A null source path means no checks that need the file's location.
  auto r = validate(parse_text(tran("4.0.3") + loca), o, nullptr);
  ASSERT_TRUE(r);
  // TRAN_AGS says 4.0.3 but LOCA_NATD appears, so the edition moves to 4.0.4 as Guessed, with one
  // unlined FYI on group TRAN.
  EXPECT_EQ(r->edition, DictVersion::V4_0_4);
  EXPECT_EQ(r->resolution, EditionResolution::Guessed);
  EXPECT_EQ(lines_and_texts(r->findings, "FYI"), (std::vector<std::string>{"-|" + upgrade_text("LOCA_NATD")}));
  EXPECT_EQ(r->findings["FYI"][0].group, "TRAN");
  EXPECT_EQ(r->findings["FYI"][0].severity, Severity::Fyi);

  // Two such headings still give a single notice, here naming GCHM_RTXT.
  r = validate(parse_text(tran("4.0.3") + loca + gchm), o, nullptr);
  EXPECT_EQ(lines_and_texts(r->findings, "FYI"), (std::vector<std::string>{"-|" + upgrade_text("GCHM_RTXT")}));

  // A forced edition is never moved, so no FYI appears.
  o.forced_edition = DictVersion::V4_0_3;
  r = validate(parse_text(tran("4.0.3") + loca), o, nullptr);
  EXPECT_EQ(r->edition, DictVersion::V4_0_3);
  EXPECT_EQ(r->resolution, EditionResolution::Forced);
  EXPECT_FALSE(r->findings.contains("FYI"));
}

TEST(Validate, FailuresComeBeforeAnyRule) {
  CheckOptions o;
  // check_files asks for checks outside the document; with no source path validate refuses with
  // world_check_requires_source and exit code 5 before any rule runs.
  o.check_files = true;
  auto r = validate(parse_text(tran("4.1")), o, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error_kind(), "world_check_requires_source");
  EXPECT_EQ(r.error().exit_code(), 5);
  // An unsupported edition is likewise refused before the rules.
  r = validate(parse_text(tran("3.0")), o, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "AGS edition \"3.0\" is not supported \u2014 only AGS4 editions 4.0.3/4.0.4/4.1/4.1.1/4.2 are bundled");
  // With a source path the rules and the FILE folder check run.
  const std::filesystem::path source = "/nonexistent-borelith/a.ags";
  // The source folder does not exist, so the FILE group draws one Rule 20 finding.
  r = validate(parse_text(tran("4.1") + "\"GROUP\",\"FILE\"\r\n"), o, &source);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->findings["AGS Format Rule 20"].size(), 1u);
}

TEST(Validate, Sources) {
  // Text with no GROUP row is refused with exit code 4.
  auto r = decode_source("\"HEADING\",\"A\"\r\n", encoding_of(EncodingId::Utf8));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not a parseable AGS4 file: no GROUP rows found");
  EXPECT_EQ(r.error().exit_code(), 4);
  // Malformed bytes are replaced, not refused.
  EXPECT_TRUE(decode_source("\"GROUP\",\"\xFF\"\r\n", encoding_of(EncodingId::Utf8)));

  auto missing = read_source("/nonexistent-borelith/a.ags", encoding_of(EncodingId::Utf8));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "file not found: /nonexistent-borelith/a.ags");
  EXPECT_EQ(missing.error().error_kind(), "not_found");
  // A directory path is an io error whose message ends in "Is a directory".
  auto folder = read_source(std::filesystem::temp_directory_path(), encoding_of(EncodingId::Utf8));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error_kind(), "io");
  EXPECT_EQ(folder.error().message(), "read error on " + std::filesystem::temp_directory_path().string() +
                                          ": Is a directory");

  // The process id in the name keeps concurrent runs from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("borelith-read-" + std::to_string(::getpid()));
  { std::ofstream(path) << "\"GROUP\",\"PROJ\"\r\n"; }
  auto ok = read_source(path, encoding_of(EncodingId::Utf8));
  // The file is removed before the assertion so a failure does not leave it behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->group_order, (std::vector<std::string>{"PROJ"}));
}

// A group with a TYPE row declaring `types` for `headings`.
std::string typed_group(std::string_view code, std::string_view headings, std::string_view types) {
  // The UNIT row has no fields; headings and types arrive already quoted and comma-joined.
  return "\"GROUP\",\"" + std::string(code) + "\"\r\n\"HEADING\"," + std::string(headings) + "\r\n\"UNIT\"\r\n\"TYPE\"," +
         std::string(types) + "\r\n";
}

TEST(RuleRunner, DeclaredTypeStep) {
  const std::string doc = typed_group("LOCA", R"("LOCA_ID","LOCA_NATE","LOCA_GL","LOCA_ID","LOCA_QQ")",
                                      R"(" X ","2dp","2DP","ID","X","1DP")") +
                          typed_group("PROJ", R"("PROJ_ID")", R"("X")") +
                          typed_group("GEOL", R"("LOCA_ID","GEOL_TOP")", R"("","")");
  ParsedFile parsed = parse_text(doc);
  auto run = [&](bool warnings, bool fyi, DictVersion edition) {
    CheckOptions o;
    o.include_warnings = warnings;
    o.include_fyi = fyi;
    FindingsMap map;
    run_rules(parsed, DictView{edition}, o, map);
    return map;
  };
  FindingsMap none = run(false, false, DictVersion::V4_1_1);
  // With both tiers off, neither key is created at all.
  EXPECT_FALSE(none.contains("Warning (Related to Rule 8)"));
  EXPECT_FALSE(none.contains("FYI (Related to Rule 8)"));

  FindingsMap both = run(true, true, DictVersion::V4_1_1);
  EXPECT_EQ(lines_and_texts(both, "Warning (Related to Rule 8)"),
            (std::vector<std::string>{"4|LOCA.LOCA_ID is a KEY heading declared X; the 4.1.1 dictionary type is ID."}));
  EXPECT_EQ(lines_and_texts(both, "FYI (Related to Rule 8)"),
            (std::vector<std::string>{"4|LOCA.LOCA_NATE is declared 2dp; the 4.1.1 dictionary type is 2DP.",
                                      "8|PROJ.PROJ_ID is declared X; the 4.1.1 dictionary type is ID."}));
  const Finding& w = both["Warning (Related to Rule 8)"][0];
  EXPECT_EQ(w.group, "LOCA");
  EXPECT_EQ(w.severity, Severity::Warning);
  // finding_json writes line, group, desc, then the location and severity, in this key order.
  EXPECT_EQ(finding_json(w),
            R"({"line":4,"group":"LOCA","desc":"LOCA.LOCA_ID is a KEY heading declared X; the 4.1.1 dictionary type is ID.","target":"heading","field_index":0,"heading":"LOCA_ID","severity":"warning"})");

  // The message names the edition in use, here 4.2.
  FindingsMap warnings_only = run(true, false, DictVersion::V4_2);
  EXPECT_EQ(lines_and_texts(warnings_only, "Warning (Related to Rule 8)"),
            (std::vector<std::string>{"4|LOCA.LOCA_ID is a KEY heading declared X; the 4.2 dictionary type is ID."}));
  EXPECT_FALSE(warnings_only.contains("FYI (Related to Rule 8)"));

  // Only the standard tables are compared against, whatever the view layers.
  CustomDictOverlay custom;
  custom.edition = DictVersion::V4_1_1;
  // Even with an overlay declaring LOCA_ID as X, the comparison uses the standard table, so the
  // warning stays.
  custom.headings[heading_key("LOCA", "LOCA_ID")] = CustomHeadingDef{"X", "", "KEY", ""};
  DictView view{DictVersion::V4_1_1};
  view.custom = &custom;
  CheckOptions o;
  o.include_warnings = true;
  FindingsMap map;
  run_rules(parsed, view, o, map);
  EXPECT_EQ(map["Warning (Related to Rule 8)"].size(), 1u);
}

TEST(Validate, CustomDictionaryNotices) {
  CustomDictOverlay custom;
  custom.edition = DictVersion::V4_1_1;
  // The expected output has two DICT notices (SAMP's new parent and LOCA_ID's lost KEY status) and
  // one FYI (LOCA_NATE's type change); ZZZZ, LOCA's description and LOCA_GL's entry draw nothing.
  custom.groups["SAMP"] = CustomGroupDef{"PROJ", "Samples"};      // re-parented (standard: LOCA)
  custom.groups["ZZZZ"] = CustomGroupDef{"LOCA", "new group"};    // not standard: nothing
  custom.groups["LOCA"] = CustomGroupDef{"PROJ", "other description"};  // same parent: nothing
  custom.headings[heading_key("LOCA", "LOCA_ID")] = CustomHeadingDef{"ID", "", "OTHER", ""};
  custom.headings[heading_key("LOCA", "LOCA_GL")] = CustomHeadingDef{"2DP", "ft", "OTHER", "changed"};
  custom.headings[heading_key("LOCA", "LOCA_NATE")] = CustomHeadingDef{"3DP", "m", "OTHER", ""};
  ParsedFile doc = parse_text(tran("4.2"));
  auto run = [&](bool warnings, bool fyi) {
    CheckOptions o;
    o.include_warnings = warnings;
    o.include_fyi = fyi;
    // The resolution is passed through, and the edition comes from the overlay, not TRAN_AGS's
    // 4.2.
    auto r = validate_with_custom_overlay(doc, o, custom, EditionResolution::Structural, nullptr);
    EXPECT_TRUE(r);
    EXPECT_EQ(r->edition, DictVersion::V4_1_1);
    EXPECT_EQ(r->resolution, EditionResolution::Structural);
    return std::move(r->findings);
  };
  FindingsMap both = run(true, true);
  EXPECT_EQ(lines_and_texts(both, "DICT"),
            (std::vector<std::string>{
                "-|custom dictionary re-parents standard group SAMP from \"LOCA\" to \"PROJ\" \u2014 honoured, but it "
                "reshapes the standard tree.",
                "-|custom dictionary demotes standard KEY heading LOCA/LOCA_ID to status \"OTHER\" \u2014 honoured, "
                "but it changes row identity."}));
  EXPECT_EQ(lines_and_texts(both, "FYI (Related to DICT)"),
            (std::vector<std::string>{"-|custom dictionary overrides standard heading LOCA/LOCA_NATE (2DP/OTHER "
                                      "\u2192 3DP/OTHER) \u2014 honoured."}));
  // The demotion notice is filed under group LOCA.
  EXPECT_EQ(both["DICT"][1].group, "LOCA");
  FindingsMap fyi_only = run(false, true);
  // DICT notices go with warnings, so turning warnings off drops them while the FYI stays.
  EXPECT_FALSE(fyi_only.contains("DICT"));
  EXPECT_EQ(fyi_only["FYI (Related to DICT)"].size(), 1u);
  EXPECT_FALSE(run(false, false).contains("FYI (Related to DICT)"));
  // A replacing overlay is not compared with the standard, so neither notice key appears.
  custom.layered = false;
  FindingsMap replacing = run(true, true);
  EXPECT_FALSE(replacing.contains("DICT"));
  EXPECT_FALSE(replacing.contains("FYI (Related to DICT)"));
}

TEST(Validate, LoadedCustomDictionaryThroughTheOptions) {
  // A layered JSON dictionary that demotes LOCA_ID, placed over 4.1.1.
  auto loaded = load_custom_dictionary(
      R"({"groups":{"LOCA":{"parent":"PROJ","headings":[["LOCA_ID","OTHER","ID"]]}}})",
      encoding_of(EncodingId::Utf8), DictPlacement::forced_edition(DictVersion::V4_1_1), "site.json");
  ASSERT_TRUE(loaded);
  ParsedFile doc = parse_text(tran("4.2"));
  CheckOptions o;
  o.include_warnings = true;
  o.custom_dictionary = &*loaded;
  auto r = validate(doc, o, nullptr);
  ASSERT_TRUE(r);
  // The loaded dictionary's forced placement sets both the edition and the Forced resolution.
  EXPECT_EQ(r->edition, DictVersion::V4_1_1);  // the dictionary's, not TRAN_AGS's
  EXPECT_EQ(r->resolution, EditionResolution::Forced);
  EXPECT_EQ(r->findings["DICT"].size(), 1u);
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

// Whatever the bytes, the road from bytes to findings ends in findings or an
// engine error; it never crashes and the findings always render.
TEST(Validate, GarbageGivesFindingsOrAnEngineError) {
  // Fixed odd inputs: long runs of quotes or commas, bare CRs, a GROUP row with an unclosed quote
  // run, and a group followed by 999 commas.
  std::vector<std::string> inputs = {std::string(4096, '"'), std::string(4096, ','), std::string(100, '\r'),
                                     "\"GROUP\"" + std::string(3000, '"'), "\"GROUP\",\"A\"\r\n" + std::string(999, ',')};
  constexpr std::string_view kAlphabet = "\",\r\nGROUPHEADINGUNITTYPEDATA\xC3\xA9\xFF 0123456789.-eE:";
  // A fixed seed and a wrapping 64-bit multiply-add make the 50 random documents the same on every
  // run; the bits above 33 pick each byte from the alphabet.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int n = 0; n < 50; ++n) {
    // Each random document starts with a whole GROUP row, so it gets past decoding's no-GROUP
    // refusal into validation.
    std::string bytes = "\"GROUP\",\"R\"\r\n";
    for (int i = 0; i < 400; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      bytes.push_back(kAlphabet[(state >> 33) % kAlphabet.size()]);
    }
    inputs.push_back(std::move(bytes));
  }
  const std::string clean = slurp_golden_input();
  // Every prefix of the golden file whose length is a multiple of 7, from the empty text up to the
  // file's size.
  for (std::size_t cut = 0; cut <= clean.size(); cut += 7) inputs.push_back(clean.substr(0, cut));

  CheckOptions o;
  o.include_warnings = o.include_fyi = true;
  std::size_t judged = 0;
  for (const std::string& input : inputs) {
    auto doc = decode_source(input, encoding_of(EncodingId::Utf8));
    // A decoding refusal must still carry a message.
    if (!doc) {
      EXPECT_FALSE(doc.error().message().empty());
      continue;
    }
    auto outcome = validate(*doc, o, nullptr);
    // A decoded document must always validate, whatever its content.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(findings_to_json("<bytes>", outcome->findings).empty());
    // The NDJSON text is rendered only to show that rendering does not crash.
    findings_to_ndjson(outcome->findings);
    ++judged;
  }
  // More than 50 inputs must reach validation, so refusals cannot take most of the inputs.
  EXPECT_GT(judged, 50u);
}

}  // namespace
}  // namespace borelith
