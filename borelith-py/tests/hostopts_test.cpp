/*
 * Tests the parsers that turn the host's optional string arguments into engine options: the
 * edition, the encoding label, the emit mode and a custom dictionary given by path or bytes. Each
 * parser returns either a value or a Failure (BadArgs for arguments, BadDict for dictionaries,
 * both exiting with 5). The message quotes the offending input. A ScratchFolder supplies real
 * files, a directory and a missing path for the dictionary cases. custom_dict_label derives the
 * name a loaded dictionary is reported under.
 */
#include "hostopts.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace borelith::py {
namespace {

TEST(EditionArgTest, AutomaticEditionsAndRefusals) {
  // Every edition refusal ends with this list of the accepted values.
  const char* kExpected = "; expected auto|4.0.3|4.0.4|4.1|4.1.1|4.2";
  struct Case {
    std::optional<std::string_view> in;
    std::optional<DictVersion> edition;  // when accepted
    std::string_view refused_as;         // quoted value in the message, when refused
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {"auto", std::nullopt, ""},
      {" auto\t", std::nullopt, ""},
      {"4.1", DictVersion::V4_1, ""},
      {" 4.1.1 ", DictVersion::V4_1_1, ""},
      {"\xc2\xa0" "4.2\xe3\x80\x80", DictVersion::V4_2, ""},  // Unicode white space trimmed
      {"4.0.3", DictVersion::V4_0_3, ""},
      {"AUTO", std::nullopt, R"("AUTO")"},
      {"Auto", std::nullopt, R"("Auto")"},
      {" 4.3 ", std::nullopt, R"("4.3")"},
      {"4.10", std::nullopt, R"("4.10")"},
      {"v4.2\n", std::nullopt, R"("v4.2")"},
      {"4.2\x01", std::nullopt, R"("4.2\u{1}")"},
  };
  for (const Case& c : cases) {
    auto got = parse_edition_arg(c.in);
    const std::string label(c.in.value_or("<none>"));
    // An empty refused_as marks a case that must be accepted, possibly as automatic.
    if (c.refused_as.empty()) {
      ASSERT_TRUE(got.has_value()) << label;
      EXPECT_EQ(*got, c.edition) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error(), (Failure{FailureKind::BadArgs, "unknown edition " + std::string(c.refused_as) + kExpected}));
      EXPECT_EQ(got.error().exit_code(), 5);
    }
  }
}

// Unlike parse_edition_arg, dict_version_from_label neither trims nor knows auto, so only an exact
// label matches.
TEST(EditionArgTest, LabelsMatchExactly) {
  EXPECT_EQ(dict_version_from_label("4.0.4"), DictVersion::V4_0_4);
  EXPECT_EQ(dict_version_from_label(" 4.1"), std::nullopt);
  EXPECT_EQ(dict_version_from_label("4.10"), std::nullopt);
  EXPECT_EQ(dict_version_from_label("auto"), std::nullopt);
}

// No label means UTF-8. Labels are trimmed and aliases such as Latin-9 and cp1252 resolve. A
// refusal quotes the label untrimmed, with its tab and quote escaped.
TEST(EncodingArgTest, LabelsAndTheRefusalShowingTheLabelAsPassed) {
  EXPECT_EQ((*encoding_arg(std::nullopt))->id, EncodingId::Utf8);
  EXPECT_EQ((*encoding_arg(" Latin-9 "))->id, EncodingId::Iso8859_15);
  EXPECT_EQ((*encoding_arg("cp1252"))->id, EncodingId::Windows1252);
  auto refused = encoding_arg("\tno such\"label");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (Failure{FailureKind::BadArgs, R"(unknown encoding "\tno such\"label")"}));
}

// Absent or blank means Autofix. Other values are trimmed and matched without regard to ASCII
// case. A refusal shows the trimmed, lower-cased value, and non-ASCII letters pass through
// unchanged.
TEST(EmitModeTest, ModesAndRefusals) {
  EXPECT_EQ(*parse_emit_mode(std::nullopt), EmitMode::Autofix);
  EXPECT_EQ(*parse_emit_mode(""), EmitMode::Autofix);
  EXPECT_EQ(*parse_emit_mode("  "), EmitMode::Autofix);
  EXPECT_EQ(*parse_emit_mode("REPORT"), EmitMode::Report);
  EXPECT_EQ(*parse_emit_mode(" Strict\n"), EmitMode::Strict);
  EXPECT_EQ(*parse_emit_mode("autofix"), EmitMode::Autofix);
  const struct {
    std::string_view in, message;
  } refused[] = {
      {"Auto", R"(unknown mode "auto"; expected autofix|report|strict)"},
      {" Fast ", R"(unknown mode "fast"; expected autofix|report|strict)"},
      {"r\xc3\xa9port", "unknown mode \"r\xc3\xa9port\"; expected autofix|report|strict"},
  };
  for (const auto& r : refused) {
    auto got = parse_emit_mode(r.in);
    ASSERT_FALSE(got.has_value()) << r.in;
    EXPECT_EQ(got.error(), (Failure{FailureKind::BadArgs, std::string(r.message)}));
  }
}

}  // namespace
}  // namespace borelith::py

