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
      {{"A"}, {{"\"\\/\b\f\n\r\t\x01\x1f\x7f é"}},
       "[\n  {\n    \"A\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\"\n  }\n]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_json(c.headings, c.rows), c.json);
}

}  // namespace
}  // namespace borelith
