/*
 * Tests how findings are stored and written out. FindingsMap keeps its rule keys in byte order,
 * and each key's findings in push order. Long group codes are cut to a bounded length. Findings
 * are written as compact JSON objects with escaped strings, as a pretty-printed document, as
 * NDJSON and as one compact object. Warnings and FYI findings are counted by tier, and a strict
 * flag decides whether they spoil the verdict and exit status.
 */
#include <borelith/validator/findings.h>
#include <borelith/validator/findings_json.h>
#include <gtest/gtest.h>

#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::keys_of;

TEST(FindingsMap, KeysOrderByBytesAndFindingsKeepPushOrder) {
  FindingsMap map;
  const char* keys[] = {"Warning (Related to Rule 8)", "FYI (Related to Rule 1)", "AGS Format Rule 2a",
                        "FYI (Related to DICT)", "AGS Format Rule 2", "DICT", "FYI",
                        "AGS Format Rule 20", "AGS Format Rule 10a"};
  // Byte order: "10a" sorts before "2" because '1' < '2', "2" before "20" as its prefix, "20"
  // before "2a" because '0' < 'a', and "DICT" before "FYI".
  for (const char* k : keys) push_error_text(map, k, 1, "", "x");
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"AGS Format Rule 10a", "AGS Format Rule 2", "AGS Format Rule 20",
                                                    "AGS Format Rule 2a", "DICT", "FYI", "FYI (Related to DICT)",
                                                    "FYI (Related to Rule 1)", "Warning (Related to Rule 8)"}));

  FindingsMap m2;
  push_error(m2, "AGS Format Rule 4", 9, "LOCA", "first");
  // A repeated finding is kept, not merged, and findings are not re-sorted by line.
  push_error(m2, "AGS Format Rule 4", 2, "LOCA", "second");
  push_error(m2, "AGS Format Rule 4", 2, "LOCA", "second");
  ASSERT_EQ(m2["AGS Format Rule 4"].size(), 3u);
  EXPECT_EQ(m2["AGS Format Rule 4"][0].desc, "first");
  EXPECT_EQ(m2["AGS Format Rule 4"][2].desc, "second");
}

TEST(FindingsMap, PushOperationsFillEveryField) {
  FindingsMap map;
  // push_error without a location gives a default Location and Error severity.
  push_error(map, "K", std::nullopt, "G", "owned");
  Location loc{LocationTarget::Cell, 3, std::string("H"), 2, std::nullopt};
  push_finding_text(map, "K", 7, "G", "borrowed", loc, Severity::Warning);
  const auto& list = map["K"];
  EXPECT_EQ(list[0], (Finding{std::nullopt, "G", "owned", Location{}, Severity::Error}));
  EXPECT_EQ(list[1], (Finding{7u, "G", "borrowed", loc, Severity::Warning}));
}

// A group code is named by every finding of its rows: one longer than 100
// characters (no group of the standard's, only a hostile one) is named by
// its first 100 and "…", the same in every finding, so that the findings
// cannot grow with its length times the rows. Its full text stands in the
// document, on the line each finding gives.
TEST(FindingsMap, LongGroupCodesAreNamedByTheirFirstCharacters) {
  std::string accents;
  // Each é is two bytes in UTF-8, so the limit counts characters: 100 of them stay whole, while a
  // 101st character causes a cut.
  for (int i = 0; i < 100; ++i) accents += "\u00e9";  // 100 characters, 200 bytes
  // 150 Z characters, so 50 past the limit.
  const std::string code = "Z" + std::string(149, 'Z');
  FindingsMap map;
  push_error(map, "K", 1, code, "a");
  push_finding_text(map, "K", 2, code, "b", Location{}, Severity::Error);
  push_error_text(map, "K", 3, accents, "c");
  push_error_text(map, "K", 4, accents + "x", "d");
  const auto& list = map["K"];
  // The first 100 characters followed by U+2026.
  EXPECT_EQ(list[0].group, std::string(100, 'Z') + "\u2026");
  EXPECT_EQ(list[1].group, list[0].group);
  EXPECT_EQ(list[2].group, accents);
  EXPECT_EQ(list[3].group, accents + "\u2026");
}

