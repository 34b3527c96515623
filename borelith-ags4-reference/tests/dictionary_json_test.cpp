/*
 * Checks the JSON text written for the group registry, for one edition's dictionary and for
 * abbreviation lists, along with the string escaper they all use. Each test parses the written
 * text back with nlohmann ordered_json, which keeps object keys in insertion order, so the key
 * order the writer chose can be compared as a vector. Counts of groups, headings and abbreviations
 * are pinned against the built-in standard tables, so a change to those tables changes these
 * numbers.
 */
#include <borelith/reference/dictionary_json.h>
#include <borelith/reference/standard_tables.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <borelith/platform/json_text.h>

namespace borelith {
namespace {

using nlohmann::ordered_json;

// Returns an object's keys in stored order, which for ordered_json is the order they were written;
// the tests use it to check field order, not only that a field is present.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST(JsonText, EscapesOnlyQuoteBackslashAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"a/b \x7f", "\"a/b \x7f\""},
      {"425\u00b5m \u2014 \U0001F600", "\"425\u00b5m \u2014 \U0001F600\""},
  };
  for (const auto& [in, expected] : cases) {
    std::string out;
    append_json_string(out, in);
    EXPECT_EQ(out, expected);
  }
}

TEST(DictionaryJson, RegistryArray) {
  const std::string text = registry_to_json(GROUPS());
  // The array is written with no pretty-printing whitespace, so the prefix check below can match
  // exact bytes.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // ABBR comes first in registry order. A group with no parent writes "parent":null instead of
  // leaving the key out.
  EXPECT_TRUE(text.starts_with("[{\"code\":\"ABBR\",\"contents\":\"Abbreviation Definitions\",\"parent\":null,"
                               "\"headings\":[{\"name\":\"ABBR_HDNG\",\"status\":\"KEY+REQUIRED\",\"type\":\"X\","
                               "\"description\":\"Field heading in group\"}"))
      << text.substr(0, 200);
  const ordered_json doc = ordered_json::parse(text);
  // One element per registry group. The loop then checks that the array order is the same as
  // GROUPS().groups(), index by index.
  ASSERT_EQ(doc.size(), 174u);
  std::size_t headings = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& g = doc[i];
    EXPECT_EQ(g["code"], GROUPS().groups()[i].code);
    // Registry output gives every group exactly these four keys in this order. Headings begin with
    // name, status and type, and any optional keys come after them.
    EXPECT_EQ(keys_of(g), (std::vector<std::string>{"code", "contents", "parent", "headings"}));
    for (const auto& h : g["headings"]) {
      ++headings;
      std::vector<std::string> keys = keys_of(h);
      ASSERT_GE(keys.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
                (std::vector<std::string>{"name", "status", "type"}));
    }
  }
  // Sum of headings over all 174 groups. group_registry_test pins the same total from the
  // descriptors.
  EXPECT_EQ(headings, 3503u);
  // LOCA's parent is PROJ; STND_REF has no unit and no "unit" key.
  const auto& stnd = *std::find_if(doc.begin(), doc.end(), [](const auto& g) { return g["code"] == "STND"; });
  EXPECT_TRUE(stnd["parent"].is_null());
  for (const auto& h : stnd["headings"]) {
    if (h["name"] == "STND_REF") {
      // A heading with no unit leaves the "unit" key out. It does not write null.
      EXPECT_FALSE(h.contains("unit"));
    }
  }
}

