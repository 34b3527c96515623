#include <borelith/parse/text.h>
#include <borelith/types/exact_value.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <variant>

namespace borelith {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Past this the exponent of a text stops being read: far beyond any
// double's, and small enough that the sums below stay in range.
constexpr std::int64_t kExponentBound = std::int64_t{1} << 40;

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
  const auto written = read_exact_decimal(text, text_scratch);
  const auto held =
      read_exact_decimal(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)), value_scratch);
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

// The value of a cell under a category when the text reads exactly.
std::optional<AgsValue> exact_value(std::optional<std::string_view> raw, TypeCategory category) {
  AgsValue value = parse_ags_value(raw, category);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  const std::string_view text = trim_white_space(*raw);
  if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value)) {
    if (!number_reads_exactly(text, value)) return std::nullopt;
  } else if (category == TypeCategory::Datetime) {
    if (!datetime_reads_exactly(text)) return std::nullopt;
  }
  return value;
}

// [sign] and at most 18 digits: an integer column reads it directly, with
// nothing lost.
bool plain_short_integer(std::string_view text) {
  const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() == sign || text.size() - sign > 18) return false;
  for (std::size_t i = sign; i < text.size(); ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

// At most 15 significant digits well inside the normal range: the double
// nearest such a decimal gives it back as its shortest form, so a decimal
// column reads it exactly.
bool short_decimal(const ExactDecimal& d) {
  return d.digits.empty() || (d.digits.size() <= 15 && d.exponent >= -300 && d.exponent <= 290);
}

constexpr char kRawTag = '\0', kValueTag = '\1';

}  // namespace

std::optional<ExactDecimal> read_exact_decimal(std::string_view text, std::string& scratch) {
  std::size_t i = 0;
  ExactDecimal d;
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
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    const std::size_t start = i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > kExponentBound) return std::nullopt;
    }
    if (i == start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  std::size_t kept = scratch.size();
  while (kept > 0 && scratch[kept - 1] == '0') --kept;
  if (kept == 0) return ExactDecimal{};  // zero, whatever its sign and exponent
  d.exponent = exponent - fraction_digits + static_cast<std::int64_t>(scratch.size() - kept);
  d.digits = std::string_view(scratch).substr(0, kept);
  return d;
}

bool same_decimal_value(std::string_view a, std::string_view b) {
  std::string scratch_a, scratch_b;
  const auto x = read_exact_decimal(trim_white_space(a), scratch_a);
  const auto y = read_exact_decimal(trim_white_space(b), scratch_b);
  return x && y && *x == *y;
}

std::optional<AgsValue> parse_ags_value_exact(std::optional<std::string_view> raw, std::string_view code) {
  return exact_value(raw, type_category(code).value_or(TypeCategory::String));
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

KeyForm::KeyForm(std::string_view type_code) : reading_(Reading::Text) {
  switch (type_category(type_code).value_or(TypeCategory::String)) {
    case TypeCategory::Integer: reading_ = Reading::Integer; break;
    case TypeCategory::Decimal: reading_ = Reading::Decimal; break;
    case TypeCategory::Datetime: reading_ = Reading::Datetime; break;
    case TypeCategory::Bool: reading_ = Reading::Bool; break;
    default: break;
  }
}

KeyForm KeyForm::verbatim() { return KeyForm(Reading::Verbatim); }

bool KeyForm::same(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (reading_ == Reading::Verbatim) return false;
  return form(a, buffer_) == form(b, other_);
}

// A text column's exact reads are the trimmed texts that are not blank, and
// no such text is blank: the text itself stands for a blank one without a
// tag. Other columns tag their forms, so that a value's form never equals a
// text that did not read exactly.
std::string_view KeyForm::form(std::string_view text, std::string& out) {
  if (reading_ == Reading::Verbatim) return text;
  const std::string_view trimmed = trim_white_space(text);
  if (reading_ == Reading::Text) return trimmed.empty() ? text : trimmed;

  out.clear();
  out.push_back(kValueTag);
  switch (reading_) {
    case Reading::Integer:
    case Reading::Decimal: {
      const auto d = read_exact_decimal(trimmed, digits_);
      if (!d) break;
      const bool exact = reading_ == Reading::Integer ? plain_short_integer(trimmed) : short_decimal(*d);
      if (!exact && !exact_value(text, reading_ == Reading::Integer ? TypeCategory::Integer : TypeCategory::Decimal)) {
        break;
      }
      if (d->negative) out.push_back('-');
      out.append(d->digits);
      char exponent[24];
      out.push_back('e');
      out.append(exponent, std::to_chars(exponent, exponent + sizeof exponent, d->exponent).ptr);
      return out;
    }
    case Reading::Datetime:
      if (auto value = exact_value(text, TypeCategory::Datetime)) {
        out.append(std::get<std::string>(*value));
        return out;
      }
      break;
    default:
      if (auto value = parse_ags_bool(trimmed)) {
        out.push_back(*value ? '1' : '0');
        return out;
      }
      break;
  }
  out.clear();
  out.push_back(kRawTag);
  out.append(text);
  return out;
}

}  // namespace borelith
