/*
 * Tests the custom dictionary loader, which reads a JSON dictionary or the DICT group of an AGS4
 * document into definitions and then places them against a standard edition. The helpers build
 * quoted AGS4 records and whole DICT documents. They then load them and either unwrap the result
 * or turn a refusal into its message text, so most checks compare one string. The tests cover each
 * refusal message and the order in which failures are reported. They also cover how the form is
 * chosen from the leading bytes, how DICT rows become groups and headings, and forced, replacing
 * and structural placement. Last, the digest is shown to equal the SHA-256 of the assembled
 * overlay's digest input.
 */
#include <borelith/platform/digest.h>
#include <borelith/reference/custom_dict.h>
#include <borelith/reference/standard_tables.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace borelith {
namespace {

// Every load in this file reads its input as UTF-8 through this encoding.
const Encoding& utf8() { return encoding_of(EncodingId::Utf8); }

// One DICT DATA row, in the column order of dict_document.
struct DictRow {
  // Aggregate initialisation leaves any trailing fields a row omits as empty strings, so a row
  // like {"GROUP", "XTRA"} has a blank heading, status and the rest.
  std::string type, group, heading, status, data_type, description, unit, parent;
};

// Wraps each field in double quotes without escaping, joins them with commas and ends the record
// with CRLF. For example {"GROUP", "DICT"} gives "GROUP","DICT" followed by \r\n.
std::string quoted_record(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (std::string_view f : fields) {
    // The comma goes before every field but the first, so no record starts or ends with one.
    if (!out.empty()) out += ",";
    out += "\"" + std::string(f) + "\"";
  }
  return out + "\r\n";
}

// An AGS4 document whose DICT group holds `rows`; its first DATA row is on
// line 5. Other groups may precede it.
std::string dict_document(const std::vector<DictRow>& rows, std::string_view before = "") {
  // Each record is one line, so every record in `before` moves the DICT rows down by one line.
  // Line numbers in messages then shift accordingly.
  std::string out(before);
  out += quoted_record({"GROUP", "DICT"});
  out += quoted_record({"HEADING", "DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP", "DICT_DESC",
                        "DICT_UNIT", "DICT_PGRP"});
  out += quoted_record({"UNIT", "", "", "", "", "", "", "", ""});
  // The HEADING row has nine columns, the first being the record tag, and every DATA row below
  // fills all eight data columns so that each record has nine fields.
  out += quoted_record({"TYPE", "PA", "X", "X", "PA", "PT", "X", "PU", "X"});
  for (const DictRow& r : rows) {
    out += quoted_record({"DATA", r.type, r.group, r.heading, r.status, r.data_type, r.description, r.unit, r.parent});
  }
  return out;
}

// Loads with UTF-8, automatic placement by default and a fixed name, so tests pass only what they
// vary.
Expected<LoadedCustomDictionary, CustomDictError> load(std::string_view input,
                                                       DictPlacement placement = DictPlacement::automatic(),
                                                       std::string_view name = "custom-dict") {
  return load_custom_dictionary(input, utf8(), placement, name);
}

LoadedCustomDictionary load_ok(std::string_view input, DictPlacement placement = DictPlacement::automatic(),
                               std::string_view name = "custom-dict") {
  auto loaded = load(input, placement, name);
  // Throwing the loader's own message makes an unexpected refusal fail the test with readable
  // text.
  if (!loaded) throw std::runtime_error(custom_dict_error_message(loaded.error()));
  return std::move(loaded).value();
}

// Yields "loaded" on success, so one string comparison covers both outcomes.
std::string failure(std::string_view input, DictPlacement placement = DictPlacement::automatic()) {
  auto loaded = load(input, placement);
  return loaded ? "loaded" : custom_dict_error_message(loaded.error());
}

// Every refusal of the loader, each with its text.
TEST(CustomDict, ErrorTexts) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {R"({"groups":{}})", "dictionary declares no groups or headings"},
      {"", "no readable DICT group (not an AGS4 dictionary)"},
      {"\"**PROJ\"\r\n\"*PROJ_ID\"\r\n\"P1\"\r\n",
       "could not parse dictionary: UnsupportedEdition { found: \"3.x (AGS3 format)\" }"},
      {dict_document({{"HEADING", "XTRA", "XTRA_ID", "KEY", "ID"}, {"HEADING", "XTRA", " ", "KEY", "ID"}}),
       "DICT HEADING row with no heading name (line 6)"},
      {dict_document({{"HEADING", "XTRA", "XTRA_ID", "KEY", "ID"},
                      {"HEADING", "XTRA", "XTRA_A", "OTHER", "X"},
                      {"HEADING", "XTRA", "XTRA_B", "KEY+REQUIRED", "X"}}),
       "unknown status \"KEY+REQUIRED\" (line 7); expected KEY/REQUIRED/OTHER"},
      {R"({"groups":{"XTRA":{"headings":[["XTRA_ID","MAYBE\t","ID"]]}}})",
       "unknown status \"MAYBE\\t\" (line 0); expected KEY/REQUIRED/OTHER"},
      {dict_document({{"HEADING", "XTRA", "XTRA_ID", "KEY", "3XP"}}), "unknown AGS data type \"3XP\" (line 5)"},
      {R"({"groups":{"ZZZZ":{"parent":"QQ\"Q","headings":[]}}})",
       "group ZZZZ names parent \"QQ\\\"Q\", which no edition or the dict itself defines"},
      {dict_document({{"HEADING", "XTRA", "XTRA_ID", "KEY", "ID"}, {"HEADING", "XTRA", "XTRA_ID", "OTHER", "X"}}),
       "group XTRA declares heading \"XTRA_ID\" twice"},
      {R"({"groups":{"XTRA":{"headings":[["XTRA_ID","KEY","ID"],["XTRA_A","OTHER","X"],["XTRA_ID","OTHER","X"]]}}})",
       "group XTRA declares heading \"XTRA_ID\" twice"},
      {"\xEF\xBB\xBF \r\n\f{\"groups\":{}}",
       "malformed JSON dictionary at line 2 col 1: expected value at line 2 column 1"},
      {"{\n\"groups\":{\"L\":{\"headings\":[{\"name\":\"a\",\"status\":\"b\"}]}}}",
       "malformed JSON dictionary at line 2 col 52: missing field `type` at line 2 column 52"},
  };
  // Streaming the input after a failed expectation names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(failure(c.input), c.message) << c.input;
}

