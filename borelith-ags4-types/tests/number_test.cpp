#include <borelith/types/number.h>
#include <gtest/gtest.h>

#include "number_internal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace borelith {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Number, Grammar) {
  struct Case {
    std::string in;
    std::optional<double> out;
  };
  const Case cases[] = {
      {"1.", 1.0},
      {".5", 0.5},
      {"+7", 7.0},
      {"1E-3", 0.001},
      {"-2.9", -2.9},
      {"1e3", 1000.0},
      {"007", 7.0},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // correctly rounded (ties to even)
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"123456789e301", kInf},
      {"1e-400", 0.0},
      {"0.000000001e-320", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},  // the least subnormal
      {"1e99999999999999999999", kInf},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"+INF", kInf},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"1,5", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"++1", std::nullopt},
      {"infinit", std::nullopt},
      {"nan(1)", std::nullopt},
      {"１", std::nullopt},  // fullwidth digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  EXPECT_TRUE(std::isnan(*parse_number("-nan")));
  EXPECT_TRUE(std::signbit(*parse_number("-0")));
  EXPECT_TRUE(std::signbit(*parse_number("-1e-400")));
}

// The same grammar kept in decimal: every text parse_number reads, and the
// digits and exponent exactly as written.
TEST(Number, DecimalForm) {
  struct Case {
    std::string in;
    bool negative;
    std::string digits;
    std::int64_t exponent;
  };
  const Case cases[] = {
      {"12.50", false, "125", -1}, {"-0.001", true, "1", -3},   {"007", false, "7", 0},
      {"1200", false, "12", 2},    {".5e3", false, "5", 2},     {"-0", true, "", 0},
      {"0.000", false, "", 0},     {"12345678901234567890", false, "1234567890123456789", 1},
  };
  for (const auto& c : cases) {
    const auto d = parse_decimal(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->word, DecimalNumber::Word::None) << c.in;
    EXPECT_EQ(d->negative, c.negative) << c.in;
    EXPECT_EQ(d->digits, c.digits) << c.in;
    EXPECT_EQ(d->exponent, c.exponent) << c.in;
  }
  EXPECT_GE(parse_decimal("1e99999999999999999999")->exponent, 1'000'000'000);  // far past any double, no overflow
  EXPECT_EQ(parse_decimal("-Infinity")->word, DecimalNumber::Word::Infinity);
  EXPECT_EQ(parse_decimal("nan")->word, DecimalNumber::Word::NaN);
  for (const char* bad : {"", ".", "1e", "1.2.3", " 1", "0x10"}) EXPECT_FALSE(parse_decimal(bad)) << bad;
}

TEST(Number, ShortestPositionalText) {
  EXPECT_EQ(shortest_positional_text(45292.75), "45292.75");
  EXPECT_EQ(shortest_positional_text(45292.0), "45292");
  EXPECT_EQ(shortest_positional_text(1e-7), "0.0000001");
  EXPECT_EQ(shortest_positional_text(1e20), "100000000000000000000");
  EXPECT_EQ(shortest_positional_text(0.1), "0.1");
  EXPECT_EQ(shortest_positional_text(-0.0), "-0");
  EXPECT_EQ(shortest_positional_text(-kInf), "-inf");
  EXPECT_EQ(shortest_positional_text(std::nan("")), "NaN");
}

TEST(Number, TruncateToInt64) {
  EXPECT_EQ(truncate_to_int64(2.9), 2);
  EXPECT_EQ(truncate_to_int64(-2.9), -2);
  EXPECT_EQ(truncate_to_int64(-0.5), 0);
  EXPECT_EQ(truncate_to_int64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncate_to_int64(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(truncate_to_int64(9.3e18), std::nullopt);
  EXPECT_EQ(truncate_to_int64(-9.3e18), std::nullopt);
  EXPECT_EQ(truncate_to_int64(std::nan("")), std::nullopt);
  EXPECT_EQ(truncate_to_int64(kInf), std::nullopt);
}

TEST(Number, FloatJsonText) {
  struct Case {
    double in;
    std::string out;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {12.34, "12.34"},
      {0.001234, "0.001234"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1234567890123456.7, "1234567890123456.8"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_json_text(c.in), c.out) << c.in;
}

TEST(Number, FormatNumber) {
  struct Case {
    double x;
    unsigned n;
    std::string out;
  };
  const Case cases[] = {
      {0.0, 3, "0.00"},
      {-0.0, 3, "0.00"},
      {0.0, 1, "0"},
      {0.0, 0, "0"},
      {123.456, 2, "120"},
      {125.0, 2, "130"},     // halves away from zero when rounding to tens
      {-125.0, 2, "-130"},
      {9.96, 2, "10"},       // rounded up to the next power of ten: n figures of it
      {0.0999, 2, "0.10"},
      {0.96, 1, "1"},
      {99.5, 2, "100"},
      {0.012345, 2, "0.012"},
      {0.125, 2, "0.12"},    // ties to even from the binary value
      {0.375, 2, "0.38"},
      {2.5, 1, "2"},
      {1234.5, 4, "1234"},   // d = 0: fixed with no decimals, ties to even
      {1.0, 40, "1.00000000000000000000000000000"},  // n capped at 30
      {1e21, 2, "1000000000000000000000"},
      {-0.000123456, 3, "-0.000123"},
      {std::nan(""), 3, "NaN"},
      {-std::nan(""), 3, "NaN"},
      {kInf, 3, "inf"},
      {-kInf, 2, "-inf"},
      // Beyond 2^53 the figures are the value's own digits, not the product
      // of a rounded quotient and a rounded power of ten.
      {1e29, 3, "100000000000000000000000000000"},
      {-1.2345e25, 2, "-12000000000000000000000000"},
      {1.23456789012345e20, 15, "123456789012345000000"},
      {1e23, 17, "99999999999999990000000"},  // the double just below 10^23: its figures, at 10^23
      {1.7976931348623157e308, 2, "18" + std::string(307, '0')},
      // Beside a power of ten the magnitude is the value's, not log10's.
      {0.09999999999999999, 17, "0.099999999999999992"},
      {999999999999999.9, 16, "999999999999999.9"},
      // A power of ten whose double lies just below it has the power's own
      // figures: its shortest text, "1e-6", decides the magnitude.
      {1e-6, 1, "0.000001"},
      {1e-6, 2, "0.0000010"},
      {1e-7, 3, "0.000000100"},
      {1e-12, 1, "0.000000000001"},
      {1e23, 1, "100000000000000000000000"},
      {1e-323, 1, "0." + std::string(322, '0') + "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.x, c.n), c.out) << c.x << " " << c.n;
}

// x with n significant figures read off the exact decimal expansion of its
// binary value: the first figure at the place of the value's shortest text
// (the fewest digits that read back as x), the rest rounded away (an exact
// half away from zero where the figures end left of the point, to even
// where they end right of it); a value rounded up to the next power of ten
// has n figures of that power.
std::string significant_figures_of_exact_value(double x, unsigned n) {
  char buf[1100];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  int e = 0;
  std::from_chars(sci.data() + sci.find('e') + 1 + (sci[sci.find('e') + 1] == '+'), sci.data() + sci.size(), e);
  // 767 digits after the point hold every double's expansion exactly.
  r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 767);
  sci = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t mark = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, mark))
    if (c != '.') digits += c;
  int exact_e = 0;
  std::from_chars(sci.data() + mark + 1 + (sci[mark + 1] == '+'), sci.data() + sci.size(), exact_e);
  if (exact_e < e) digits.insert(digits.begin(), '0');  // just below the power of ten e
  for (;; ++e) {
    const int d = static_cast<int>(n) - 1 - e;
    std::string kept = digits.substr(0, n);
    const std::string_view rest = std::string_view(digits).substr(n);
    const bool half = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string_view::npos;
    const bool up = rest[0] > '5' || (rest[0] == '5' && !half) || (half && (d < 0 || (kept.back() - '0') % 2 == 1));
    if (up) {
      std::size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '0');  // carried: round again at the next power
        continue;
      }
      ++kept[i - 1];
    }
    std::string out = std::signbit(x) ? "-" : "";
    if (d < 0) {
      out += kept + std::string(static_cast<std::size_t>(-d), '0');
    } else {
      if (kept.size() <= static_cast<std::size_t>(d)) kept.insert(0, static_cast<std::size_t>(d) + 1 - kept.size(), '0');
      const std::size_t point = kept.size() - static_cast<std::size_t>(d);
      out += kept.substr(0, point);
      if (d > 0) out += "." + kept.substr(point);
    }
    // Leading zeros of the integer part, left where the power's place was held.
    const std::size_t sign = out[0] == '-' ? 1 : 0;
    while (out.size() > sign + 1 && out[sign] == '0' && out[sign + 1] != '.') out.erase(sign, 1);
    return out;
  }
}

// Every magnitude, with the doubles beside each power of ten, where log10
// and the rounded powers are least to be trusted.
TEST(Number, FormatNumberKeepsTheFiguresOfTheExactValue) {
  std::mt19937_64 rng(11);
  std::vector<double> values;
  for (int k = -323; k <= 308; ++k) {
    const double p = *parse_number("1e" + std::to_string(k));  // the double nearest 10^k
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, kInf)}) values.push_back(v);
  }
  for (int i = 0; i < 4000; ++i) {
    const double mantissa = static_cast<double>(rng() >> 11);
    values.push_back(std::ldexp(mantissa, static_cast<int>(rng() % 2090) - 1100));
    values.push_back(-std::ldexp(mantissa, static_cast<int>(rng() % 60) + 20));  // 1e21 and beyond
  }
  for (double x : values) {
    if (x == 0 || !std::isfinite(x)) continue;
    for (unsigned n : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 22u, 30u}) {
      const std::string text = format_number(x, n);
      ASSERT_EQ(text, significant_figures_of_exact_value(x, n)) << x << " " << n;
      // What the check of n figures asks: the text read back renders as
      // itself (close to the largest double, n figures can round past it).
      if (std::fabs(x) < 1e307) {
        ASSERT_EQ(format_number(*parse_number(text), n), text) << x << " " << n;
      }
    }
  }
}

