/*
 * Tests how type codes are sorted into categories and how cell texts are read into values under a
 * type code. It checks that trimming follows the Unicode White_Space property and how booleans are
 * read. It covers the display hints and decimal place counts taken from DP, SF and SCI codes, zero
 * padding, and the rendering of values under each code. It also checks that in-place and appended
 * writes agree, that unsigned magnitudes render correctly, and how values are written as JSON
 * text.
 */
#include <borelith/parse/text.h>
#include <borelith/types/ags_value.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace borelith {
namespace {

using TC = TypeCategory;

TEST(AgsValue, CategoryLabels) {
  const char* labels[] = {"string", "integer", "decimal", "datetime", "date", "time", "bool", "enum"};
  // The loop takes the category's values 0 to 7 to follow the label order.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(category_label(static_cast<TC>(i)), labels[i]);
}

// Values, codes and units are trimmed of the White_Space property: the
// table the trimming uses must be the property itself.
TEST(AgsValue, TrimmingFollowsTheWhiteSpaceProperty) {
  // Compares every code point up to U+10FFFF with ICU's u_isUWhiteSpace; the hex in the message
  // names the first that differs.
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c)))) << std::hex
                                                                                             << static_cast<int>(c);
  // No-break, en quad, ideographic, next-line and narrow no-break spaces are trimmed from both
  // ends, while the inner ASCII space stays.
  EXPECT_EQ(std::get<std::string>(parse_ags_value("\u00a0\u2000a b\u3000\u0085\u202f", "X")), "a b");
  EXPECT_EQ(std::get<std::string>(parse_ags_value("\u200bz\u200b", "X")), "\u200bz\u200b");  // not White_Space
}

TEST(AgsValue, TypeCategory) {
  struct Case {
    std::string code;
    std::optional<TC> out;
  };
  // Only a lone 0 before DP gives Integer; 00DP and every SF or SCI count give Decimal. Case and
  // surrounding White_Space do not matter. A code with no count, a sign, a fraction or a
  // full-width digit gives no category, and so does NOPE.
  const Case cases[] = {
      {"X", TC::String},   {"T", TC::String},   {"U", TC::String},     {"DMS", TC::String}, {"ID", TC::String},
      {"PA", TC::String},  {"PT", TC::String},  {"PU", TC::String},    {"MC", TC::String},  {"XN", TC::String},
      {"RL", TC::String},  {"x", TC::String},   {"0DP", TC::Integer},  {"00DP", TC::Decimal},
      {"10DP", TC::Decimal}, {"0SF", TC::Decimal}, {"1SCI", TC::Decimal}, {"2dp", TC::Decimal},
      {" 2DP ", TC::Decimal}, {"\u00a02DP\u3000", TC::Decimal}, {"dt", TC::Datetime}, {"yn", TC::Bool},
      {"DP", std::nullopt}, {"SF", std::nullopt}, {"SCI", std::nullopt}, {"+2DP", std::nullopt},
      {"2.5DP", std::nullopt}, {"", std::nullopt}, {"NOPE", std::nullopt}, {"２DP", std::nullopt},
  };
  // The code is streamed with a failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(type_category(c.code), c.out) << c.code;
}