TEST(CustomDict, RepeatedHeadingFoundAmongMany) {
  // Each heading is checked against a set of the group's earlier names, so
  // a group of many headings loads in time proportional to their number.
  constexpr int kHeadings = 50000;
  std::vector<DictRow> rows;
  rows.reserve(kHeadings + 2);
  // Fifty thousand distinct names in one group, so a check that compared each name with every
  // earlier one would take far longer.
  for (int i = 0; i < kHeadings; ++i) rows.push_back({"HEADING", "XTRA", "XTRA_" + std::to_string(i), "OTHER", "X"});
  rows.push_back({"HEADING", "OTHR", "XTRA_7", "OTHER", "X"});  // another group may use the name
  // The count equals kHeadings, so XTRA_7 in OTHR was not counted against XTRA.
  EXPECT_EQ(load_ok(dict_document(rows)).definitions.groups.at("XTRA").headings.size(), std::size_t{kHeadings});
  // The repeat comes last, so it is found only after all 50000 earlier names have been recorded.
  rows.push_back({"HEADING", "XTRA", "XTRA_49998", "KEY", "ID"});
  EXPECT_EQ(failure(dict_document(rows)), "group XTRA declares heading \"XTRA_49998\" twice");

  std::string json = R"({"groups":{"XTRA":{"headings":[)";
  // Each element is followed by a comma. The next line drops the final one to close the array,
  // while the failing case further down keeps it to separate the appended repeat.
  for (int i = 0; i < kHeadings; ++i) json += "[\"XTRA_" + std::to_string(i) + "\",\"OTHER\",\"X\"],";
  EXPECT_EQ(load_ok(json.substr(0, json.size() - 1) + "]}}}").definitions.groups.at("XTRA").headings.size(),
            std::size_t{kHeadings});
  EXPECT_EQ(failure(json + R"(["XTRA_5","OTHER","X"]]}}})"), "group XTRA declares heading \"XTRA_5\" twice");
}