TEST(Number, FixedAndExponentText) {
  EXPECT_EQ(fixed_text(2.5, 0), "2");
  EXPECT_EQ(fixed_text(3.5, 0), "4");
  EXPECT_EQ(fixed_text(-0.4, 0), "-0");
  EXPECT_EQ(fixed_text(-0.001, 2), "-0.00");
  EXPECT_EQ(fixed_text(1e300, 0).size(), 301u);
  EXPECT_EQ(fixed_text(-std::nan(""), 2), "NaN");
  EXPECT_EQ(exponent_text(1234.5, 2), "1.23e3");
  EXPECT_EQ(exponent_text(0.00012, 1), "1.2e-4");
  EXPECT_EQ(exponent_text(0.0, 2), "0.00e0");
  EXPECT_EQ(exponent_text(1234.5, 0), "1.e3");  // the point stays, with no digit after it
  EXPECT_EQ(exponent_text(-9.6, 0), "-1.e1");
  EXPECT_EQ(exponent_text(1e-300, 1), "1.0e-300");
  EXPECT_EQ(exponent_text(-kInf, 1), "-inf");
}

// Wherever a double holds the integer exactly, the forms written from the
// integer's digits are the double forms, ties and carries included.
TEST(Number, IntegerFormsAgreeWithDoubleForms) {
  std::vector<std::int64_t> values = {0, 1, -1, 5, 15, 25, 125, 135, 995, 996, 1250, -1250, 9999, 100000,
                                      9007199254740992, -9007199254740991};
  for (std::int64_t v = 1; v < 1'000'000'000'000; v = v * 7 + 3) values.push_back(v), values.push_back(-v);
  for (std::int64_t v : values) {
    const double x = static_cast<double>(v);
    for (int n = 0; n <= 20; ++n) {
      EXPECT_EQ(integer_fixed_text(v, n), fixed_text(x, n)) << v << " " << n;
      EXPECT_EQ(integer_significant_text(v, static_cast<unsigned>(n)), format_number(x, static_cast<unsigned>(n)))
          << v << " " << n;
      EXPECT_EQ(integer_exponent_text(v, n), exponent_text(x, n)) << v << " " << n;
    }
  }
}

