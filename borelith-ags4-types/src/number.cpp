#include <borelith/types/number.h>

#include <borelith/platform/ascii_text.h>
#include <borelith/platform/float_text.h>

#include "number_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace borelith {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 10^0 .. 10^22, every one an exact double: the shortcuts for short texts
// scale by them with a single correctly rounded operation.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr int kLeastPower = -324;  // 10^-324 lies below half the least double: it reads as 0
constexpr int kGreatestPower = 308;

// The double nearest to 10^k (k from kLeastPower to kGreatestPower), read
// once.
double nearest_power_of_ten(int k) {
  static const std::array<double, kGreatestPower - kLeastPower + 1> table = [] {
    std::array<double, kGreatestPower - kLeastPower + 1> t{};
    for (int i = kLeastPower; i <= kGreatestPower; ++i) {
      const std::string s = "1e" + std::to_string(i);
      std::from_chars(s.data(), s.data() + s.size(), t[static_cast<std::size_t>(i - kLeastPower)]);
    }
    return t;
  }();
  return table[static_cast<std::size_t>(k - kLeastPower)];
}

// The decimal exponent of the first of the shortest digits that read back
// as a (finite, above zero): the greatest k whose power 10^k reads as a
// double at most a. It is floor(log10(a)) but for the double nearest to a
// power of ten that lies just below the power (1e-6, 1e23): its shortest
// text is the power itself, and a text written with n figures of the power
// must read back as n figures.
int shortest_exponent(double a) {
  // a lies in [2^(b-1), 2^b), so e below is at most floor(log10(a)) and the
  // power of ten sought is at most two above it. ((b - 1) log10(2) is an
  // integer only for b = 1, and lies 4.5e-4 or more from one for every other
  // b a double has, far beyond the product's rounding.)
  int b = 0;
  std::frexp(a, &b);
  int e = std::max(static_cast<int>(std::floor((b - 1) * 0.30102999566398119521)), kLeastPower);
  while (e < kGreatestPower && nearest_power_of_ten(e + 1) <= a) ++e;
  return e;
}

std::string non_finite_text(double x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-inf" : "inf";
}

// |v|, INT64_MIN included.
std::uint64_t magnitude_of(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// What the number grammar finds in a whole text, without copying it: the
// sign, a word, or where the mantissa lies, how many of its digits follow
// the point, and the exponent written after it.
struct NumberScan {
  bool negative = false;
  DecimalNumber::Word word = DecimalNumber::Word::None;
  std::size_t mantissa_start = 0;  // index of the first digit or point
  std::size_t mantissa_end = 0;    // one past the last digit or point
  std::int64_t exponent = 0;       // as written after 'e', clamped to +-1e9
  std::int64_t fraction_digits = 0;
};

std::optional<NumberScan> scan_number(std::string_view text) {
  NumberScan scan;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    scan.negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  if (equals_ascii_nocase(body, "INF") || equals_ascii_nocase(body, "INFINITY")) {
    scan.word = DecimalNumber::Word::Infinity;
    return scan;
  }
  if (equals_ascii_nocase(body, "NAN")) {
    scan.word = DecimalNumber::Word::NaN;
    return scan;
  }
  // Mantissa: digits with at most one '.', at least one digit.
  scan.mantissa_start = i;
  std::size_t digits = 0;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (seen_point) return std::nullopt;
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    ++digits;
    if (seen_point) ++scan.fraction_digits;
  }
  if (digits == 0) return std::nullopt;
  scan.mantissa_end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    const std::size_t start = i;
    for (; i < text.size() && is_digit(text[i]); ++i)
      if (scan.exponent < 1'000'000'000) scan.exponent = scan.exponent * 10 + (text[i] - '0');
    if (i == start) return std::nullopt;
    if (exp_negative) scan.exponent = -scan.exponent;
  }
  if (i != text.size()) return std::nullopt;
  return scan;
}

// The common case read directly: an optional sign, then at most 15 digits
// with at most one point among them, nothing else. Such a value is m / 10^f
// with m below 2^53 and f at most 15, both exact doubles, so one correctly
// rounded division gives the same double as the full reading. False for any
// other text, which the full reading then takes.
bool read_short_decimal(std::string_view text, double& out) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (text.size() - i > 16) return false;
  std::uint64_t m = 0;
  int digits = 0, fraction = -1;  // -1: no point yet
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      m = m * 10 + static_cast<std::uint64_t>(c - '0');
      ++digits;
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15) return false;
  const double value = static_cast<double>(m) / kExactPowersOfTen[fraction > 0 ? fraction : 0];
  out = negative ? -value : value;
  return true;
}

}  // namespace

