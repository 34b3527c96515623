#include <borelith/platform/unicode.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <string>

namespace borelith {
namespace {

TEST(Unicode, VersionIsPinned) {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(v, text);
  EXPECT_EQ(std::string(text), kUnicodeVersion);
}

TEST(Unicode, WhiteSpaceTableMatchesTheProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c)))) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Unicode, Trim) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t a b \r\n", "a b"},
      {"\u00a0x\u3000", "x"},
      {"\u2000\u200a\u2028\u2029\u202f\u205f\u1680\u0085y\u0085", "y"},
      {"\u200bz\u200b", "\u200bz\u200b"},  // ZERO WIDTH SPACE is not White_Space
      {"\xff x \xff", "\xff x \xff"},      // invalid bytes are never trimmed
      {" \xc2", "\xc2"},                   // a cut sequence at the end stays
      {"\xe3\x80\x80\x80", "\x80"},  // the stray byte after U+3000 stays
      {"é ", "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Unicode, UpperCase) {
  EXPECT_EQ(to_upper_full("2dp"), "2DP");
  EXPECT_EQ(to_upper_full("straße"), "STRASSE");
  EXPECT_EQ(to_upper_full("ǆ"), "Ǆ");
  EXPECT_EQ(to_upper_full("istanbul ı i"), "ISTANBUL I I");  // root locale, not Turkish
  EXPECT_EQ(to_upper_full("ﬃ"), "FFI");
  EXPECT_EQ(to_upper_full("a\xffz"), "A\xffZ");
}

TEST(Unicode, QuotedForm) {
  EXPECT_EQ(quoted_form("LOCA"), "\"LOCA\"");
  EXPECT_EQ(quoted_form(" a\"b\\c\n\r\t"), "\" a\\\"b\\\\c\\n\\r\\t\"");
  EXPECT_EQ(quoted_form(std::string("x\0y", 3)), "\"x\\0y\"");
  EXPECT_EQ(quoted_form("\x1f\u200b\u2028\ue000e\u0301é"), "\"\\u{1f}\\u{200b}\\u{2028}\\u{e000}e\\u{301}é\"");
  EXPECT_EQ(quoted_form("\u00a0\xff"), "\"\u00a0\\u{fffd}\"");
}

}  // namespace
}  // namespace borelith