TEST(CustomDict, MalformedJsonCarriesThePosition) {
  // The value of group "L" is the integer 5, where a group object is expected. Counting from 1,
  // column 16 is that `5`.
  auto loaded = load("{\"groups\":{\"L\":5}}");
  ASSERT_FALSE(loaded);
  // The error detail is a variant, and get_if gives null when it holds some other kind of error.
  const auto* e = std::get_if<CustomDictError::MalformedJson>(&loaded.error().detail);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->line, 1u);
  EXPECT_EQ(e->col, 16u);
  EXPECT_EQ(e->message, "invalid type: integer `5`, expected struct DictGroup at line 1 column 16");
}

TEST(CustomDict, FormChoice) {
  // Blank or empty input is read as AGS4 and holds no DICT group.
  EXPECT_EQ(failure(""), "no readable DICT group (not an AGS4 dictionary)");
  EXPECT_EQ(failure(" \t\r\n"), "no readable DICT group (not an AGS4 dictionary)");
  const std::string json = R"({"groups":{"XTRA":{"headings":[["XTRA_ID","KEY","ID"]]}}})";
  const LoadedCustomDictionary plain = load_ok(json);
  // A BOM, a newline and spaces before the JSON still select the JSON form, and they yield equal
  // definitions and an equal digest.
  const LoadedCustomDictionary marked = load_ok("\xEF\xBB\xBF\n  " + json);
  EXPECT_EQ(plain.definitions, marked.definitions);
  EXPECT_EQ(plain.digest, marked.digest);
}

TEST(CustomDict, DictFormRows) {
  // An OTHR group comes before DICT, so the loader must find the DICT group past other groups.
  const std::string input = dict_document(
      {
          {"GROUP", "XTRA", "", "", "", "Extra things", "", "LOCA"},
          {"HEADING", "XTRA", " XTRA_ID ", "key", "ID", "Identifier", "", ""},
          {"HEADING", "XTRA", "XTRA_DPTH", "", "2DP", "", "m", ""},
          {"HEADING", "XTRA", "XTRA_FREE", "OTHER", "", "", "", ""},
          {"GROUP", "XTRA", "", "", "", "", "", ""},  // clears the parent, keeps the description
          {"HEADING", "ONLY", "ONLY_ID", "KEY", "ID", "", "", ""},  // no GROUP row needed
          {"HEADING", "ONLY", "XTRA_DPTH", "OTHER", "X", "", "", ""},  // one name in two groups
          {"group", "SKIP", "SKIP_A", "KEY", "X", "", "", ""},  // letter case of DICT_TYPE counts
          {"HEADING", "", "NO_GROUP", "KEY", "X", "", "", ""},  // no DICT_GRP
      },
      quoted_record({"GROUP", "OTHR"}) + quoted_record({"HEADING", "OTHR_A"}) + quoted_record({"DATA", "x"}));
  const LoadedCustomDictionary d = load_ok(input);
  const DictionaryFile& f = d.definitions;
  // The DICT form supplies no format version and no edition list.
  EXPECT_TRUE(f.format_version.empty());
  EXPECT_TRUE(f.editions.empty());
  // Only XTRA and ONLY are created. The lower-case "group" row and the row with no DICT_GRP add no
  // group.
  ASSERT_EQ(f.groups.size(), 2u);
  const DictGroup& xtra = f.groups.at("XTRA");
  // The second GROUP row for XTRA gives an empty parent, which leaves the parent unset, while the
  // earlier description survives.
  EXPECT_FALSE(xtra.parent);
  EXPECT_EQ(xtra.description, std::optional<std::string>("Extra things"));
  ASSERT_EQ(xtra.headings.size(), 3u);
  // DictHeading is name, status, type, unit and description. The spaces round XTRA_ID are trimmed,
  // the status keeps its lower case, and an empty unit becomes nullopt while an empty description
  // stays an empty string.
  EXPECT_EQ(xtra.headings[0], (DictHeading{"XTRA_ID", "key", "ID", std::nullopt, "Identifier"}));
  EXPECT_EQ(xtra.headings[1], (DictHeading{"XTRA_DPTH", "", "2DP", "m", ""}));
  // An empty data type is accepted and kept as empty.
  EXPECT_EQ(xtra.headings[2].type, "");
  const DictGroup& only = f.groups.at("ONLY");
  EXPECT_FALSE(only.parent);
  // A group made only by HEADING rows has neither a parent nor a description.
  EXPECT_FALSE(only.description);
  EXPECT_EQ(only.headings.size(), 2u);
}

