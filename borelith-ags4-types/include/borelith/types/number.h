// Numbers in AGS4 cells: the one number grammar, and the text forms numbers
// are written in. Everything here is independent of the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

// The whole text (not trimmed) read by the number grammar: an optional sign,
// then "INF", "INFINITY" or "NAN" in any letter case, or digits with at most
// one '.' and at least one digit, and an optional exponent ('e' or 'E', an
// optional sign, digits). The value is the correctly rounded double; a
// magnitude too large becomes an infinity, one too small a zero.
std::optional<double> parse_number(std::string_view text);

// A number of that grammar kept in decimal, exactly as written: its sign,
// and either a word or |x| = digits x 10^exponent, `digits` without leading
// or trailing zeros (empty for zero). A written exponent stops growing once
// past 1e9, far beyond any double.
struct DecimalNumber {
  enum class Word { None, Infinity, NaN };
  bool negative = false;
  Word word = Word::None;
  std::string digits;
  std::int64_t exponent = 0;
};
std::optional<DecimalNumber> parse_decimal(std::string_view text);

// Keeps the first `keep` of the decimal `digits` (keep may be 0) and rounds
// by the dropped ones: up when they are above half, and at exactly half up
// when `ties_away` or when the last kept digit is odd. A carry past the
// first digit lengthens the result ("99" kept to one digit gives "10");
// nothing kept and nothing carried gives "0".
std::string round_digits(const std::string& digits, std::size_t keep, bool ties_away);

// The value truncated toward zero, when it is a number in [-2^63, 2^63).
std::optional<std::int64_t> truncate_to_int64(double value);

// The integer a text (not trimmed) stands for under an integer TYPE. A plain
// integer (an optional sign and ASCII digits, nothing else) is read exactly,
// so identifiers beyond 2^53 keep every digit; none when it lies outside
// [-2^63, 2^63). Any other number (a fraction, an exponent) is read by the
// number grammar and truncated toward zero.
std::optional<std::int64_t> parse_integer_value(std::string_view text);

// The shortest text that reads back to the same finite double, laid out as
// a JSON number that always shows it is a float: "1.0", "0.001234",
// "1000000000000000.0", "1e16", "1.5e-7", "-0.0".
std::string float_json_text(double value);

// The shortest text that reads back to the same double, written without an
// exponent and without a point when the value is whole: "45292.75",
// "0.0000001", "100000000000000000000", "-0"; "NaN", "inf", "-inf".
std::string shortest_positional_text(double value);

// x with n significant figures (n capped at 30): "0.00" for zero with n 3,
// "120" for 123.456 with n 2, "10" for 9.96 with n 2 (a value rounded up to
// the next power of ten has n figures of it). The first figure stands at
// the place of the first digit of x's shortest text, the fewest digits that
// read back as x: "0.000001" for 1e-6 with n 1, although the double nearest
// 10^-6 lies just below it. So a text of n figures reads back as itself.
// The figures are those of the double's exact value at every magnitude
// ("100000000000000000000000000000" for 1e29 with n 3); a half left of the
// point rounds away from zero, one right of it to even. A NaN is "NaN" and
// the infinities "inf" and "-inf".
std::string format_number(double x, unsigned n);

// Plain decimal notation with exactly `decimals` decimals, ties to even, the
// sign of a negative value kept ("-0.00"); "NaN", "inf", "-inf" otherwise.
std::string fixed_text(double x, int decimals);
void append_fixed_text(std::string& out, double x, int decimals);

// fixed_text written at p, for the values whose text one multiplication
// gives (|x| * 10^decimals below 2^52, decimals at most 15, not within
// rounding error of a tie): returns the text's end, or nullptr, with
// nothing written, for every other value (whose text append_fixed_text
// gives). The text takes at most kFixedWrittenRoom bytes.
inline constexpr std::size_t kFixedWrittenRoom = 18;  // a sign, 16 digits and the point
char* write_fixed_text(char* p, double x, int decimals);

// Exponent notation with `digits` digits after the point and a bare decimal
// exponent: "1.23e3", "1.2e-4", "0.00e0"; the point stays with no digit
// after it, "1.e3"; "NaN", "inf", "-inf".
std::string exponent_text(double x, int digits);

// The same three forms written from an integer's exact digits, never through
// a double; they round as the double forms do (exponent notation ties to
// even, significant figures ties away from zero), so the two agree wherever
// a double holds the integer exactly.
std::string integer_fixed_text(std::int64_t v, int decimals);
std::string integer_significant_text(std::int64_t v, unsigned n);
std::string integer_exponent_text(std::int64_t v, int digits);

// The same three forms for an integer given by its sign and magnitude, which
// reach the unsigned 64-bit values beyond the signed range as well. A zero
// magnitude is written without a sign. The append_ forms add the text to
// `out` (for writers that render many values into one buffer).
std::string integer_fixed_text(bool negative, std::uint64_t magnitude, int decimals);
void append_integer_fixed_text(std::string& out, bool negative, std::uint64_t magnitude, int decimals);
// The same text written at p, which has room for 22 + decimals bytes;
// returns its end.
char* write_integer_fixed_text(char* p, bool negative, std::uint64_t magnitude, int decimals);
std::string integer_significant_text(bool negative, std::uint64_t magnitude, unsigned n);
std::string integer_exponent_text(bool negative, std::uint64_t magnitude, int digits);

}  // namespace borelith
