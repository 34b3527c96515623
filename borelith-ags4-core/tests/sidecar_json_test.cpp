// The `.ags.idx` text: the writer's exact layout, the reader's refusals and
// what it tolerates, and round trips that must keep every distinction.
#include <borelith/core/sidecar_json.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace borelith {
namespace {

// Sixty-four hex digits, the shape a SHA-256 digest takes in the file section.
const std::string kSha = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A certificate of a file with PROJ and LOCA, resolved automatically, no
// custom dictionary, the FYI tier not run.
Sidecar example() {
  Sidecar s;
  s.file.size = 925;
  s.file.sha256 = kSha;
  s.validation.validator = "borelith_ags4";
  s.validation.engine = "00112233aabbccdd";
  s.validation.checked_at = "2024-05-01T10:00:00Z";
  // Auto mode records both the edition it resolved to and how it was resolved.
  s.validation.edition = EditionAuto{"4.1.1", "exact"};
  s.validation.encoding = "UTF-8";
  // Errors measured as 0 and FYI not measured are different states, and both must survive a write.
  s.validation.errors = TierCoverage::measured(0);
  s.validation.warnings = TierCoverage::measured(3);
  s.validation.fyi = TierCoverage::not_measured();
  // Spans are half-open byte ranges. PROJ covers bytes 0 to 310 and LOCA the rest of the 925
  // bytes.
  s.groups["LOCA"] = {{310, 925}};
  s.groups["PROJ"] = {{0, 310}};
  s.order = {"PROJ", "LOCA"};
  // An engaged empty list is written as [], distinct from none, which is written as null.
  s.defines.emplace();
  return s;
}

// The writer's exact text up to the groups map: two-space indent, every object and array on its
// own lines, optional members written as null.
const std::string kHead = R"({
  "version": 2,
  "file": {
    "size": 925,
    "sha256": "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",
    "etag": null,
    "last_modified": null
  },
  "validation": {
    "validator": "borelith_ags4",
    "engine": "00112233aabbccdd",
    "compat": null,
    "checked_at": "2024-05-01T10:00:00Z",
    "edition": {
      "mode": "auto",
      "resolved": "4.1.1",
      "resolution": "exact"
    },
    "encoding": "UTF-8",
    "custom_dict": null,
    "errors": {
      "state": "measured",
      "count": 0
    },
    "warnings": {
      "state": "measured",
      "count": 3
    },
    "fyi": {
      "state": "not_measured"
    }
  },
  "groups": {
)";
// Each span is a two-number array nested in the code's list of spans.
const std::string kLoca = R"(    "LOCA": [
      [
        310,
        925
      ]
    ])";
const std::string kProj = R"(    "PROJ": [
      [
        0,
        310
      ]
    ])";
const std::string kTail = R"(
  },
  "order": [
    "PROJ",
    "LOCA"
  ],
  "defines": []
})";

// The example text with its groups in the map's iteration order, which the
// format leaves open.
std::string example_text(const Sidecar& s) {
  // The expected text follows whichever code the map yields first, so the test holds for either
  // iteration order.
  const bool loca_first = s.groups.begin()->first == "LOCA";
  return kHead + (loca_first ? kLoca + ",\n" + kProj : kProj + ",\n" + kLoca) + kTail;
}

// Replaces only the first occurrence. A missing target fails the test and returns the text
// unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string write(const Sidecar& s) {
  auto text = sidecar_to_json(s);
  EXPECT_TRUE(text.has_value());
  // A failed write yields the empty text after recording the failure.
  return text.has_value() ? *text : std::string();
}

Sidecar read(const std::string& text) {
  auto s = sidecar_from_json(text);
  EXPECT_TRUE(s.has_value()) << (s.has_value() ? "" : s.error().message());
  return s.has_value() ? *s : Sidecar{};
}

TEST(SidecarWriter, WritesTheLayoutByteForByte) {
  const Sidecar s = example();
  EXPECT_EQ(write(s), example_text(s));
  // Writing the same value twice gives the same bytes.
  EXPECT_EQ(write(s), write(s));
}

