#include <borelith/types/content_hash.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

std::string hash(std::string_view group, const std::vector<ContentEntry>& entries) {
  return uuid_text(row_content_hash(group, entries));
}

TEST(ContentHash, WorkedExamples) {
  EXPECT_EQ(hash("LOCA", {{"LOCA_ID", "", "ID", "BH1"}}), "9488a2b3-0fa8-8ca7-961f-d51f80e7e1ad");
  // No items: the tag and a count of 0.
  EXPECT_EQ(hash("LOCA", {}), "8c922d2a-7d11-892c-b01c-4bfac2b010ae");
  EXPECT_EQ(hash("LOCA", {{"A", "", "X", "  "}, {"B", "", "0DP", "abc"}, {"C", "m", "2DP", ""}}),
            "8c922d2a-7d11-892c-b01c-4bfac2b010ae");
}

TEST(ContentHash, SameMeaningSameFingerprint) {
  struct Pair {
    std::vector<ContentEntry> a, b;
    bool same;
  };
  const Pair pairs[] = {
      {{{"A", "m", "2DP", "1.50"}, {"B", "", "X", "x"}}, {{"B", "", "X", "x"}, {"A", "m", "2DP", "1.5"}}, true},
      {{{"A", "", "0DP", "2.7"}}, {{"A", "", "0DP", "2"}}, true},
      {{{"A", "", "DT", "2024-03-05T14:30"}}, {{"A", "", "DT", "2024-03-05 14:30:00"}}, true},
      {{{"A", " m ", "2DP", "1"}}, {{"A", "m", "2DP", " 1 "}}, true},
      {{{"A", "", "2DP", "1.5"}}, {{"A", "", "X", "1.5"}}, false},
      {{{" A", "", "X", "v"}}, {{"A", "", "X", "v"}}, false},
      {{{"A", "", "X", "v"}, {"A", "", "X", "w"}}, {{"A", "", "X", "w"}, {"A", "", "X", "v"}}, false},  // stable
  };
  for (const auto& p : pairs) EXPECT_EQ(hash("LOCA", p.a) == hash("LOCA", p.b), p.same);
  EXPECT_NE(hash("LOCA", {{"A", "", "X", "v"}}), hash("SAMP", {{"A", "", "X", "v"}}));
}

TEST(ContentHash, VersionAndVariantBits) {
  for (const char* cell : {"a", "b", "c", "d", "e", "f", "\"\\\x1f"}) {
    const std::string t = hash("LOCA", {{"A", "", "X", cell}});
    ASSERT_EQ(t.size(), 36u);
    EXPECT_EQ(t[14], '8');
    EXPECT_NE(std::string("89ab").find(t[19]), std::string::npos);
    EXPECT_EQ(t[8], '-');
    EXPECT_EQ(t[23], '-');
  }
}

}  // namespace
}  // namespace borelith
