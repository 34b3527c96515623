#include <borelith/core/group_rendering.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

TEST(GroupRendering, Csv) {
  struct Case {
    Texts headings;
    Rows rows;
    std::string csv;
  };
  const Case cases[] = {
      {{"A", "B"}, {}, "A,B\n"},
      {{"A", "B", "C"}, {{"x", "y"}}, "A,B,C\nx,y,\n"},
      {{"A", "B"}, {{"1", "2", "beyond"}}, "A,B\n1,2\n"},
      {{"A", "B", "C", "D"}, {{"a,b", "say \"hi\"", "l1\nl2", "  lead"}},
       "A,B,C,D\n\"a,b\",\"say \"\"hi\"\"\",\"l1\nl2\",  lead\n"},
      {{"A"}, {{"cr\r"}, {"tab\t"}, {"é"}}, "A\n\"cr\r\"\ntab\t\né\n"},
      {{"H,1"}, {}, "\"H,1\"\n"},
      {{}, {{"x"}, {}}, "\n\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_csv(c.headings, c.rows), c.csv);
}

TEST(GroupRendering, Json) {
  struct Case {
    Texts headings;
    Rows rows;
    std::string json;
  };
  const Case cases[] = {
      {{"A", "B"}, {}, "[]\n"},
      {{"A", "B", "C"}, {{"x", "y"}}, "[\n  {\n    \"A\": \"x\",\n    \"B\": \"y\",\n    \"C\": \"\"\n  }\n]\n"},
      {{"A", "B", "A"}, {{"x", "y", "z"}}, "[\n  {\n    \"A\": \"z\",\n    \"B\": \"y\"\n  }\n]\n"},
      {{}, {{"x"}, {}}, "[\n  {},\n  {}\n]\n"},
      {{"A"}, {{"1"}, {"2"}}, "[\n  {\n    \"A\": \"1\"\n  },\n  {\n    \"A\": \"2\"\n  }\n]\n"},
      {{"A"}, {{"\"\\/\b\f\n\r\t\x01\x1f é"}},
       "[\n  {\n    \"A\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f é\"\n  }\n]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_json(c.headings, c.rows), c.json);
}

// A terminal acts on DEL and on the C1 controls (U+009B opens a control
// sequence as ESC [ does) as it does on those below U+0020: a cell printed by
// read --json escapes them all. U+00A0 and é, which also begin with the byte
// C2 or are non-ASCII, stay as they are, as do bytes that are not UTF-8.
TEST(GroupRendering, JsonEscapesEveryControlCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x7f", "\\u007f"},
      {"\xc2\x80" "a\xc2\x85\xc2\x9b" "2J\xc2\x9f", "\\u0080a\\u0085\\u009b2J\\u009f"},
      {"\xc2\xa0 \xc3\xa9", "\xc2\xa0 \xc3\xa9"},
      {"\x80 \xc2" "A \xc2", "\x80 \xc2" "A \xc2"},
  };
  for (const auto& [cell, escaped] : cases) {
    EXPECT_EQ(render_json(Texts{"A"}, Rows{{cell}}), "[\n  {\n    \"A\": \"" + escaped + "\"\n  }\n]\n") << cell;
  }
}

}  // namespace
}  // namespace borelith