TEST(FindingsJson, FindingObjectsHaveTheirMembersInOrder) {
  struct Case {
    Finding finding;
    std::string json;
  };
  Location heading{LocationTarget::Heading, 0, std::string("LOCA_ID"), std::nullopt, std::nullopt};
  Location span{LocationTarget::Line, std::nullopt, std::nullopt, std::nullopt, std::make_pair(4u, 5u)};
  Location cell{LocationTarget::Cell, 2, std::string(""), 7, std::nullopt};
  // Members come in a fixed order: line (null when absent), group, desc. Then come only the
  // location members that are set, with a lowercase target. Severity is left out for errors. The
  // largest 32-bit value prints in full.
  const Case cases[] = {
      {{std::nullopt, "", "d", {}, Severity::Error}, R"({"line":null,"group":"","desc":"d"})"},
      {{3u, "LOCA", "w", heading, Severity::Warning},
       R"({"line":3,"group":"LOCA","desc":"w","target":"heading","field_index":0,"heading":"LOCA_ID","severity":"warning"})"},
      {{1u, "", "f", span, Severity::Fyi}, R"({"line":1,"group":"","desc":"f","char_span":[4,5],"severity":"fyi"})"},
      {{9u, "G", "c", cell, Severity::Error},
       R"({"line":9,"group":"G","desc":"c","target":"cell","field_index":2,"heading":"","data_row":7})"},
      {{4294967295u, "GRP", "group", {LocationTarget::Group}, Severity::Error},
       R"({"line":4294967295,"group":"GRP","desc":"group","target":"group"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(finding_json(c.finding), c.json);
}

TEST(FindingsJson, StringsEscapeOnlyQuotesBackslashAndControls) {
  Finding f{1u, "", "a\"b\\c/d\n\r\t\b\f\x01\x1f\x7f \xC3\xA9 \xE2\x80\x94", {}, Severity::Error};
  EXPECT_EQ(finding_json(f),
            "{\"line\":1,\"group\":\"\",\"desc\":\"a\\\"b\\\\c/d\\n\\r\\t\\b\\f\\u0001\\u001f\x7f \xC3\xA9 "
            "\xE2\x80\x94\"}");
}

TEST(FindingsJson, CheckDocumentIsPrettyPrintedWithTwoSpaces) {
  FindingsMap map;
  // An empty map still gives a full document with "findings": {}, but empty NDJSON text.
  EXPECT_EQ(findings_to_json("<text>", map), "{\n  \"file\": \"<text>\",\n  \"findings\": {}\n}");
  EXPECT_EQ(findings_to_ndjson(map), "");
  EXPECT_EQ(findings_object_json(map), "{}");

  push_error_text(map, "AGS Format Rule 2", std::nullopt, "PROJ", "no data");
  Location span;
  span.char_span = std::make_pair(4u, 5u);
  push_finding_text(map, "AGS Format Rule 10a", 3, "", "s", span, Severity::Error);
  // Keys come in byte order, and arrays get one element per line, indented two spaces per level.
  EXPECT_EQ(findings_to_json("a.ags", map),
            "{\n"
            "  \"file\": \"a.ags\",\n"
            "  \"findings\": {\n"
            "    \"AGS Format Rule 10a\": [\n"
            "      {\n"
            "        \"line\": 3,\n"
            "        \"group\": \"\",\n"
            "        \"desc\": \"s\",\n"
            "        \"char_span\": [\n"
            "          4,\n"
            "          5\n"
            "        ]\n"
            "      }\n"
            "    ],\n"
            "    \"AGS Format Rule 2\": [\n"
            "      {\n"
            "        \"line\": null,\n"
            "        \"group\": \"PROJ\",\n"
            "        \"desc\": \"no data\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  // Each finding gets one line led by its "rule" key, and every line, the last included, ends in a
  // newline.
  EXPECT_EQ(findings_to_ndjson(map),
            "{\"rule\":\"AGS Format Rule 10a\",\"line\":3,\"group\":\"\",\"desc\":\"s\",\"char_span\":[4,5]}\n"
            "{\"rule\":\"AGS Format Rule 2\",\"line\":null,\"group\":\"PROJ\",\"desc\":\"no data\"}\n");
  EXPECT_EQ(findings_object_json(map),
            "{\"AGS Format Rule 10a\":[{\"line\":3,\"group\":\"\",\"desc\":\"s\",\"char_span\":[4,5]}],"
            "\"AGS Format Rule 2\":[{\"line\":null,\"group\":\"PROJ\",\"desc\":\"no data\"}]}");
}

TEST(FindingsJson, TierCountsAndVerdict) {
  FindingsMap map;
  // The second argument is strictness: with nothing counted, the verdict is valid and the exit
  // status is 0.
  TierCounts empty = count_by_tier(map, true);
  EXPECT_EQ(empty.total(), 0u);
  EXPECT_TRUE(empty.valid());
  EXPECT_EQ(empty.exit_status(), 0);

  push_finding(map, "Warning (Related to Rule 8)", 1, "", "w", {}, Severity::Warning);
  push_finding(map, "Warning (Related to Rule 8)", 2, "", "w", {}, Severity::Warning);
  push_finding(map, "FYI", std::nullopt, "", "f", {}, Severity::Fyi);
  // Non-strict counting lets two warnings and one FYI through as valid; strict counting of the
  // same map is invalid and exits with 1.
  TierCounts lax = count_by_tier(map, false);
  EXPECT_EQ(lax.errors, 0u);
  EXPECT_EQ(lax.warnings, 2u);
  EXPECT_EQ(lax.fyi, 1u);
  EXPECT_TRUE(lax.valid());
  TierCounts strict = count_by_tier(map, true);
  EXPECT_FALSE(strict.valid());
  EXPECT_EQ(strict.exit_status(), 1);

  // One error invalidates even without strictness.
  push_error_text(map, "AGS Format Rule 1", 1, "", "e");
  EXPECT_FALSE(count_by_tier(map, false).valid());
}

}  // namespace
}  // namespace borelith
