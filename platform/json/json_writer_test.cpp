/*
 * Tests JsonWriter, which appends JSON to a caller's string as begin/end, key, element and scalar
 * calls arrive. The pretty layout indents two spaces per level and writes ": " after keys; the
 * compact layout adds no white space. json_pretty_end_container is also tested as a single step.
 */
#include <borelith/platform/json_writer.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace borelith {
namespace {

// {"a": [1, {}, []], "b": {"c": null, "d": true}, "e": "x"} in either layout.
std::string sample(JsonLayout layout) {
  std::string out;
  JsonWriter w(out, layout);
  w.begin_object();
  w.key("a");
  w.begin_array();
  // element() is called before each array element, as key() is before each object member.
  w.element();
  w.number(1);
  w.element();
  w.begin_object();
  w.end_object();
  w.element();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("b");
  w.begin_object();
  w.key("c");
  // An empty optional is written as null.
  w.optional_string(std::optional<std::string>());
  w.key("d");
  w.boolean(true);
  w.end_object();
  w.key("e");
  w.optional_string(std::optional<std::string>("x"));
  w.end_object();
  return out;
}

TEST(JsonWriter, PrettyLayoutIndentsTwoSpacesPerLevel) {
  EXPECT_EQ(sample(JsonLayout::Pretty),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": null,\n"
            "    \"d\": true\n"
            "  },\n"
            "  \"e\": \"x\"\n"
            "}");
}

TEST(JsonWriter, CompactLayoutHasNoWhiteSpace) {
  EXPECT_EQ(sample(JsonLayout::Compact), R"({"a":[1,{},[]],"b":{"c":null,"d":true},"e":"x"})");
}

TEST(JsonWriter, EmptyTopLevelContainersAndEscapes) {
  std::string out;
  // Without a layout argument the output is pretty, as the expected text below shows.
  JsonWriter w(out);
  w.begin_array();
  w.end_array();
  EXPECT_EQ(out, "[]");

  out.clear();
  JsonWriter k(out);
  k.begin_object();
  k.key("q\"\\\t\n\x01");
  k.string("\xC3\xA9\x7F");
  k.key("n");
  k.optional_number(std::optional<unsigned>());
  k.end_object();
  // The quote, backslash, tab, line feed and other control bytes are escaped, while DEL and UTF-8
  // bytes pass through unchanged.
  EXPECT_EQ(out, "{\n  \"q\\\"\\\\\\t\\n\\u0001\": \"\xC3\xA9\x7F\",\n  \"n\": null\n}");
}

TEST(JsonWriter, PrettyEndContainerStep) {
  std::string out = "[";
  std::size_t level = 1;
  // With no elements written, the bracket follows at once. With elements, it goes on a new line
  // indented two spaces per decremented level, so level 3 becomes 2 and four spaces.
  json_pretty_end_container(out, level, false, ']');
  EXPECT_EQ(out, "[]");
  EXPECT_EQ(level, 0u);

  out = "x";
  level = 3;
  json_pretty_end_container(out, level, true, '}');
  EXPECT_EQ(out, "x\n    }");
  EXPECT_EQ(level, 2u);
}

}  // namespace
}  // namespace borelith
