/*
 * Tests the row content fingerprint and its UUID text. It checks fixed worked values and which
 * differences in cells, units, headings, group or order change the fingerprint. It checks that one
 * hasher reused across rows gives the same results as hashes computed afresh. It also checks the
 * version and variant digits and the hex layout of the text.
 */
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
  // In these cases an entry lists heading, unit, type and cell, in that order.
  EXPECT_EQ(hash("LOCA", {{"LOCA_ID", "", "ID", "BH1"}}), "9488a2b3-0fa8-8ca7-961f-d51f80e7e1ad");
  // No items: the tag and a count of 0.
  EXPECT_EQ(hash("LOCA", {}), "8c922d2a-7d11-892c-b01c-4bfac2b010ae");
  // A blank cell, a cell that is no value under its type, and an empty cell add no item, so the
  // result equals the empty hash above.
  EXPECT_EQ(hash("LOCA", {{"A", "", "X", "  "}, {"B", "", "0DP", "abc"}, {"C", "m", "2DP", ""}}),
            "8c922d2a-7d11-892c-b01c-4bfac2b010ae");
}

TEST(ContentHash, SameMeaningSameFingerprint) {
  struct Pair {
    std::vector<ContentEntry> a, b;
    bool same;
  };
  // Cells compare by meaning under their type, and the order of distinct headings does not matter.
  // Units and cells are trimmed but headings are not. Two entries with the same heading keep their
  // order.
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

TEST(ContentHash, OneHasherForManyRowsEqualsFreshHashes) {
  // Headings out of order and repeated, cells null in some rows and not in
  // others: each row's fingerprint is the one computed afresh.
  const std::vector<ContentEntry> columns = {
      {"B", " m ", "2DP", {}}, {"A", "", "X", {}}, {"A", "", "0DP", {}}, {"C", "", "DT", {}}, {"D", "", "YN", {}}};
  const std::vector<std::vector<std::string_view>> rows = {
      {"1.50", "x", "2", "2024-03-05T14:30", "Y"},
      {"", "x", "", "", ""},
      {"abc", " y ", "7.9", "bad", "no"},
      {"", "", "", "", ""},
  };
  // The hasher takes the heading, unit and type of each column once, and each row then supplies
  // only its cell texts.
  RowContentHasher hasher("LOCA", columns);
  for (const auto& cells : rows) {
    std::vector<ContentEntry> entries = columns;
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].cell = cells[i];
    EXPECT_EQ(hasher.hash(cells), row_content_hash("LOCA", entries));
  }
  EXPECT_EQ(uuid_text(hasher.hash(rows[3])), "8c922d2a-7d11-892c-b01c-4bfac2b010ae");  // no items
}

TEST(ContentHash, VersionAndVariantBits) {
  // In the 8-4-4-4-12 text, character 14 is the version digit and character 19 the variant digit.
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

namespace borelith {
namespace {

// Every byte value at every place gives its two lower-case digits, the
// dashes at 8, 13, 18 and 23.
TEST(ContentHash, UuidTextOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    ContentHash hash;
    // Since 17 is odd, over the 256 values of b every position takes every byte value.
    for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(b + 17 * i);
    std::string expected;
    for (std::size_t i = 0; i < hash.size(); ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      if (i == 4 || i == 6 || i == 8 || i == 10) expected += '-';
      expected += kHex[hash[i] >> 4];
      expected += kHex[hash[i] & 0xF];
    }
    EXPECT_EQ(uuid_text(hash), expected) << b;
  }
}

}  // namespace
}  // namespace borelith