std::string round_digits(const std::string& digits, std::size_t keep, bool ties_away) {
  std::string kept = digits.substr(0, keep);
  const std::string_view dropped = std::string_view(digits).substr(keep);
  if (dropped.empty()) return kept;
  bool up = dropped[0] > '5';
  if (dropped[0] == '5') {
    const bool above_half = dropped.find_first_not_of('0', 1) != std::string_view::npos;
    const bool last_odd = !kept.empty() && ((kept.back() - '0') & 1);
    up = above_half || ties_away || last_odd;
  } else if (dropped[0] < '5') {
    up = false;
  }
  if (!up) return kept.empty() ? "0" : kept;
  std::size_t i = kept.size();
  while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
  if (i == 0) return "1" + kept;
  ++kept[i - 1];
  return kept;
}

std::optional<DecimalNumber> parse_decimal(std::string_view text) {
  const auto scan = scan_number(text);
  if (!scan) return std::nullopt;
  DecimalNumber d;
  d.negative = scan->negative;
  d.word = scan->word;
  if (d.word != DecimalNumber::Word::None) return d;
  for (std::size_t i = scan->mantissa_start; i < scan->mantissa_end; ++i) {
    const char c = text[i];
    if (c != '.' && (c != '0' || !d.digits.empty())) d.digits += c;  // leading zeros only move the exponent
  }
  std::int64_t trailing = 0;
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++trailing;
  }
  d.exponent = d.digits.empty() ? 0 : scan->exponent - scan->fraction_digits + trailing;
  return d;
}

std::optional<double> parse_number(std::string_view text) {
  if (double value = 0; read_short_decimal(text, value)) return value;
  return detail::number_in_full(text);
}

std::optional<double> detail::number_in_full(std::string_view text) {
  const auto scan = scan_number(text);
  if (!scan) return std::nullopt;
  if (scan->word == DecimalNumber::Word::Infinity)
    return scan->negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (scan->word == DecimalNumber::Word::NaN)
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), scan->negative ? -1.0 : 1.0);

  const std::string_view body = text.substr(scan->mantissa_start);
  double value = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (r.ptr != body.data() + body.size()) return std::nullopt;  // cannot happen after the scan
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on a range error: decide by the
    // decimal exponent of the leading non-zero digit (a zero is never out
    // of range, so there is one).
    std::int64_t lead = 0;
    std::int64_t integer_digits = 0;
    bool seen_point = false;
    bool seen_nonzero = false;
    std::int64_t position = 0;
    for (std::size_t i = scan->mantissa_start; i < scan->mantissa_end; ++i) {
      const char c = text[i];
      if (c == '.') {
        seen_point = true;
        continue;
      }
      if (seen_point) ++position;
      if (!seen_nonzero && c != '0') {
        seen_nonzero = true;
        lead = seen_point ? -position : 0;
      } else if (seen_nonzero && !seen_point) {
        ++integer_digits;
      }
    }
    value = lead + integer_digits + scan->exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return scan->negative ? -value : value;
}

std::optional<std::int64_t> truncate_to_int64(double value) {
  // -2^63 and 2^63 are exact doubles.
  if (std::isnan(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> parse_integer_value(std::string_view text) {
  // Up to 18 digits cannot overflow: read them directly.
  const std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i < text.size() && text.size() - i <= 18) {
    std::int64_t value = 0;
    std::size_t k = i;
    for (; k < text.size() && is_digit(text[k]); ++k) value = value * 10 + (text[k] - '0');
    if (k == text.size()) return text[0] == '-' ? -value : value;
  }
  return detail::integer_value_in_full(text);
}

std::optional<std::int64_t> detail::integer_value_in_full(std::string_view text) {
  std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const bool plain = i < text.size() && text.find_first_not_of("0123456789", i) == std::string_view::npos;
  if (!plain) {
    const auto v = number_in_full(text);
    return v ? truncate_to_int64(*v) : std::nullopt;
  }
  // from_chars takes a '-' but not a '+'.
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string float_json_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  std::string out = std::signbit(value) ? "-" : "";
  const auto [d, e] = shortest_digits(value);
  const int length = static_cast<int>(d.size());
  const int p = e + 1;  // value = 0.D x 10^p
  if (p >= length && p <= 16) {
    out += d;
    out.append(static_cast<std::size_t>(p - length), '0');
    out += ".0";
  } else if (p > 0 && p <= 16) {
    out += d.substr(0, static_cast<std::size_t>(p));
    out += '.';
    out += d.substr(static_cast<std::size_t>(p));
  } else if (p > -5 && p <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-p), '0');
    out += d;
  } else {
    out += d[0];
    if (length > 1) {
      out += '.';
      out += d.substr(1);
    }
    out += 'e';
    out += std::to_string(p - 1);
  }
  return out;
}