TEST(SidecarWriter, OptionalValuesEmptyContainersAndEscapes) {
  Sidecar s = example();
  s.groups.clear();
  s.order.clear();
  s.defines.reset();
  s.file.etag = "W/\"x\"";
  s.validation.edition = EditionForced{"4.2"};
  s.validation.custom_dict = CustomDictRef{"site.json", "ab"};
  s.validation.checked_at = "a\tb\x1f" "c\u00e9/\x7f";
  const std::string text = write(s);
  EXPECT_NE(text.find("\"etag\": \"W/\\\"x\\\"\",\n"), std::string::npos);
  EXPECT_NE(text.find("    \"edition\": {\n      \"mode\": \"forced\",\n      \"edition\": \"4.2\"\n    },\n"),
            std::string::npos);
  EXPECT_NE(text.find("    \"custom_dict\": {\n      \"name\": \"site.json\",\n      \"hash\": \"ab\"\n    },\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"checked_at\": \"a\\tb\\u001fc\u00e9/\x7f\""), std::string::npos);
  // Empty containers are written inline, and a reset defines becomes null.
  EXPECT_NE(text.find("  \"groups\": {},\n  \"order\": [],\n  \"defines\": null\n}"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST(SidecarWriter, GroupOpenedThreeTimesKeepsItsSpansInFileOrder) {
  Sidecar s = example();
  s.groups.clear();
  // A code reopened three times keeps three spans, in file order, and reads back equal.
  s.groups["SAMP"] = {{0, 10}, {20, 30}, {40, 50}};
  s.order = {"SAMP"};
  const std::string text = write(s);
  EXPECT_NE(text.find("    \"SAMP\": [\n      [\n        0,\n        10\n      ],\n      [\n        20,\n        30\n"
                      "      ],\n      [\n        40,\n        50\n      ]\n    ]\n  },"),
            std::string::npos);
  EXPECT_EQ(read(text), s);
}

TEST(SidecarWriter, RefusesTextThatIsNotUtf8) {
  Sidecar s = example();
  // One text that is not UTF-8 makes the whole write fail rather than emit invalid JSON.
  s.validation.checked_at = "\xff";
  auto text = sidecar_to_json(s);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "schema error: sidecar serialize: a text is not valid UTF-8");
}

TEST(SidecarReader, RoundTripsKeepEveryDistinction) {
  Sidecar s = example();
  EXPECT_EQ(read(write(s)), s);

  // Measured 0 against not measured; a recorded empty list against none.
  s.validation.errors = TierCoverage::measured(0);
  s.validation.warnings = TierCoverage::not_measured();
  s.validation.fyi = TierCoverage::measured(0);
  s.defines.reset();
  s.validation.compat = "compat-1";
  s.validation.custom_dict = CustomDictRef{"d", std::string(64, 'A')};
  s.validation.edition = EditionForced{"4.1.1"};
  s.file.etag = "e";
  s.file.last_modified = "yesterday";
  s.validation.checked_at = "";
  const Sidecar back = read(write(s));
  EXPECT_EQ(back, s);
  EXPECT_FALSE(back.validation.warnings.is_measured());
  EXPECT_EQ(back.validation.fyi.count, 0u);
  EXPECT_FALSE(back.defines.has_value());
  // A forced edition differs from an auto one resolved to the same text, though edition_text gives
  // "4.1.1" for both.
  EXPECT_NE(back.validation.edition, EditionInput(EditionAuto{"4.1.1", "forced"}));
  EXPECT_EQ(edition_text(back.validation.edition), "4.1.1");
  EXPECT_TRUE(edition_is_forced(back.validation.edition));
}

TEST(SidecarReader, RefusesEveryMalformedText) {
  const std::string base = example_text(example());
  // Builds levels of nested empty arrays.
  auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // the whole display text
  };
  const std::string parse = "schema error: sidecar parse: ";
  // Each case changes one spot of the writer's text, so the reported line and column point at that
  // change.
  const Case cases[] = {
      {"another version", replaced(base, "\"version\": 2", "\"version\": 1"),
       "schema error: sidecar version 1 unsupported (expected 2) \u2014 rebuild it"},
      {"version as a string", replaced(base, "\"version\": 2", "\"version\": \"2\""),
       parse + "wrong type: found string \"2\", expected u32 at line 2 column 14"},
      {"version beyond u32", replaced(base, "\"version\": 2", "\"version\": 4294967298"),
       parse + "number out of range: found 4294967298, expected u32 at line 2 column 14"},
      {"byte-order mark", "\xef\xbb\xbf" + base, parse + "syntax error: expected value at line 1 column 1"},
      {"text after the object", base + "\n{}", parse + "characters after the top-level object at line 53 column 1"},
      {"duplicate member", replaced(base, "\"size\": 925,", "\"size\": 925, \"size\": 925,"),
       parse + "duplicate member \"size\" at line 4 column 18"},
      {"negative integer", replaced(base, "\"size\": 925", "\"size\": -1"),
       parse + "number out of range: found -1, expected u64 at line 4 column 13"},
      {"fractional integer", replaced(base, "\"size\": 925", "\"size\": 1.5"),
       parse + "wrong type: found floating point 1.5, expected u64 at line 4 column 13"},
      {"exponent", replaced(base, "\"size\": 925", "\"size\": 9e2"),
       parse + "wrong type: found floating point 9e2, expected u64 at line 4 column 13"},
      {"size beyond u64", replaced(base, "\"size\": 925", "\"size\": 18446744073709551616"),
       parse + "number out of range: found 18446744073709551616, expected u64 at line 4 column 13"},
      {"count beyond u32", replaced(base, "\"count\": 3", "\"count\": 4294967296"),
       parse + "number out of range: found 4294967296, expected u32 at line 28 column 6"},
      {"depth 128 inside an edition object",
       replaced(base, "\"mode\": \"auto\",", "\"mode\": \"auto\", \"x\": " + deep(125) + ","),
       parse + "nesting too deep: more than 127 levels at line 15 column 152"},
      {"tier as a bare integer, older version",
       replaced(replaced(base, "\"version\": 2", "\"version\": 1"), "\"fyi\": {\n      \"state\": \"not_measured\"\n    }",
                "\"fyi\": 0"),
       parse + "wrong type: found integer 0, expected internally tagged enum TierCoverage at line 29 column 12"},
      {"variant text in another case", replaced(base, "\"mode\": \"auto\"", "\"mode\": \"Auto\""),
       parse + "unknown variant \"Auto\", expected one of \"auto\", \"forced\" at line 18 column 6"},
      {"unknown resolution", replaced(base, "\"resolution\": \"exact\"", "\"resolution\": \"Exact\""),
       parse +
           "unknown variant \"Exact\", expected one of \"forced\", \"exact\", \"guessed\", \"fallback\", "
           "\"structural\", \"replacement\" at line 18 column 6"},
      {"tier tag missing", replaced(base, "\"state\": \"not_measured\"", "\"count\": 1"),
       parse + "missing member \"state\" at line 31 column 6"},
      {"duplicate tag", replaced(base, "\"state\": \"not_measured\"", "\"state\": \"measured\", \"state\": \"measured\""),
       parse + "duplicate member \"state\" at line 30 column 28"},
      {"forced without its edition", replaced(base, "\"mode\": \"auto\"", "\"mode\": \"forced\""),
       parse + "missing member \"edition\" at line 18 column 6"},
      {"missing member", replaced(base, "\"sha256\": \"" + kSha + "\",", ""),
       parse + "missing member \"sha256\" at line 8 column 4"},
      {"first missing member in table order",
       replaced(replaced(base, "\"order\": [\n    \"PROJ\",\n    \"LOCA\"\n  ],", ""), "\"version\": 2,", ""),
       parse + "missing member \"version\" at line 49 column 2"},
      {"null where a string is required", replaced(base, "\"validator\": \"borelith_ags4\"", "\"validator\": null"),
       parse + "wrong type: found null, expected a string at line 10 column 18"},
      {"span of three numbers", replaced(base, "310,\n        925", "310,\n        925, 926"),
       parse + "wrong length: more than 2 elements, expected a tuple of size 2 at line 43 column 14"},
      {"span of one number", replaced(base, "310,\n        925", "310"),
       parse + "wrong length: found 1 element(s), expected a tuple of size 2 at line 43 column 8"},
      {"groups as an array", replaced(base, "\"groups\": {", "\"groups\": [{"),
       parse + "wrong type: found sequence, expected a map at line 33 column 13"},
      {"raw control character", replaced(base, "2024-05-01", "2024\t05-01"),
       parse + "syntax error: control character in string at line 13 column 24"},
      {"kept string not UTF-8", replaced(base, "2024-05-01", "2024\xff"),
       parse + "invalid UTF-8 in string at line 13 column 19"},
      {"lone surrogate", replaced(base, "2024-05-01", "\\ud800x"),
       parse + "syntax error: lone leading surrogate in \\u escape at line 13 column 26"},
      {"top-level array", "[]", parse + "wrong type: found sequence, expected struct Sidecar at line 1 column 1"},
      {"empty input", "", parse + "end of input inside a value at line 1 column 1"},
      {"cut short", base.substr(0, 100), parse + "end of input inside a value at line 5 column 54"},
      {"trailing comma", replaced(base, "\"defines\": []", "\"defines\": [],"),
       parse + "syntax error: expected a member name at line 52 column 1"},
  };
  // Every refusal, whatever its cause, is a Schema error with the full display text.
  for (const auto& c : cases) {
    auto s = sidecar_from_json(c.text);
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_EQ(s.error().kind, CodecError::Kind::Schema) << c.name;
    EXPECT_EQ(s.error().message(), c.message) << c.name;
  }
}

TEST(SidecarReader, ToleratesWhatTheFormatAllows) {
  const Sidecar s = example();
  const std::string base = example_text(s);
  auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };

  // Trailing white space, u64 max, unknown members at every level, a deep
  // unknown member where depth is not limited, and 127 levels where it is.
  const std::string text =
      replaced(replaced(replaced(replaced(base, "\"size\": 925", "\"size\": 18446744073709551615, \"x\": {}"),
                                 "\"version\": 2,", "\"note\": " + deep(100000) + ", \"version\": 2,"),
                        "\"mode\": \"auto\",", "\"mode\": \"auto\", \"x\": " + deep(124) + ","),
               "\"state\": \"not_measured\"", "\"count\": \"ignored\", \"state\": \"not_measured\"") +
      "\r\n";
  Sidecar expected = s;
  expected.file.size = 18446744073709551615ull;
  const Sidecar tolerant = read(text);
  EXPECT_EQ(tolerant, expected);
  // Writing back drops what was skipped and restores the member order.
  EXPECT_EQ(write(tolerant), replaced(example_text(tolerant), "\"size\": 925", "\"size\": 18446744073709551615"));

  // Members in any order; the tag after the variant's members; the other
  // variant's members ignored; a code given twice keeps the later list.
  const std::string shuffled = R"({"defines": ["ABCD"], "order": ["PROJ"],
    "groups": {"PROJ": [[0, 1]], "PROJ": [[5, 9], [9, 12]]},
    "validation": {"fyi": {"state": "measured", "count": 0}, "warnings": {"count": 7, "state": "measured"},
      "errors": {"state": "measured", "count": 0}, "custom_dict": {"hash": "h", "name": "n", "extra": 1},
      "encoding": "windows-1252", "edition": {"edition": "4.0.3", "resolution": "exact", "mode": "forced"},
      "checked_at": "now", "compat": "c", "engine": "e", "validator": "v"},
    "file": {"last_modified": "lm", "etag": null, "sha256": "s", "size": 12},
    "version": 2})";
  const Sidecar r = read(shuffled);
  EXPECT_EQ(r.validation.edition, EditionInput(EditionForced{"4.0.3"}));
  EXPECT_EQ(r.validation.warnings, TierCoverage::measured(7));
  EXPECT_EQ(r.validation.custom_dict, (CustomDictRef{"n", "h"}));
  EXPECT_EQ(r.groups.at("PROJ"), (std::vector<ByteSpan>{{5, 9}, {9, 12}}));
  EXPECT_EQ(r.file.last_modified, "lm");
  EXPECT_FALSE(r.file.etag.has_value());
  EXPECT_EQ(r.defines, (std::vector<std::string>{"ABCD"}));

  // "defines" absent reads as none; escapes decode.
  const Sidecar no_defines = read(replaced(
      replaced(base, ",\n  \"defines\": []", ""), "\"checked_at\": \"2024-05-01T10:00:00Z\"",
      "\"checked_at\": \"\\u00e9\\ud83d\\ude00\\/\\\"\""));
  EXPECT_FALSE(no_defines.defines.has_value());
  EXPECT_EQ(no_defines.validation.checked_at, "\u00e9\U0001F600/\"");
}

TEST(SidecarFile, StagedWriteReplacesTheWholeFile) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs apart.
  const fs::path dir = fs::temp_directory_path() / ("borelith-sidecar-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "site.ags.idx").string();
  // An older text longer than the new one would leave a tail behind if the file were only
  // overwritten in place.
  std::ofstream(path) << "an older, longer certificate text that must not survive in part";
  const Sidecar s = example();
  ASSERT_TRUE(write_sidecar_file(path, s).has_value());
  std::ifstream in(path, std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, write(s));
  // Only the sidecar remains in the folder, so the staged temporary was renamed or removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);  // no temporary left

  // A missing parent folder fails as an IoError carrying ENOENT.
  auto failed = write_sidecar_file((dir / "missing" / "x.ags.idx").string(), s);
  ASSERT_FALSE(failed.has_value());
  ASSERT_TRUE(std::holds_alternative<IoError>(failed.error()));
  EXPECT_EQ(std::get<IoError>(failed.error()).code, ENOENT);

  Sidecar bad = s;
  // A code that is not UTF-8 fails as a CodecError from serialization rather than as an IoError.
  bad.order = {"\xff"};
  failed = write_sidecar_file(path, bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(std::holds_alternative<CodecError>(failed.error()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace borelith
