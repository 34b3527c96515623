/*
 * Tests read_dictionary_json. Groups and headings may be given as objects keyed by field name or
 * as positional arrays, and both forms read alike. Unknown keys are skipped, optional fields
 * default, and a group code given twice keeps its later value. Every failure message is checked,
 * text and position alike, along with how numbers are shown in type errors and the skipping of
 * very deeply nested values.
 */
#include "custom_dict_json_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace borelith::detail {
namespace {

DictionaryFile read_ok(std::string_view json) {
  auto file = read_dictionary_json(json);
  // Turning a failure into an exception puts the reader's own message in the test output instead
  // of a bare false.
  if (!file) throw std::runtime_error("unexpected failure: " + file.error().message());
  return std::move(file).value();
}

TEST(CustomDictJson, ObjectAndArrayFormsReadAlike) {
  const DictionaryFile object = read_ok(R"({"groups":{"LOCA":{"headings":[{"name":"LOCA_ID","status":"KEY","type":"ID"}]}}})");
  // The array form is parent, description, headings; a heading array of three elements is
  // accepted, and its unit and description take their defaults.
  const DictionaryFile array = read_ok(R"({"groups":{"LOCA":[null,null,[["LOCA_ID","KEY","ID"]]]}})");
  EXPECT_EQ(object, array);
  const DictGroup& loca = object.groups.at("LOCA");
  EXPECT_FALSE(loca.parent);
  EXPECT_FALSE(loca.description);
  ASSERT_EQ(loca.headings.size(), 1u);
  // The order is name, status, type, unit, description: an absent unit is none, and an absent
  // description is an empty string.
  EXPECT_EQ(loca.headings[0], (DictHeading{"LOCA_ID", "KEY", "ID", std::nullopt, ""}));
}

TEST(CustomDictJson, FieldsDefaultsAndUnknownKeys) {
  // Values under unknown keys are skipped whatever their type. Name and status are kept exactly as
  // written, spaces and case included, and a null unit reads as none.
  const DictionaryFile f = read_ok(
      "{\n"
      " \"format_version\": \"2\", \"editions\": [\"4.2\", \"4.1\"],\n"
      " \"extra\": {\"a\": [1, -2.5e3, true, false, null, \"s\\n\"], \"b\": {}},\n"
      " \"groups\": {\n"
      "  \"EMPT\": {\"headings\": []},\n"
      "  \"SAMP\": {\"parent\": \"\", \"contents\": \"ignored\", \"x\": 7, \"headings\": [\n"
      "    {\"name\": \" s \", \"status\": \"key\", \"type\": \"2DP\", \"unit\": null, \"q\": [[]]},\n"
      "    [\"\", \"\", \"\", \"m\", \"Caf\\u00e9 \\ud83d\\ude00\"]\n"
      "  ]},\n"
      "  \"TWCE\": [\"PROJ\", \"first\", []],\n"
      "  \"TWCE\": [\"LOCA\", null, []]\n"
      " }\n"
      "}\n");
  EXPECT_EQ(f.format_version, "2");
  EXPECT_EQ(f.editions, (std::vector<std::string>{"4.2", "4.1"}));
  // TWCE is counted once although it is given twice.
  ASSERT_EQ(f.groups.size(), 3u);
  EXPECT_TRUE(f.groups.at("EMPT").headings.empty());
  const DictGroup& samp = f.groups.at("SAMP");
  // An empty parent is kept as present, not read as absent.
  EXPECT_EQ(samp.parent, std::optional<std::string>(""));
  EXPECT_FALSE(samp.description);  // "contents" is not a key of the record
  ASSERT_EQ(samp.headings.size(), 2u);
  EXPECT_EQ(samp.headings[0], (DictHeading{" s ", "key", "2DP", std::nullopt, ""}));
  // The escaped surrogate pair decodes to one four-byte UTF-8 sequence.
  EXPECT_EQ(samp.headings[1], (DictHeading{"", "", "", "m", "Caf\xC3\xA9 \xF0\x9F\x98\x80"}));
  // A code given twice keeps the later value.
  EXPECT_EQ(f.groups.at("TWCE").parent, std::optional<std::string>("LOCA"));
  EXPECT_FALSE(f.groups.at("TWCE").description);
}

// Every description the reader gives, with the position it reports.
TEST(CustomDictJson, FailureTextsAndPositions) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Messages take the form "<description> at line L column C", with columns counted from 1. In the
  // first case, column 53 is the brace that closes the heading record lacking `type`.
  const Case cases[] = {
      // Record failures stand at the end of the value that holds them.
      {R"({"groups":{"L":{"headings":[{"name":"a","status":"b"}]}}})", "missing field `type` at line 1 column 53"},
      {"{\n \"groups\": {\n  \"L\": {\n   \"headings\": [\n    {\"name\": \"a\", \"status\": \"b\"}\n   ]\n  }\n }\n}",
       "missing field `type` at line 5 column 32"},
      {R"({"groups":{"L":{"headings":[{}]}}})", "missing field `name` at line 1 column 30"},
      {R"({"format_version":"1"})", "missing field `groups` at line 1 column 22"},
      {R"({"groups":{"L":{"headings" : [] , "headings" :[]}}})", "duplicate field `headings` at line 1 column 45"},
      {R"({"groups":{"L":[]}})", "invalid length 0, expected struct DictGroup with 3 elements at line 1 column 17"},
      {R"({"groups":{"L":[null,"d"]}})",
       "invalid length 2, expected struct DictGroup with 3 elements at line 1 column 25"},
      {R"({"groups":{"L":[null,"d",[],1]}})", "trailing characters at line 1 column 29"},
      {R"({"groups":{"L":{"headings":[["a","b"]]}}})",
       "invalid length 2, expected struct DictHeading with 5 elements at line 1 column 37"},
      {R"({"groups":{"L":{"headings":[["a","b","c",null,"d",5]]}}})", "trailing characters at line 1 column 51"},
      {R"({"groups":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"editions":"a\"\u0301","groups":{}})",
       "invalid type: string \"a\\\"\\u{301}\", expected a sequence at line 1 column 23"},
      {R"({"groups":{"L":5}})", "invalid type: integer `5`, expected struct DictGroup at line 1 column 16"},
      {R"({"groups":{"L":{"headings":[true]}}})",
       "invalid type: boolean `true`, expected struct DictHeading at line 1 column 32"},
      {R"({"groups":{"L":{"headings":null}}})", "invalid type: null, expected a sequence at line 1 column 31"},
      {R"({"groups":{"L":{"headings":[{"name":"a","status":"b","type":"c","description":null}]}}})",
       "invalid type: null, expected a string at line 1 column 82"},
      {R"({"groups":{"L":{"parent":-1.5,"headings":[]}}})",
       "invalid type: floating point `-1.5`, expected a string at line 1 column 29"},
      {R"({"groups":{"L":{"parent":{},"headings":[]}}})", "invalid type: map, expected a string at line 1 column 25"},
      // Syntax failures stand at the byte that was not expected.
      {R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {R"({"groups":{)", "EOF while parsing an object at line 1 column 11"},
      {R"({"groups":{"L":{"parent":"a)", "EOF while parsing a string at line 1 column 27"},
      {R"({"groups":)", "EOF while parsing a value at line 1 column 10"},
      {R"({"groups" {}})", "expected `:` at line 1 column 11"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"groups":{} "x":1})", "expected `,` or `}` at line 1 column 14"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {R"({"x":})", "expected value at line 1 column 6"},
      {"\f{\"groups\":{}}", "expected value at line 1 column 1"},
      {R"({"groups":{"L":{"parent":"a\x"}}})", "invalid escape at line 1 column 29"},
      {R"({"groups":{"L":{"parent":"a\u12zz"}}})", "invalid escape at line 1 column 32"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"groups":{"L":{"parent":1e400}}})", "number out of range at line 1 column 30"},
      {R"({"x":{1:1}})", "key must be a string at line 1 column 7"},
      {R"({"groups":{"L":{"parent":"a\uDC00"}}})", "lone leading surrogate in hex escape at line 1 column 33"},
      {R"({"groups":{"L":{"parent":"a\uD800x"}}})", "unexpected end of hex escape at line 1 column 34"},
      {R"({"groups":{"L":{"headings":[],}}})", "trailing comma at line 1 column 31"},
      {R"({"groups":{}} x)", "trailing characters at line 1 column 15"},
      {"{\"groups\":{\"L\":{\"parent\":\"a\tb\"}}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 28"},
      {"{\"x\":\"a\nb\",\"groups\":{}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"groups\":{\"L\":{\"parent\":\"a\xC3(\",\"headings\":[]}}}", "invalid unicode code point at line 1 column 30"},
  };
  // ASSERT stops the loop before error() could be read from a successful result.
  for (const Case& c : cases) {
    auto read = read_dictionary_json(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().message(), c.message) << c.json;
  }
}