std::string shortest_positional_text(double value) {
  std::string out;
  append_shortest_positional(out, value);
  return out;
}

std::string fixed_text(double x, int decimals) {
  std::string out;
  append_fixed_text(out, x, decimals);
  return out;
}

// The fixed text of x where it can be had from one multiplication: when
// |x| * 10^decimals stays below 2^52 and its fraction is not within its
// own rounding error of one half, the rounded product is the correctly
// rounded value.
char* write_fixed_text(char* p, double x, int decimals) {
  if (decimals < 0 || decimals > 15) return nullptr;
  const double y = std::fabs(x) * kExactPowersOfTen[decimals];
  if (!(y < 4503599627370496.0)) return nullptr;  // 2^52; also NaN
  const auto truncated = static_cast<std::uint64_t>(y);
  const double fraction = y - static_cast<double>(truncated);  // exact
  // The product lies within half an ulp of the exact value, and an ulp of
  // y is at most y * 2^-52.
  if (std::fabs(fraction - 0.5) <= y * 2.3e-16) return nullptr;
  std::uint64_t value = truncated + (fraction > 0.5 ? 1 : 0);
  // Written in place from the last digit back, two at a time: the decimals
  // (zeros where the digits run out), the point, the integer digits (at
  // least one), the sign.
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  std::size_t digits = 1;
  for (std::uint64_t power = 10; digits < 16 && value >= power; power *= 10) ++digits;
  const auto places = static_cast<std::size_t>(decimals);
  const bool negative = std::signbit(x);
  char* const end = p + (negative ? 1 : 0) + (digits > places ? digits : places + 1) + (places > 0 ? 1 : 0);
  char* q = end;
  auto put_pair = [&] {
    q -= 2;
    std::memcpy(q, kPairs.data() + 2 * (value % 100), 2);
    value /= 100;
  };
  std::size_t left = places;
  for (; left >= 2; left -= 2) put_pair();
  if (left == 1) {
    *--q = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  if (places > 0) *--q = '.';
  while (value >= 100) put_pair();
  if (value >= 10) {
    put_pair();
  } else {
    *--q = static_cast<char>('0' + value);
  }
  if (negative) *--q = '-';
  return end;
}

void append_fixed_text(std::string& out, double x, int decimals) {
  if (!std::isfinite(x)) {
    out += non_finite_text(x);
    return;
  }
  char text[kFixedWrittenRoom];
  if (char* end = write_fixed_text(text, x, decimals)) {
    out.append(text, end);
    return;
  }
  // Up to 309 integer digits, the sign, the point and the decimals.
  constexpr int kStackDecimals = 40;
  if (decimals <= kStackDecimals) {
    char buf[kStackDecimals + 330];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(decimals) + 330);
  const auto r = std::to_chars(out.data() + at, out.data() + out.size(), x, std::chars_format::fixed, decimals);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
}

std::string exponent_text(double x, int digits) {
  if (!std::isfinite(x)) return non_finite_text(x);
  char buf[96];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = s.find('e');
  std::string out(s.substr(0, e));
  if (digits == 0) out += '.';  // the point stays, with no digit after it
  out += 'e';
  std::size_t i = e + 1;
  if (s[i] == '-') out += '-';
  if (s[i] == '-' || s[i] == '+') ++i;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  out += s.substr(i);
  return out;
}

std::string integer_fixed_text(std::int64_t v, int decimals) {
  return integer_fixed_text(v < 0, magnitude_of(v), decimals);
}

std::string integer_significant_text(std::int64_t v, unsigned n) {
  return integer_significant_text(v < 0, magnitude_of(v), n);
}

std::string integer_exponent_text(std::int64_t v, int digits) {
  return integer_exponent_text(v < 0, magnitude_of(v), digits);
}

std::string integer_fixed_text(bool negative, std::uint64_t magnitude, int decimals) {
  std::string out;
  append_integer_fixed_text(out, negative, magnitude, decimals);
  return out;
}

char* write_integer_fixed_text(char* p, bool negative, std::uint64_t magnitude, int decimals) {
  if (negative && magnitude != 0) *p++ = '-';
  p = std::to_chars(p, p + 20, magnitude).ptr;
  if (decimals > 0) {
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(decimals));
    p += decimals;
  }
  return p;
}

void append_integer_fixed_text(std::string& out, bool negative, std::uint64_t magnitude, int decimals) {
  char text[22];
  out.append(text, write_integer_fixed_text(text, negative, magnitude, 0));
  if (decimals > 0) {
    out += '.';
    out.append(static_cast<std::size_t>(decimals), '0');
  }
}