TEST(CustomDict, DictFormWithoutDefinitions) {
  const std::string no_dict = quoted_record({"GROUP", "PROJ"}) + quoted_record({"HEADING", "PROJ_ID"}) +
                              quoted_record({"DATA", "P"});
  EXPECT_EQ(failure(no_dict), "no readable DICT group (not an AGS4 dictionary)");
  // A DICT group lacking the DICT_GRP heading counts as unreadable.
  const std::string no_grp = quoted_record({"GROUP", "DICT"}) + quoted_record({"HEADING", "DICT_TYPE", "DICT_HDNG"}) +
                             quoted_record({"DATA", "HEADING", "X_ID"});
  EXPECT_EQ(failure(no_grp), "no readable DICT group (not an AGS4 dictionary)");
  // Without DICT_TYPE the group is read, but no row can be classed as GROUP or HEADING, so nothing
  // is declared.
  const std::string no_type = quoted_record({"GROUP", "DICT"}) + quoted_record({"HEADING", "DICT_GRP", "DICT_HDNG"}) +
                              quoted_record({"DATA", "XTRA", "X_ID"});
  EXPECT_EQ(failure(no_type), "dictionary declares no groups or headings");
  // Row types match by case, so lower-case "group" and "heading" rows are skipped and nothing is
  // declared.
  EXPECT_EQ(failure(dict_document({{"group", "XTRA"}, {"heading", "XTRA", "XTRA_ID", "KEY", "ID"}})),
            "dictionary declares no groups or headings");
  // A group without headings is a declaration.
  EXPECT_EQ(load_ok(dict_document({{"GROUP", "XTRA"}})).definitions.groups.size(), 1u);
}

// Failures come in row order in the DICT form, and in byte order of the
// group code in the JSON form, so every run reports the same one.
TEST(CustomDict, FirstFailureReported) {
  EXPECT_EQ(failure(dict_document({{"HEADING", "BBBB", "B_ID", "BAD", "ID"}, {"HEADING", "AAAA", "", "KEY", "ID"}})),
            "unknown status \"BAD\" (line 5); expected KEY/REQUIRED/OTHER");
  // Within one row: name, status, type, duplicate.
  EXPECT_EQ(failure(dict_document({{"HEADING", "AAAA", "", "BAD", "NOPE"}})),
            "DICT HEADING row with no heading name (line 5)");
  EXPECT_EQ(failure(dict_document({{"HEADING", "AAAA", "A_ID", "BAD", "NOPE"}})),
            "unknown status \"BAD\" (line 5); expected KEY/REQUIRED/OTHER");
  // In byte order AAAA is checked first. The bad type of its first heading wins over the bad
  // status of its second heading, over BBBB's status and over CCCC's unknown parent.
  const std::string json = R"({"groups":{
      "CCCC":{"parent":"NONE","headings":[]},
      "BBBB":{"headings":[["B_ID","BAD","ID"]]},
      "AAAA":{"headings":[["A_ID","KEY","NOPE"],["A_ID","BAD","ID"]]}}})";
  EXPECT_EQ(failure(json), "unknown AGS data type \"NOPE\" (line 0)");
  // CCCC sorts before DDDD, so NADA is reported although DDDD is written first.
  EXPECT_EQ(failure(R"({"groups":{"DDDD":{"parent":"NONE","headings":[]},"CCCC":{"parent":"NADA","headings":[]}}})"),
            "group CCCC names parent \"NADA\", which no edition or the dict itself defines");
}

