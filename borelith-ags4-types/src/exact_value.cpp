#include <borelith/parse/text.h>
#include <borelith/types/exact_value.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <variant>

namespace borelith {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A finite decimal number as significant digits times a power of ten: no
// leading or trailing zeros in `digits`; zero is the empty digits, exponent
// 0, not negative.
struct Decimal {
  bool negative = false;
  std::string_view digits;
  std::int64_t exponent = 0;
  bool operator==(const Decimal&) const = default;
};

// The number grammar of parse_number without the infinities and NaN: an
// optional sign, digits with at most one '.' and at least one digit, an
// optional exponent. `scratch` holds the significant digits.
std::optional<Decimal> decimal_of(std::string_view text, std::string& scratch) {
  std::size_t i = 0;
  Decimal d;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  scratch.clear();
  std::int64_t fraction_digits = 0;
  bool point = false;
  std::size_t mantissa_digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (is_digit(c)) {
      ++mantissa_digits;
      if (point) ++fraction_digits;
      if (c != '0' || !scratch.empty()) scratch.push_back(c);  // leading zeros dropped
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return std::nullopt;
  // The exponent saturates far beyond any double's, which keeps the sums
  // below in range; a saturated exponent never matches a value's.
  constexpr std::int64_t kBound = std::int64_t{1} << 40;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    const std::size_t start = i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      if (exponent < kBound) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  std::size_t kept = scratch.size();
  while (kept > 0 && scratch[kept - 1] == '0') --kept;
  if (kept == 0) return Decimal{};  // zero, whatever its sign and exponent
  d.exponent = exponent - fraction_digits + static_cast<std::int64_t>(scratch.size() - kept);
  d.digits = std::string_view(scratch).substr(0, kept);
  return d;
}

// The number's text is exact when its decimal value is the value's own: for
// a double, its shortest round-trip form, which no other decimal of that
// many digits reads to.
bool number_reads_exactly(std::string_view text, const AgsValue& value) {
  char buffer[64];
  std::to_chars_result r{};
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    r = std::to_chars(buffer, buffer + sizeof buffer, *i);
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value));
  }
  if (r.ec != std::errc()) return false;
  std::string text_scratch, value_scratch;
  const auto written = decimal_of(text, text_scratch);
  const auto held = decimal_of(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)), value_scratch);
  return written && held && *written == *held;
}

// The reader keeps nine digits of a fraction of a second.
bool datetime_reads_exactly(std::string_view text) {
  const std::size_t point = text.rfind('.');
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  for (std::size_t i = 9; i < fraction.size(); ++i) {
    if (fraction[i] != '0') return false;
  }
  return true;
}

}  // namespace

std::optional<AgsValue> parse_ags_value_exact(std::optional<std::string_view> raw, std::string_view code) {
  AgsValue value = parse_ags_value(raw, code);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  const std::string_view text = trim_white_space(*raw);
  if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value)) {
    if (!number_reads_exactly(text, value)) return std::nullopt;
  } else if (type_category(code) == TypeCategory::Datetime) {
    if (!datetime_reads_exactly(text)) return std::nullopt;
  }
  return value;
}

bool cells_equivalent(std::optional<std::string_view> a, std::string_view type_a,
                      std::optional<std::string_view> b, std::string_view type_b) {
  if (!a || !b) return !a && !b;
  if (*a == *b) return true;
  const auto value_a = parse_ags_value_exact(a, type_a);
  if (!value_a) return false;
  const auto value_b = parse_ags_value_exact(b, type_b);
  return value_b && *value_a == *value_b;
}

}  // namespace borelith
