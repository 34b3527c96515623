// Exact decimal values of numeric KEY cells: 1.50 = 1.5 = 15E-1, 1e400 > 9e399.
#include <borelith/parse/text.h>

#include "row_order_internal.h"

#include <charconv>

namespace borelith {
namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// After trimming, the type must be "U" or leading digits followed by exactly DP, SF or SCI: "2DP"
// qualifies, "DP" and "2dp" do not.
bool is_numeric_key_type(std::string_view type) {
  type = trim_white_space(type);
  if (type == "U") return true;
  std::size_t digits = 0;
  while (digits < type.size() && type[digits] >= '0' && type[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string_view suffix = type.substr(digits);
  return suffix == "DP" || suffix == "SF" || suffix == "SCI";
}

// On success the value is 0.digits × 10^exponent, with digits free of leading and trailing zeros:
// "1.50" joins to "150" and keeps "15" with exponent 1 - 0 + 0 = 1, as does "15E-1" with 2 - 0 -
// 1. Every rejection returns {}, and only success sets number.
KeyDecimal parse_key_decimal(std::string_view cell) {
  std::string_view rest = trim_white_space(cell);
  if (rest.empty()) return {};
  bool negative = false;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  std::string_view mantissa = rest;
  std::int64_t exponent_value = 0;
  if (const std::size_t e = rest.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = rest.substr(0, e);
    std::string_view exponent_text = rest.substr(e + 1);
    // from_chars takes a leading "-" but not a "+".
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    const bool minus = !exponent_text.empty() && exponent_text.front() == '-';
    const std::string_view digits = exponent_text.substr(minus ? 1 : 0);
    // At least one exponent digit is needed, so "1e" and "1e-" are rejected.
    if (digits.empty() || !all_digits(digits)) return {};
    const auto [end, ec] =
        std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent_value);
    // An exponent too large for int64_t makes from_chars fail, and the cell is rejected.
    if (ec != std::errc() || end != exponent_text.data() + exponent_text.size()) return {};
  }
  const std::size_t point = mantissa.find('.');
  const std::string_view integer = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  if ((integer.empty() && fraction.empty()) || !all_digits(integer) || !all_digits(fraction)) return {};

  std::string joined;
  joined.reserve(integer.size() + fraction.size());
  joined.append(integer).append(fraction);
  const std::size_t first = joined.find_first_not_of('0');
  KeyDecimal out;
  out.number = true;
  // An all-zero mantissa returns before digits or negative are set, so "-0.00" and "0E5" are both
  // zero.
  if (first == std::string::npos) return out;  // zero, whatever its sign
  const std::size_t last = joined.find_last_not_of('0');
  out.digits = joined.substr(first, last - first + 1);
  out.negative = negative;
  const auto leading_zeros = static_cast<std::int64_t>(first);
  const auto integer_digits = static_cast<std::int64_t>(integer.size());
  // For "0.05" the joined "005" has two leading zeros, giving exponent 1 - 2 = -1. A sum that
  // overflows rejects the cell.
  if (__builtin_add_overflow(integer_digits - leading_zeros, exponent_value, &out.exponent)) return {};
  return out;
}

// Sign decides first. Within one sign, digits always start nonzero, so a larger exponent means a
// larger magnitude and only equal exponents compare digit strings: 1e400 has exponent 401 against
// 400 for 9e399.
std::strong_ordering compare_key_decimals(const KeyDecimal& a, const KeyDecimal& b) {
  auto sign = [](const KeyDecimal& d) { return d.digits.empty() ? 0 : d.negative ? -1 : 1; };
  const int class_a = sign(a), class_b = sign(b);
  if (class_a != class_b) return class_a <=> class_b;
  if (class_a == 0) return std::strong_ordering::equal;
  std::strong_ordering magnitude = a.exponent <=> b.exponent;
  if (magnitude == 0) magnitude = a.digits.compare(b.digits) <=> 0;
  // Negatives reverse the magnitude order, so -2 (exponent 1) ranks above -10 (exponent 2).
  return class_a > 0 ? magnitude : 0 <=> magnitude;
}

void append_decimal_sort_key(std::string& out, bool negative, std::string_view digits, std::int64_t exponent) {
  // Negative numbers, zero, positive numbers; a magnitude by its exponent
  // (offset to compare unsigned) and then its digits, which a 0 ends; for a
  // negative number every byte after the first inverted, the end 0xFF.
  if (digits.empty()) {
    out.push_back('\x01');
    return;
  }
  const std::uint8_t flip = negative ? 0xFF : 0x00;
  out.push_back(negative ? '\x00' : '\x02');
  // Flipping the top bit maps signed order onto unsigned order: -1 becomes 0x7FFF...FF and 0
  // becomes 0x8000...00, written most significant byte first.
  const std::uint64_t biased = static_cast<std::uint64_t>(exponent) ^ (std::uint64_t{1} << 63);
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(biased >> shift) ^ flip));
  for (const char c : digits) out.push_back(static_cast<char>(static_cast<std::uint8_t>(c) ^ flip));
  // The end byte sorts below every digit, so "15" precedes "151". For negatives it is inverted to
  // 0xFF, which puts the longer magnitude first.
  out.push_back(static_cast<char>(flip));
}

}  // namespace borelith