TEST(CustomDict, KnownStatuses) {
  // The empty status is accepted, and matching ignores letter case but not spaces, plurals or
  // combined statuses.
  for (std::string_view s : {"", "KEY", "key", "Required", "other"}) EXPECT_TRUE(is_known_status(s)) << s;
  for (std::string_view s : {"KEY+REQUIRED", " KEY", "KEYS", "DEPRECATED"}) EXPECT_FALSE(is_known_status(s)) << s;
}

TEST(CustomDict, ForcedAndReplacingPlacement) {
  const std::string json = R"({"groups":{"XTRA":{"headings":[["XTRA_ID","KEY","ID"]]}}})";
  // A forced edition is layered over that edition with full score, whatever the headings hold.
  const LoadedCustomDictionary forced = load_ok(json, DictPlacement::forced_edition(DictVersion::V4_0_4));
  EXPECT_EQ(forced.edition, DictVersion::V4_0_4);
  EXPECT_TRUE(forced.layered);
  EXPECT_EQ(forced.resolution, EditionResolution::Forced);
  EXPECT_EQ(forced.score, 1.0f);
  // Replacing uses edition 4.2, is not layered and scores 1.
  const LoadedCustomDictionary replacing = load_ok(json, DictPlacement::replacing());
  EXPECT_EQ(replacing.edition, DictVersion::V4_2);
  EXPECT_FALSE(replacing.layered);
  EXPECT_EQ(replacing.resolution, EditionResolution::Replacement);
  EXPECT_EQ(replacing.score, 1.0f);
  // Replacing, only the dictionary's own groups count as parents.
  EXPECT_EQ(failure(R"({"groups":{"ZZZZ":{"parent":"LOCA","headings":[]}}})", DictPlacement::replacing()),
            "group ZZZZ names parent \"LOCA\", which no edition or the dict itself defines");
  // Under automatic placement LOCA comes from the standard edition, so the same parent is
  // accepted.
  EXPECT_EQ(failure(R"({"groups":{"ZZZZ":{"parent":"LOCA","headings":[]}}})"), "loaded");
}

// Takes name, type, status but writes the compact array as [name, status, type], the order the
// loader reads.
std::string heading_json(std::string_view name, std::string_view type, std::string_view status) {
  return "[\"" + std::string(name) + "\",\"" + std::string(status) + "\",\"" + std::string(type) + "\"]";
}