// The per-edition view of 4.2 has 171 groups, fewer than the registry's 174, and it is sorted by
// code instead of by depth. ERES is absent from 4.2 but present once in 4.0.3.
TEST(DictionaryJson, EditionDictionary) {
  EditionDictionary d42 = dictionary_dto(DictVersion::V4_2);
  EXPECT_EQ(d42.ags_edition, "4.2");
  ASSERT_EQ(d42.groups.size(), 171u);
  EXPECT_EQ(d42.groups.front().code, "AAVT");
  EXPECT_TRUE(std::is_sorted(d42.groups.begin(), d42.groups.end(),
                             [](const auto& a, const auto& b) { return a.code < b.code; }));
  EXPECT_EQ(std::count_if(d42.groups.begin(), d42.groups.end(), [](const auto& g) { return g.code == "ERES"; }), 0);

  EditionDictionary d403 = dictionary_dto(DictVersion::V4_0_3);
  EXPECT_EQ(d403.groups.size(), 124u);
  EXPECT_EQ(std::count_if(d403.groups.begin(), d403.groups.end(), [](const auto& g) { return g.code == "ERES"; }), 1);

  const ordered_json doc = ordered_json::parse(to_json(d42));
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"ags_edition", "groups"}));
  EXPECT_EQ(doc["ags_edition"], "4.2");
  std::size_t headings = 0;
  for (const auto& g : doc["groups"]) {
    std::vector<std::string> keys = keys_of(g);
    if (g["code"] == "PROJ") {
      // Unlike the registry array, an edition document leaves out "parent" for a parentless group,
      // so PROJ has three keys and SAMP has four.
      EXPECT_EQ(keys, (std::vector<std::string>{"code", "contents", "headings"}));
    } else if (g["code"] == "SAMP") {
      EXPECT_EQ(keys, (std::vector<std::string>{"code", "contents", "parent", "headings"}));
      EXPECT_EQ(g["parent"], "LOCA");
    }
    for (const auto& h : g["headings"]) {
      ++headings;
      std::vector<std::string> hk = keys_of(h);
      // "description" is always the last heading key, after an optional "unit".
      EXPECT_EQ(hk.back(), "description");
      if (g["code"] == "STND" && h["name"] == "STND_REF") {
        EXPECT_EQ(hk, (std::vector<std::string>{"name", "status", "type", "description"}));
      }
      if (g["code"] == "LOCA" && h["name"] == "LOCA_GL") {
        EXPECT_EQ(hk, (std::vector<std::string>{"name", "status", "type", "unit", "description"}));
        EXPECT_EQ(h["unit"], "m");
      }
    }
  }
  // Heading total for 4.2, lower than the registry's 3503.
  EXPECT_EQ(headings, 3412u);
}

// Flat shape is a vector of records sorted by (heading, code). Nested shape is one object key per
// heading, each mapping to a list of {code, description} sorted by code. The total must match the
// flat count, so nesting neither drops nor duplicates entries.
TEST(DictionaryJson, Abbreviations) {
  // abbreviations_dto returns a variant. std::get throws if the Flat request produced the other
  // alternative, and that throw fails the test.
  const auto flat42 = std::get<FlatAbbreviations>(abbreviations_dto(DictVersion::V4_2, AbbreviationsShape::Flat));
  EXPECT_EQ(flat42.size(), 3426u);
  EXPECT_TRUE(std::is_sorted(flat42.begin(), flat42.end(), [](const auto& a, const auto& b) {
    return std::tie(a.heading, a.code) < std::tie(b.heading, b.code);
  }));
  EXPECT_EQ(std::get<FlatAbbreviations>(abbreviations_dto(DictVersion::V4_0_3, AbbreviationsShape::Flat)).size(),
            681u);

  const ordered_json flat = ordered_json::parse(to_json(flat42));
  ASSERT_EQ(flat.size(), 3426u);
  EXPECT_EQ(keys_of(flat[0]), (std::vector<std::string>{"heading", "code", "description"}));
  EXPECT_EQ(flat[0]["heading"], std::string(flat42[0].heading));

  const auto nested42 = abbreviations_dto(DictVersion::V4_2, AbbreviationsShape::Nested);
  const ordered_json nested = ordered_json::parse(to_json(nested42));
  std::vector<std::string> headings = keys_of(nested);
  EXPECT_TRUE(std::is_sorted(headings.begin(), headings.end()));
  // Because the keys are sorted, adjacent_find returning end proves that no heading appears twice.
  EXPECT_EQ(std::adjacent_find(headings.begin(), headings.end()), headings.end());
  std::size_t total = 0;
  for (const auto& [heading, list] : nested.items()) {
    std::vector<std::string> codes;
    for (const auto& e : list) {
      EXPECT_EQ(keys_of(e), (std::vector<std::string>{"code", "description"}));
      codes.push_back(e["code"]);
    }
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << heading;
    total += codes.size();
  }
  EXPECT_EQ(total, 3426u);
  EXPECT_EQ(nested["LOCA_TYPE"].size(),
            std::count_if(flat42.begin(), flat42.end(), [](const auto& r) { return r.heading == "LOCA_TYPE"; }));
}

// Matching is exact: letter case and surrounding spaces are not forgiven. The error quotes the
// rejected text with JSON escaping, so an embedded quote shows as \".
TEST(DictionaryJson, AbbreviationsShapeNames) {
  EXPECT_EQ(*parse_abbreviations_shape("flat"), AbbreviationsShape::Flat);
  EXPECT_EQ(*parse_abbreviations_shape("nested"), AbbreviationsShape::Nested);
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"Flat", "\"Flat\""}, {" flat", "\" flat\""}, {"None", "\"None\""}, {"", "\"\""}, {"a\"b", "\"a\\\"b\""}};
  for (const auto& [bad, shown] : refused) {
    auto r = parse_abbreviations_shape(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "unknown shape " + std::string(shown) + "; expected flat|nested");
  }
}

}  // namespace
}  // namespace borelith
