// Rendering numeric columns to their TYPE, in decimal arithmetic on the
// digits of the cell's text (but for significant figures of a value below
// the least normal double, which are the double's).
#include <borelith/excel/cell_text.h>
#include <borelith/parse/text.h>
#include <borelith/types/exact_value.h>
#include <borelith/types/number.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace borelith::excel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the first digit of every double below the least
// normal one (2.2250738585072014e-308) is at most this.
constexpr std::int64_t kLeastNormalExponent = -308;

enum class Ties { Even, AwayFromZero };

// |x| rounded to a multiple of 10^place, as the digits of the multiplier
// (no leading zero; "" for zero).
std::string round_to_place(const DecimalNumber& x, std::int64_t place, Ties ties) {
  if (x.digits.empty()) return {};
  const auto length = static_cast<std::int64_t>(x.digits.size());
  const std::int64_t keep = length + x.exponent - place;
  if (keep >= length) return x.digits + std::string(static_cast<std::size_t>(keep - length), '0');
  if (keep < 0) return {};  // below a tenth of 10^place
  const std::string q = round_digits(x.digits, static_cast<std::size_t>(keep), ties == Ties::AwayFromZero);
  return q == "0" ? std::string() : q;
}

// q x 10^-decimals in positional notation.
std::string fixed(const std::string& q, std::size_t decimals) {
  std::string out;
  if (q.size() > decimals) {
    out = q.substr(0, q.size() - decimals);
    if (decimals > 0) {
      out += '.';
      out += q.substr(q.size() - decimals);
    }
    return out;
  }
  out = "0";
  if (decimals > 0) {
    out += '.';
    out.append(decimals - q.size(), '0');
    out += q;
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> parse_type_prefix(std::string_view text, std::string_view suffix) {
  if (text.size() <= suffix.size() || !text.ends_with(suffix)) return std::nullopt;
  const std::string_view prefix = text.substr(0, text.size() - suffix.size());
  std::uint64_t n = 0;
  for (const char c : prefix) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<NumericFormat> numeric_format_of(std::string_view type) {
  std::string t(trim_white_space(type));
  if (t.empty()) return std::nullopt;
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::pair<std::string_view, NumericFormat::Kind> kSuffixes[] = {
      {"SCI", NumericFormat::Kind::SCI}, {"SF", NumericFormat::Kind::SF}, {"DP", NumericFormat::Kind::DP}};
  for (const auto& [suffix, kind] : kSuffixes) {
    if (const auto n = parse_type_prefix(t, suffix))
      return NumericFormat{kind, static_cast<unsigned>(std::min<std::uint64_t>(*n, 30))};
  }
  return std::nullopt;
}

std::optional<std::string> render_numeric_cell(std::string_view cell, NumericFormat format) {
  if (cell.empty()) return std::nullopt;
  const auto number = parse_decimal(cell);
  if (!number) return std::nullopt;
  const DecimalNumber& x = *number;
  const std::string sign = x.negative ? "-" : "";
  if (x.word == DecimalNumber::Word::NaN) return std::string("NaN");
  if (x.word == DecimalNumber::Word::Infinity) return sign + "inf";

  const std::int64_t n = format.digits;
  const bool zero = x.digits.empty();
  // The decimal exponent of the leading digit: floor(log10 |x|).
  const std::int64_t e = zero ? 0 : static_cast<std::int64_t>(x.digits.size()) - 1 + x.exponent;
  if (!zero && (e > 308 || e < -324)) return std::nullopt;

  switch (format.kind) {
    case NumericFormat::Kind::DP:
      return sign + fixed(round_to_place(x, -n, Ties::Even), static_cast<std::size_t>(n));
    case NumericFormat::Kind::SCI: {
      std::string mantissa;
      std::int64_t exponent = 0;
      if (zero) {
        mantissa.assign(static_cast<std::size_t>(n + 1), '0');
      } else {
        exponent = e;
        mantissa = round_to_place(x, e - n, Ties::Even);
        if (static_cast<std::int64_t>(mantissa.size()) > n + 1) {  // 9.995 became 10.00
          ++exponent;
          mantissa.resize(static_cast<std::size_t>(n + 1));
        }
      }
      // The point stays with no digit after it ("2.E3"): the check of nSCI
      // wants one digit, the point and the exponent.
      std::string out = sign;
      out += mantissa[0];
      out += '.';
      out += std::string_view(mantissa).substr(1);
      return out + "E" + std::to_string(exponent);
    }
    case NumericFormat::Kind::SF: {
      if (zero) return sign + "0";
      // Below the least normal double a double holds fewer figures than a
      // text may ask for: 5e-324 is the double 4.94...e-324, and 5.00e-324
      // reads back as it, so that text is no value of 3 figures. There the
      // figures are the double's own, rendered as the check renders them,
      // which read back as the same text.
      if (e <= kLeastNormalExponent) {
        const auto value = parse_number(cell);
        if (value && *value != 0 && std::fabs(*value) < std::numeric_limits<double>::min())
          return format_number(*value, static_cast<unsigned>(n));
      }
      const std::int64_t d = n - e - 1;
      if (d < 0) {
        // Above the units: round to a multiple of 10^-d, ties away from zero.
        std::string q = round_to_place(x, -d, Ties::AwayFromZero);
        if (q.empty()) return sign + "0";
        q.append(static_cast<std::size_t>(-d), '0');
        return sign + q;
      }
      std::string q = round_to_place(x, -d, Ties::Even);
      // Rounded up to the next power of ten (99.95 to one decimal is
      // 100.0): n figures of it are one decimal fewer, as the check of nSF
      // writes them.
      if (n > 0 && d > 0 && static_cast<std::int64_t>(q.size()) > n) {
        q.pop_back();
        return sign + fixed(q, static_cast<std::size_t>(d - 1));
      }
      return sign + fixed(q, static_cast<std::size_t>(d));
    }
  }
  return std::nullopt;
}

namespace {

// Whether render_numeric_cell gives `cell` back unchanged because it is
// written as DP renders: an optional '-', the integer part without leading
// zeros, and exactly `decimals` decimals after a '.' (no '.' for none). A
// conforming column is mostly such cells, told apart without rendering.
bool written_as_dp(std::string_view cell, unsigned decimals) {
  std::size_t i = !cell.empty() && cell[0] == '-' ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < cell.size() && is_digit(cell[i])) ++i;
  const std::size_t integer_digits = i - integer_start;
  if (integer_digits == 0 || (integer_digits > 1 && cell[integer_start] == '0')) return false;
  if (decimals == 0) return i == cell.size();
  if (i == cell.size() || cell[i] != '.' || cell.size() - i - 1 != decimals) return false;
  for (++i; i < cell.size(); ++i)
    if (!is_digit(cell[i])) return false;
  return true;
}

}  // namespace

NumericOutcome format_numeric_cell(std::string_view& cell, bool numeric, NumericFormat format,
                                   std::string& scratch) {
  if (cell.empty() || (format.kind == NumericFormat::Kind::DP && written_as_dp(cell, format.digits)))
    return NumericOutcome::Unchanged;
  auto text = render_numeric_cell(cell, format);
  // No number, one beyond a double's range, a NaN or an infinity: none of
  // them is a value the TYPE can show, so it stays as written.
  if (!text || *text == "NaN" || *text == "inf" || *text == "-inf") return NumericOutcome::NotANumber;
  if (*text == cell) return NumericOutcome::Unchanged;
  NumericOutcome outcome = NumericOutcome::Rendered;
  if (!same_decimal_value(cell, *text)) {
    if (!numeric) return NumericOutcome::Kept;
    outcome = NumericOutcome::Rounded;
  }
  scratch = std::move(*text);
  cell = scratch;
  return outcome;
}

}  // namespace borelith::excel