namespace {

// A whole number given by its decimal digits with n significant figures (n
// at most 30), the first figure at the place of the first digit: the
// figures past the n-th rounded away, an exact half away from zero, or
// decimals added when it has fewer. The digits have no leading zero but one
// that holds the place of the power of ten just above a value that is the
// double nearest to that power.
std::string whole_number_significant_text(bool negative, const std::string& digits, unsigned n) {
  std::string out = negative ? "-" : "";
  if (n >= digits.size()) {
    // Every digit stays; the figures still wanted are decimals.
    out.append(digits, digits[0] == '0' ? 1 : 0);
    if (n > digits.size()) out += "." + std::string(n - digits.size(), '0');
    return out;
  }
  std::string kept = round_digits(digits, n, true);
  if (kept != "0") kept.append(digits.size() - n, '0');
  if (kept.size() > 1 && kept[0] == '0') kept.erase(0, 1);
  return out + kept;
}

// Whether the plain decimal text of x, rounded at d > 0 decimals for a
// first figure at 10^e, carried into 10^(e+1): its digit at that place is
// not a zero.
bool carried_to_next_power(std::string_view text, int e, int d) {
  if (text[0] == '-') text.remove_prefix(1);
  if (e >= 0) return text.size() > static_cast<std::size_t>(e + 2 + d);  // e + 2 integer digits
  // "0." and -e - 2 zeros before the place of 10^(e+1); "1.0..." for e = -1.
  return e == -1 ? text[0] != '0' : text[static_cast<std::size_t>(-e)] != '0';
}

}  // namespace

std::string integer_significant_text(bool negative, std::uint64_t magnitude, unsigned n) {
  if (n > 30) n = 30;
  if (magnitude == 0) return format_number(0.0, n);
  return whole_number_significant_text(negative, std::to_string(magnitude), n);
}

std::string integer_exponent_text(bool negative, std::uint64_t magnitude, int digits) {
  const std::string all = std::to_string(magnitude);
  const std::size_t keep = static_cast<std::size_t>(digits) + 1;
  std::string mantissa;
  std::size_t exponent = all.size() - 1;
  if (magnitude == 0) {
    mantissa = std::string(keep, '0');
  } else if (all.size() <= keep) {
    mantissa = all + std::string(keep - all.size(), '0');
  } else {
    mantissa = round_digits(all, keep, false);
    if (mantissa.size() > keep) {  // carried into a new digit: 9.96e2 -> 1.0e3
      mantissa.pop_back();
      ++exponent;
    }
  }
  std::string out = negative && magnitude != 0 ? "-" : "";
  out += mantissa[0];
  out += '.';
  out += mantissa.substr(1);
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

std::string format_number(double x, unsigned n) {
  if (n > 30) n = 30;
  if (x == 0) return n <= 1 ? "0" : "0." + std::string(n - 1, '0');
  if (!std::isfinite(x)) return non_finite_text(x);
  const double a = std::fabs(x);
  // The first figure stands where the value's shortest text has its first
  // digit, so that a text of n figures reads back as the same n figures
  // (the double nearest 10^-6 lies below it, and "0.000001" is 1e-6 with
  // one figure); the figures are those of the exact value.
  if (a >= 9007199254740992.0) {
    // From 2^53 on a double is a whole number whose digits a quotient and
    // a product of doubles would no longer keep: round its exact digits.
    // Below 2^64 every power of ten is a double, so the first digit has
    // the place of the shortest text's.
    if (a < 18446744073709551616.0) return integer_significant_text(x < 0, static_cast<std::uint64_t>(a), n);
    const int e = shortest_exponent(a);
    char digits[321] = {'0'};  // a double below 2^1024 has at most 309 digits
    const auto r = std::to_chars(digits + 1, digits + sizeof digits, a, std::chars_format::fixed, 0);
    const auto length = static_cast<int>(r.ptr - (digits + 1));
    return whole_number_significant_text(x < 0, std::string(e == length ? digits : digits + 1, r.ptr), n);
  }
  const int e = shortest_exponent(a);
  const int d = static_cast<int>(n) - 1 - e;
  if (d < 0) {
    // Below 2^53 the quotient x / 10^-d cannot round onto or off a half,
    // and the rounded multiple of 10^-d is a double: both steps are exact.
    // A value rounded up to the next power of ten is a whole number with
    // n figures as it stands.
    const double scale = kExactPowersOfTen[-d];  // -d is at most 16 here
    return fixed_text(std::round(x / scale) * scale, 0);
  }
  std::string text = fixed_text(x, d);
  // Rounded up to the next power of ten (9.96 to one decimal is 10.0), the
  // value has n figures at one decimal fewer.
  if (n > 0 && d > 0 && carried_to_next_power(text, e, d)) {
    text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace borelith
