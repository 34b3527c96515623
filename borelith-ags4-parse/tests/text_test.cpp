/*
 * Tests the text helpers: splitting on a separator, counting and skipping UTF-8 characters,
 * encoding and decoding code points, splitting into line pieces, and trimming Unicode white space.
 */
#include <borelith/parse/text.h>
#include <gtest/gtest.h>

#include <string>

namespace borelith {
namespace {

TEST(Text, SplitBy) {
  using V = std::vector<std::string_view>;
  // Adjacent separators give an empty piece, and a trailing separator gives a final empty one.
  EXPECT_EQ(split_by("a|b||c", "|"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(split_by("abc", "|"), (V{"abc"}));
  EXPECT_EQ(split_by("a::", "::"), (V{"a", ""}));
  EXPECT_EQ(split_by("", ","), (V{""}));
}

TEST(Text, CharactersAndSkipping) {
  const std::string t = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_EQ(char_count(t), 4u);
  TextCursor c{t};
  // skip_chars returns how many characters it could not skip. Skipping 2 passes "a" and the
  // two-byte "é" to reach byte 3. Asking 5 of the remaining 2 returns 3 and stops at the end.
  EXPECT_EQ(skip_chars(c, 2), 0u);
  EXPECT_EQ(c.pos, 3u);
  EXPECT_EQ(skip_chars(c, 5), 3u);
  EXPECT_EQ(c.pos, t.size());
}

TEST(Text, Utf8RoundTrip) {
  std::string out;
  for (const char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  std::size_t pos = 0;
  for (const char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    // Each decoded length moves pos to the next sequence's first byte.
    const auto [decoded, length] = decode_utf8_at(out, pos);
    EXPECT_EQ(decoded, c);
    pos += length;
  }
}

TEST(Text, LinePieces) {
  auto pieces = [](std::string_view t) {
    std::vector<std::string> out;
    LinePieceCursor c{t};
    while (auto p = next_line_piece(c)) out.emplace_back(*p);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(pieces("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(pieces("a\r\n"), (V{"a", ""}));
  EXPECT_EQ(pieces(""), (V{""}));
  // "\r\n" counts as one break, so these four breaks give five empty pieces.
  EXPECT_EQ(pieces("\r\r\n\n\r"), (V{"", "", "", "", ""}));
}

TEST(Text, WhiteSpaceTrimming) {
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0 x y\xE3\x80\x80\n"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // U+200B is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  // A sequence cut off at the end of the text is not white space, and never
  // reads past the end.
  EXPECT_EQ(trim_white_space("1z|\xe3"), "1z|\xe3");
  EXPECT_EQ(trim_white_space("\xe3"), "\xe3");
  EXPECT_FALSE(is_blank(" \xe2\x80"));
  // The trailing bytes encode U+2028, which is White_Space.
  EXPECT_TRUE(is_blank(" \t\xE2\x80\xA8"));
  EXPECT_FALSE(is_blank(" ,"));
}

}  // namespace
}  // namespace borelith