namespace borelith::py {
namespace {

// One group with one KEY heading, enough for custom_dict_arg to accept it.
constexpr std::string_view kDictionary = R"({"groups":{"XTRA":{"headings":[["XTRA_ID","KEY","ID"]]}}})";
// Declares nothing, which custom_dict_arg refuses as a dictionary with no groups or headings.
constexpr std::string_view kEmptyDictionary = R"({"groups":{}})";

const Encoding& utf8() { return encoding_of(EncodingId::Utf8); }

// With neither path nor bytes the call succeeds with an empty optional, even with replace set and
// an edition forced. The conflict between those switches is therefore only checked once a
// dictionary is given.
TEST(CustomDictTest, NeitherPathNorBytesMeansNoDictionaryWhateverTheSwitches) {
  auto got = custom_dict_arg(std::nullopt, std::nullopt, true, DictVersion::V4_2, utf8());
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
}

// A forced edition layers the dictionary over it (Forced). Replace without an edition makes an
// unlayered replacement reported as 4.2 (Replacement). Otherwise the dictionary is layered over
// 4.2 (Structural). Bytes are always labelled custom-dict.
TEST(CustomDictTest, BytesAreLabelledCustomDictAndPlacedAsAsked) {
  struct Case {
    bool replace;
    EditionChoice forced;
    bool layered;
    DictVersion edition;
    EditionResolution resolution;
  };
  const Case cases[] = {
      {false, DictVersion::V4_1, true, DictVersion::V4_1, EditionResolution::Forced},
      {true, std::nullopt, false, DictVersion::V4_2, EditionResolution::Replacement},
      {false, std::nullopt, true, DictVersion::V4_2, EditionResolution::Structural},
  };
  for (const Case& c : cases) {
    auto got = custom_dict_arg(std::nullopt, std::string(kDictionary), c.replace, c.forced, utf8());
    ASSERT_TRUE(got.has_value() && got->has_value()) << (got ? "" : got.error().message);
    const LoadedCustomDictionary& dict = **got;
    EXPECT_EQ(dict.name, "custom-dict");
    EXPECT_EQ(dict.layered, c.layered);
    EXPECT_EQ(dict.edition, c.edition);
    EXPECT_EQ(dict.resolution, c.resolution);
    EXPECT_EQ(dict.definitions.groups.count("XTRA"), 1u);
  }
}

// The file is read and the bytes ignored; the empty bytes would have been refused had they been
// used.
TEST(CustomDictTest, ThePathWinsOverTheBytesAndNamesTheLabel) {
  ScratchFolder dir;
  const std::string path = dir.write("dicts/site.json", kDictionary);
  auto got = custom_dict_arg(path, std::string(kEmptyDictionary), false, std::nullopt, utf8());
  ASSERT_TRUE(got.has_value() && got->has_value()) << (got ? "" : got.error().message);
  EXPECT_EQ((*got)->name, "site.json");
}

// Checks run in this order: an unreadable path, then replace with a forced edition, then an empty
// dictionary. Every refusal is BadDict with exit code 5, naming the label: custom-dict for bytes,
// the file name for a path.
TEST(CustomDictTest, RefusalsInTheirOrder) {
  ScratchFolder dir;
  const std::string missing = dir.at("nope.json");
  const std::string present = dir.write("site.json", kDictionary);
  const std::string empty = dir.write("empty.json", kEmptyDictionary);
  const std::string combined =
      "dict_replace cannot be combined with dict_version (a forced base contradicts a full replacement)";
  struct Case {
    std::optional<std::string> path, bytes;
    bool replace;
    EditionChoice forced;
    std::string message;
  };
  const Case cases[] = {
      // An unreadable path is reported first, whatever the bytes and switches.
      {missing, std::string(kDictionary), true, DictVersion::V4_2,
       "cannot read --dict " + missing + ": No such file or directory (os error 2)"},
      {dir.at(""), std::nullopt, false, std::nullopt,
       "cannot read --dict " + dir.at("") + ": Is a directory (os error 21)"},
      {present, std::nullopt, true, DictVersion::V4_2, combined},
      {std::nullopt, std::string(kEmptyDictionary), true, DictVersion::V4_0_3, combined},
      {std::nullopt, std::string(kEmptyDictionary), false, std::nullopt,
       "bad --dict custom-dict: dictionary declares no groups or headings"},
      {empty, std::string(kDictionary), false, DictVersion::V4_2,
       "bad --dict empty.json: dictionary declares no groups or headings"},
  };
  for (const Case& c : cases) {
    auto got = custom_dict_arg(c.path, c.bytes, c.replace, c.forced, utf8());
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error(), (Failure{FailureKind::BadDict, c.message}));
    EXPECT_EQ(got.error().exit_code(), 5);
  }
}

// The label is the path's last normal component, and a trailing separator or . is dropped, so a/./
// gives a. Where no such component exists (., .., a/.., root, empty) or it is not valid UTF-8, the
// label falls back to custom-dict.
TEST(CustomDictTest, LabelIsTheFinalFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"dicts/site.json", "site.json"}, {"site.json", "site.json"}, {"a/b/", "b"},
      {"a/./", "a"},                    {"/abs/x.ags", "x.ags"},    {"a/..", "custom-dict"},
      {"..", "custom-dict"},            {".", "custom-dict"},       {"/", "custom-dict"},
      {"", "custom-dict"},              {"d/x\xff", "custom-dict"},
  };
  for (auto [path, label] : cases) EXPECT_EQ(custom_dict_label(path), label) << path;
}

}  // namespace
}  // namespace borelith::py