TEST(CustomDictJson, NumbersInInvalidTypeMessages) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-0", "floating point `-0.0`"},
      {"2.50", "floating point `2.5`"},
      {"1e3", "floating point `1000.0`"},
      {"0.0001", "floating point `0.0001`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"1e300", "floating point `1e300`"},
      {"123456789012345678901234", "floating point `1.2345678901234569e23`"},
  };
  for (const Case& c : cases) {
    // A number stands where a string is expected, so the reader fails with invalid type and shows
    // the number.
    auto read = read_dictionary_json(R"({"format_version":)" + c.value + "}");
    ASSERT_FALSE(read);
    // Only the description is compared here, so the position does not matter.
    EXPECT_EQ(read.error().description, "invalid type: " + c.shown + ", expected a string") << c.value;
  }
}

// A skipped value is walked without recursion, however deep it nests.
TEST(CustomDictJson, DeeplyNestedUnknownValuesAreSkipped) {
  // Each level opens an array and an object, so the first value nests 200000 deep.
  constexpr int kDepth = 100000;
  std::string deep = R"({"x":)";
  for (int i = 0; i < kDepth; ++i) deep += R"([{"a":)";
  deep += "1";
  for (int i = 0; i < kDepth; ++i) deep += "}]";
  // A second deep value sits under an unknown key inside a group record, so skipping is tested
  // there as well as at the top level.
  deep += R"(,"groups":{"L":{"headings":[],"y":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}}}";
  auto read = read_dictionary_json(deep);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->groups.size(), 1u);

  auto open = read_dictionary_json(R"({"x":)" + std::string(kDepth, '['));
  ASSERT_FALSE(open);
  // The input is 5 + kDepth bytes long, and EOF is reported at the column of the last byte, as in
  // the short cases above: `{"x":[1,2` reports column 9.
  EXPECT_EQ(open.error().message(), "EOF while parsing a list at line 1 column " + std::to_string(kDepth + 5));
}

}  // namespace
}  // namespace borelith::detail