TEST(AgsValue, ParseAgsValue) {
  struct Case {
    std::optional<std::string> raw;
    std::string code;
    AgsValue out;
  };
  // Under 0DP a number is truncated toward zero (2.9 gives 2, -0.5 gives 0). Text past the int64
  // range, non-finite or not a number gives the empty value. 9007199254740993.0 passes through a
  // double and lands on 2^53. DT texts come back in one form, with day-first dates and fractions
  // padded to 3 or 6 digits.
  const Case cases[] = {
      {"1e3", "0DP", std::int64_t{1000}},
      {"2.9", "0DP", std::int64_t{2}},
      {"-2.9", "0DP", std::int64_t{-2}},
      {"-0.5", "0DP", std::int64_t{0}},
      {"9.3e18", "0DP", {}},
      // A plain integer keeps every digit; only other forms go through a double.
      {"9007199254740993", "0DP", std::int64_t{9007199254740993}},
      {" +9223372036854775807 ", "0DP", std::int64_t{9223372036854775807}},
      {"-9223372036854775808", "0DP", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", "0DP", {}},
      {"9007199254740993.0", "0DP", std::int64_t{9007199254740992}},
      {"+", "0DP", {}},
      {"abc", "0DP", {}},
      {"nan", "0DP", {}},
      {"inf", "2DP", {}},
      {"NaN", "2DP", {}},
      {"1e400", "2DP", {}},
      {"1.50", "2DP", 1.5},
      {" 1.50 ", "2dp", 1.5},
      {" ", "X", {}},
      {std::nullopt, "X", {}},
      {"  a b ", "X", std::string("a b")},
      {"x", "NOPE", std::string("x")},
      {"x", "", std::string("x")},
      {"yes", "YN", true},
      {"n", "yn", false},
      {"ja", "YN", {}},
      {"2024-03-05T14:30", "DT", std::string("2024-03-05 14:30:00")},
      {"05/03/2024", "DT", std::string("2024-03-05 00:00:00")},
      {"2024-03-05 14:30:00.5", "DT", std::string("2024-03-05 14:30:00.500")},
      {"2024-03-05 14:30:00.1234", "DT", std::string("2024-03-05 14:30:00.123400")},
      {"2020", "DT", {}},
  };
  for (const auto& c : cases) {
    // The owned optional string becomes the optional view that parse_ags_value takes, and an
    // absent cell stays nullopt.
    const std::optional<std::string_view> raw = c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt;
    EXPECT_EQ(parse_ags_value(raw, c.code), c.out) << c.raw.value_or("<none>") << " " << c.code;
  }
}

TEST(AgsValue, ParseBool) {
  // Reading is trimmed and ignores case. Only 0/1, N/Y, no/yes and false/true are accepted, so T,
  // ja and yess give nullopt.
  for (const char* t : {"0", "N", "no", " False "}) EXPECT_EQ(parse_ags_bool(t), false) << t;
  for (const char* t : {"1", "y", "Yes", "TRUE"}) EXPECT_EQ(parse_ags_bool(t), true) << t;
  for (const char* t : {"", "2", "ja", "T", "yess"}) EXPECT_EQ(parse_ags_bool(t), std::nullopt) << t;
}

TEST(AgsValue, DisplayHintsAndDecimalPlaces) {
  struct Case {
    std::string code;
    std::optional<std::string> hint;
  };
  // The count is copied into the printf format as written, so 02dp gives %.02f. Codes with no
  // count, a sign, or a kind other than DP, SF or SCI give no hint.
  const Case cases[] = {
      {"2DP", "%.2f"}, {"02dp", "%.02f"}, {"3SF", "%.3g"}, {"1SCI", "%.1e"}, {"0DP", "%.0f"},
      {"DP", std::nullopt}, {"SCI", std::nullopt}, {"X", std::nullopt}, {"+2DP", std::nullopt}, {"DT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(type_display_hint(c.code), c.hint) << c.code;

  EXPECT_EQ(decimal_places_of(" 3dp "), 3u);
  EXPECT_EQ(decimal_places_of("0DP"), 0u);
  // The place count covers the whole uint64 range. One past its maximum gives nullopt rather than
  // wrapping.
  EXPECT_EQ(decimal_places_of("18446744073709551615DP"), 18446744073709551615u);
  EXPECT_EQ(decimal_places_of("18446744073709551616DP"), std::nullopt);
  EXPECT_EQ(decimal_places_of("DP"), std::nullopt);
  EXPECT_EQ(decimal_places_of("2SF"), std::nullopt);
}

TEST(AgsValue, ZeroPadDecimal) {
  struct Case {
    std::string text;
    std::uint32_t places;
    std::optional<std::string> out;
  };
  // Padding only adds zeros and never rounds, so 1.234 at 2 places fails. It takes an optional
  // minus, digits before an optional single point, and trims the ends; with 0 places a trailing
  // point is dropped.
  const Case cases[] = {
      {"1.5", 3, "1.500"}, {"-2", 2, "-2.00"}, {"12.", 0, "12"}, {" 7 ", 1, "7.0"}, {"1.234", 2, std::nullopt},
      {".5", 1, std::nullopt}, {"+1", 1, std::nullopt}, {"1e3", 1, std::nullopt}, {"--1", 1, std::nullopt},
      {"1.2.3", 3, std::nullopt}, {"", 1, std::nullopt}, {"-", 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zero_pad_decimal(c.text, c.places), c.out) << c.text;
}

TEST(AgsValue, RenderValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CellValue value;
    std::string code;
    std::string out;
  };
  // Under DP a double rounds half to even (2.5 to 2, 3.5 to 4) and keeps a negative zero's sign.
  // 1.005 stays 1.00 because its binary value is below the half. An integer under DP or SCI keeps
  // every digit. Under nSF it goes through the double: 9007199254740993 at 20SF reads as 2^53,
  // written as 16 integer digits plus 4 decimals. Counts past 30, such as 40DP, are written as 30.
  const Case cases[] = {
      {{}, "2DP", ""},
      {true, "YN", "Y"},
      {false, " yn ", "N"},
      {std::int64_t{9007199254740993}, "0DP", "9007199254740993"},
      {std::int64_t{9007199254740993}, "00DP", "9007199254740993"},
      {std::int64_t{9007199254740993}, "2DP", "9007199254740993.00"},
      // Under nSF an integer is written as the double its text reads as, the
      // one whose figures the check compares.
      {std::int64_t{9007199254740993}, "20SF", "9007199254740992.0000"},
      {std::int64_t{6661059033143252700}, "17SF", "6661059033143253000"},
      {std::int64_t{9007199254740993}, "15SF", "9007199254740990"},
      {std::int64_t{9007199254740993}, "13SF", "9007199254741000"},
      {std::int64_t{9223372036854775807}, "3SF", "9220000000000000000"},
      {std::numeric_limits<std::int64_t>::min(), "1SF", "-9000000000000000000"},
      {std::int64_t{9999}, "2SF", "10000"},
      {std::int64_t{1250}, "2SF", "1300"},  // ties away from zero, as for doubles
      {std::int64_t{0}, "3SF", "0.00"},
      {std::int64_t{9007199254740993}, "15SCI", "9.007199254740993e15"},
      {std::int64_t{9007199254740993}, "3SCI", "9.007e15"},
      {std::int64_t{125}, "1SCI", "1.2e2"},  // ties to even, as for doubles
      {std::int64_t{135}, "1SCI", "1.4e2"},
      {std::int64_t{-996}, "1SCI", "-1.0e3"},
      {std::int64_t{7}, "3SCI", "7.000e0"},
      {std::int64_t{0}, "2SCI", "0.00e0"},
      {2.5, "0DP", "2"},
      {3.5, "0DP", "4"},
      {-0.4, "0DP", "-0"},
      // A whole number beyond the signed 64-bit range keeps its digits.
      {9.3e18, "0DP", "9300000000000000000"},
      {-1e19, "0DP", "-10000000000000000000"},
      {1e29, "0DP", "99999999999999991433150857216"},
      {nan, "0DP", ""},
      {-inf, "0DP", ""},
      {true, "0DP", ""},
      {std::int64_t{7}, "2DP", "7.00"},
      {std::int64_t{7}, "XDP", "7"},
      {std::int64_t{7}, "+2DP", "7.00"},
      {-0.001, "2DP", "-0.00"},
      {1.005, "2DP", "1.00"},  // 1.005 is below the half in binary
      {1.0, "40DP", "1.000000000000000000000000000000"},
      {-nan, "2DP", "NaN"},
      {inf, "2DP", "inf"},
      {123.456, "2SF", "120"},
      {std::int64_t{125}, "2sf", "130"},
      {1234.5, "2SCI", "1.23e3"},
      {0.00012, "1SCI", "1.2e-4"},
      {0.0, "2SCI", "0.00e0"},
      // No digit after the point still writes the point; no significant
      // figure is no number format; a count too long for any integer is 30,
      // as a large one is.
      {1234.5, "0SCI", "1.e3"},
      {std::int64_t{1234}, "0SCI", "1.e3"},
      {std::int64_t{-96}, "0SCI", "-1.e2"},
      // An exponent form with no count is no number format either: the
      // value is not rounded to one figure.
      {1234.5, "SCI", "1234.5"},
      {std::int64_t{1234}, " sci ", "1234"},
      {1234.5, "XSCI", "1234.5"},
      {1234.5, "-1SCI", "1234.5"},
      {1234.5, "0SF", "1234.5"},
      {std::int64_t{1234}, "00SF", "1234"},
      {2.5, "99999999999999999999999SF", "2.50000000000000000000000000000"},
      {2.5, "4000000000SF", "2.50000000000000000000000000000"},
      {2.5, "99999999999999999999999DP", "2.500000000000000000000000000000"},
      {2.5, "99999999999999999999999SCI", "2.500000000000000000000000000000e0"},
      {-inf, "1SCI", "-inf"},
      {true, "2DP", "true"},  // a boolean falls through to its own form
      {true, "X", "true"},
      {1.0, "X", "1.0"},
      {1e20, "X", "1e20"},
      {0.1, "X", "0.1"},
      {nan, "X", ""},
      {inf, "X", ""},
      {std::int64_t{-42}, "X", "-42"},
      {std::int64_t{3}, "YN", "3"},
      {std::string("abc"), "X", "abc"},
  };
  // Each case feeds a stored value and a code to render_value and compares the full text it
  // writes.
  for (const auto& c : cases) EXPECT_EQ(render_value(c.value, c.code), c.out) << c.code;
}

// The texts written in place, where there are any, are the appended ones:
// the emitter takes the first and falls back on the second.
TEST(AgsValue, WrittenFormsAgreeWithAppendedForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // The reals cover signed zero, a half above 2^52, values beyond the int64 range, a very large
  // exponent, NaN and infinity.
  const double reals[] = {0.0, -0.0, 2.5, -0.4, 1234.5678, 4503599627370496.5, 9.3e18, -9.3e18, 1e19, -1e29, 1e300,
                          std::numeric_limits<double>::quiet_NaN(), inf};
  // The codes cover DP, SF, SCI, a string code and a boolean code.
  for (std::string_view code : {"0DP", "2DP", "3SF", "2SCI", "X", "YN"}) {
    const ValueRenderer render(code);
    for (double x : reals) {
      std::string appended;
      render.append_real(appended, x);
      char room[ValueRenderer::kWrittenRoom];
      // write_real returns null when it writes nothing in place, and only a non-null end is
      // compared with the appended text.
      if (char* end = render.write_real(room, x)) {
        EXPECT_EQ(std::string(room, end), appended) << code << " " << x;
      }
    }
  }
}

// Unsigned values beyond the signed range keep every digit under every form
// but nSF, which writes the double the text reads as.
TEST(AgsValue, RenderUnsignedMagnitude) {
  // The cases use the uint64 maximum, 2^64 - 1, which int64 cannot hold.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::pair<std::string, std::string> cases[] = {
      {"0DP", "18446744073709551615"},  {"X", "18446744073709551615"},
      {"2DP", "18446744073709551615.00"}, {"3SF", "18400000000000000000"},
      {"25SF", "18446744073709551616.00000"}, {"2SCI", "1.84e19"},
      {"19SCI", "1.8446744073709551615e19"},
  };
  // The leading '<' shows that append_integer adds to the end of out and keeps what is already
  // there.
  auto integer = [](std::string_view code, bool negative, std::uint64_t magnitude) {
    std::string out = "<";
    ValueRenderer(code).append_integer(out, negative, magnitude);
    return out;
  };
  for (const auto& [code, out] : cases) EXPECT_EQ(integer(code, false, max), "<" + out) << code;
  // A negative sign with magnitude 0 writes no minus. Magnitude 2^63 with the sign gives the int64
  // minimum.
  EXPECT_EQ(integer("1DP", true, 0), "<0.0");
  EXPECT_EQ(integer("2DP", true, 9223372036854775808u), "<-9223372036854775808.00");
}

TEST(AgsValue, JsonText) {
  EXPECT_EQ(value_json_text({}), "null");
  EXPECT_EQ(value_json_text(true), "true");
  EXPECT_EQ(value_json_text(std::int64_t{-12}), "-12");
  EXPECT_EQ(value_json_text(1.5), "1.5");
  EXPECT_EQ(value_json_text(100.0), "100.0");
  EXPECT_EQ(value_json_text(std::string("BH1")), "\"BH1\"");
  EXPECT_EQ(value_json_text(std::string("a\"b\\c/\b\t\n\f\r\x01\x1f\x7f é")),
            "\"a\\\"b\\\\c/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é\"");
}

}  // namespace
}  // namespace borelith