// The fixed form agrees with the library's correctly rounded one, also near
// the halves where a scaled shortcut would go wrong.
TEST(Number, FixedTextIsCorrectlyRounded) {
  std::mt19937_64 rng(7);
  std::vector<double> values = {1.005, 2.675, 0.125, 0.375, -0.001, -0.0, 0.0, 1e15 + 0.5, 4503599627370495.5,
                                4503599627370497.0, 1e-7, 5e-324, 1.7976931348623157e308, 0.045, 1.45, 8.345};
  for (int i = 0; i < 20000; ++i) {
    const int digits = static_cast<int>(rng() % 8);
    // Decimal ties and their neighbours, and values of every magnitude.
    const double tie = (static_cast<double>(rng() % 2000000) + 0.5) / std::pow(10.0, digits);
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(-std::nextafter(tie, 1e300));
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 90));
  }
  char buf[400];
  for (double x : values) {
    for (int n : {0, 1, 2, 3, 6, 15, 16}) {
      const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, n);
      ASSERT_EQ(fixed_text(x, n), std::string(buf, r.ptr)) << x << " " << n;
    }
  }
}

TEST(Number, ParseIntegerValue) {
  EXPECT_EQ(parse_integer_value("9007199254740993"), 9007199254740993);
  EXPECT_EQ(parse_integer_value("-0"), 0);
  EXPECT_EQ(parse_integer_value("+007"), 7);
  EXPECT_EQ(parse_integer_value("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_integer_value("2.9"), 2);
  EXPECT_EQ(parse_integer_value("1e3"), 1000);
  EXPECT_EQ(parse_integer_value("-"), std::nullopt);
  EXPECT_EQ(parse_integer_value(" 1"), std::nullopt);  // callers trim
}

// Short plain texts are read by a shortcut; random texts of digits, points
// and signs (most of them short, some longer or malformed) read the same
// through it as through the full grammar, bit for bit.
TEST(Number, ShortcutsAgreeWithTheFullReading) {
  std::mt19937 rng(20240611);
  const std::string alphabet = "0123456789000.+-e";
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    const int length = static_cast<int>(rng() % 20);
    for (int i = 0; i < length; ++i) {
      // Mostly digits, a point now and then, a sign at the front.
      const unsigned pick = rng() % 100;
      if (i == 0 && pick < 15) text += pick < 8 ? '-' : '+';
      else if (pick < 8) text += '.';
      else if (pick < 9) text += alphabet[rng() % alphabet.size()];
      else text += static_cast<char>('0' + rng() % 10);
    }
    const auto fast = parse_number(text), full = detail::number_in_full(text);
    ASSERT_EQ(fast.has_value(), full.has_value()) << text;
    if (fast) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*fast), std::bit_cast<std::uint64_t>(*full)) << text;
    }
    ASSERT_EQ(parse_integer_value(text), detail::integer_value_in_full(text)) << text;
  }
  for (const char* text : {"999999999999999999", "-999999999999999999", "+000000000000000001", "9223372036854775807",
                           "-9223372036854775808", "9223372036854775808", "123456789012345.6", "0.000000000000001"}) {
    EXPECT_EQ(parse_integer_value(text), detail::integer_value_in_full(text)) << text;
    EXPECT_EQ(parse_number(text), detail::number_in_full(text)) << text;
  }
}

}  // namespace
}  // namespace borelith
