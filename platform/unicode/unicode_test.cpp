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

TEST(Unicode, UpperCase) {
  EXPECT_EQ(to_upper_full("2dp"), "2DP");
  EXPECT_EQ(to_upper_full("straße"), "STRASSE");
  EXPECT_EQ(to_upper_full("ǆ"), "Ǆ");
  EXPECT_EQ(to_upper_full("istanbul ı i"), "ISTANBUL I I");  // root locale, not Turkish
  EXPECT_EQ(to_upper_full("ﬃ"), "FFI");
  EXPECT_EQ(to_upper_full("a\xffz"), "A\xffZ");
}

TEST(Unicode, LowerCaseOfOneCharacter) {
  struct Case {
    char32_t in;
    std::u32string out;
  };
  const Case cases[] = {
      {U'A', U"a"}, {U'7', U"7"}, {U'\u00DF', U"\u00DF"}, {U'\u0130', U"i\u0307"},
      {U'\u03A3', U"\u03C3"},  // no context: never the final sigma
      {U'\U00010400', U"\U00010428"}, {0xD800, U"\xD800"},
  };
  for (const Case& c : cases) {
    char32_t out[3];
    const std::size_t n = lower_full_char(c.in, out);
    EXPECT_EQ(std::u32string(out, n), c.out) << static_cast<std::uint32_t>(c.in);
  }
}

TEST(Unicode, CaseFolding) {
  EXPECT_EQ(fold_case_full("LOCA"), "loca");
  EXPECT_EQ(fold_case_full("Straße"), fold_case_full("STRASSE"));
  EXPECT_EQ(fold_case_full("ΣΑΣ"), fold_case_full("σας"));  // final sigma folds like any sigma
  EXPECT_EQ(fold_case_full("İ"), "i\u0307");                // not the Turkish mapping
}

TEST(Unicode, QuotedForm) {
  EXPECT_EQ(quoted_form("LOCA"), "\"LOCA\"");
  EXPECT_EQ(quoted_form(" a\"b\\c\n\r\t"), "\" a\\\"b\\\\c\\n\\r\\t\"");
  EXPECT_EQ(quoted_form(std::string("x\0y", 3)), "\"x\\0y\"");
  EXPECT_EQ(quoted_form("\x1f\u200b\u2028\ue000e\u0301é"), "\"\\u{1f}\\u{200b}\\u{2028}\\u{e000}e\\u{301}é\"");
  // Space separators other than the ASCII space are escaped; a spacing mark
  // that does not extend a grapheme (U+0903) is not, one that does (U+09BE) is.
  EXPECT_EQ(quoted_form("a b\u00a0\u3000"), "\"a b\\u{a0}\\u{3000}\"");
  EXPECT_EQ(quoted_form("\u0915\u0903\u09be"), "\"\u0915\u0903\\u{9be}\"");
  EXPECT_EQ(quoted_form("\xff"), "\"\ufffd\"");
}

}  // namespace
}  // namespace borelith