TEST(CustomDict, StructuralPlacement) {
  // No heading name the standard tables use: "4.2" with a full score.
  LoadedCustomDictionary unknown = load_ok(R"({"groups":{"ZZZZ":{"headings":[["ZZZZ_ID","KEY","ID"]]}}})");
  EXPECT_EQ(unknown.edition, DictVersion::V4_2);
  EXPECT_EQ(unknown.score, 1.0f);
  EXPECT_TRUE(unknown.layered);
  EXPECT_EQ(unknown.resolution, EditionResolution::Structural);

  // Copied from definitions every edition shares: all score 1 and the tie
  // goes to the newest. Type and status compare ASCII case aside.
  const HeadingDef loca_id = find_heading_variant("LOCA", "LOCA_ID", DictVersion::V4_0_3)->def;
  ASSERT_EQ(find_heading_entry("LOCA", "LOCA_ID")->variants.size(), 1u);
  // The status is written as "key" in lower case and still matches the standard one.
  LoadedCustomDictionary shared = load_ok(R"({"groups":{"LOCA":{"headings":[)" +
                                          heading_json("LOCA_ID", loca_id.type, "key") + "]}}}");
  EXPECT_EQ(shared.edition, DictVersion::V4_2);
  EXPECT_EQ(shared.score, 1.0f);

  // A heading only the editions up to 4.1.1 define: the newest of them.
  const HeadingDef eres = find_heading_variant("ERES", "ERES_METH", DictVersion::V4_1_1)->def;
  LoadedCustomDictionary older = load_ok(R"({"groups":{"ERES":{"headings":[)" +
                                         heading_json("ERES_METH", eres.type, eres.status) + "]}}}");
  EXPECT_EQ(older.edition, DictVersion::V4_1_1);
  EXPECT_EQ(older.score, 1.0f);

  // One of two known headings matches in every edition: a tie at one half.
  LoadedCustomDictionary half = load_ok(R"({"groups":{"LOCA":{"headings":[)" +
                                        heading_json("LOCA_ID", loca_id.type, loca_id.status) + "," +
                                        heading_json("LOCA_NATE", "PA", "KEY") + "]}}}");
  EXPECT_EQ(half.edition, DictVersion::V4_2);
  EXPECT_EQ(half.score, 0.5f);
}

// The digest depends on the assembled definitions, the edition and the
// layer mode only.
TEST(CustomDict, DigestOfTheAssembledDefinitions) {
  // This JSON holds a format version, an edition list, and both the object and array heading
  // forms. The DICT document below declares the same groups and headings in another order. Both
  // are forced to 4.1.1 under different names, so equal digests show that none of these
  // differences count.
  const std::string json =
      "{\"format_version\":\"9\",\"editions\":[\"4.2\"],\"groups\":{"
      "\"XTRA\":{\"parent\":\"LOCA\",\"description\":\"Extra\",\"headings\":["
      "{\"name\":\"XTRA_ID\",\"status\":\"KEY\",\"type\":\"ID\",\"description\":\"Id\"},"
      "[\"XTRA_DPTH\",\"OTHER\",\"2DP\",\"m\"]]},"
      "\"LOCA\":{\"headings\":[[\"LOCA_XXXX\",\"OTHER\",\"X\"]]}}}";
  const std::string dict = dict_document({
      {"HEADING", "LOCA", "LOCA_XXXX", "OTHER", "X"},
      {"GROUP", "XTRA", "", "", "", "Extra", "", "LOCA"},
      {"HEADING", "XTRA", "XTRA_ID", "KEY", "ID", "Id"},
      {"HEADING", "XTRA", "XTRA_DPTH", "OTHER", "2DP", "", "m"},
  });
  const auto over = DictPlacement::forced_edition(DictVersion::V4_1_1);
  const LoadedCustomDictionary from_json = load_ok(json, over, "a.json");
  const LoadedCustomDictionary from_dict = load_ok(dict, over, "b.ags");
  EXPECT_EQ(from_json.name, "a.json");
  EXPECT_EQ(from_dict.name, "b.ags");
  EXPECT_EQ(from_json.digest, from_dict.digest);

  // The digest is the SHA-256 of the assembled overlay's digest input, so the digest changes only
  // when the overlay changes.
  auto overlay = assemble_custom_overlay(from_json);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(from_json.digest, sha256(custom_overlay_digest_input(*overlay)));

  // Changing the edition changes the digest. Forced and replacing loads at the same 4.2 differ
  // only in layer mode, and their digests differ too.
  EXPECT_NE(load_ok(json, DictPlacement::forced_edition(DictVersion::V4_2)).digest, from_json.digest);
  EXPECT_NE(load_ok(json, DictPlacement::replacing()).digest, load_ok(json, DictPlacement::forced_edition(DictVersion::V4_2)).digest);
}

}  // namespace
}  // namespace borelith
