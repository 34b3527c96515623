// Whether a cell's text reads to its typed value without loss, and the
// comparison of two cells that a revision diff and a merge share: a change
// may never hide behind a lossy read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <borelith/types/ags_value.h>

namespace borelith {

// A finite decimal number exactly as written: its sign, its significant
// digits without leading or trailing zeros, and the power of ten of the last
// one. Zero has no digits, no sign and exponent 0. Two texts write the same
// number exactly when their ExactDecimals are equal ("1.50", "1.5", "15e-1").
struct ExactDecimal {
  bool negative = false;
  std::string_view digits;  // held by the scratch given to read_exact_decimal
  std::int64_t exponent = 0;
  bool operator==(const ExactDecimal&) const = default;
};

// The decimal a text writes: an optional sign, digits with at most one '.'
// (at least one digit), and optionally 'e' or 'E', a sign and digits. None
// for any other text (white space around it, an infinity, a NaN) and for an
// exponent beyond 2^40 either way, far past any double's. `scratch` holds
// the digits until its next use.
std::optional<ExactDecimal> read_exact_decimal(std::string_view text, std::string& scratch);

// Whether two texts, trimmed of white space, write the same number exactly
// (their ExactDecimals are equal): a rewriting that keeps this adds, drops
// or rounds no non-zero digit ("1.5", " 1.50" and "15e-1"; "0" and "-0.00").
// False when either is no such number ("nan", "inf", "abc").
bool same_decimal_value(std::string_view a, std::string_view b);

// The typed value of a cell under its TYPE code (parse_ags_value) when the
// text reads exactly; none when it reads to null or with loss. Exactness is
// decided from the text itself, whatever route the value took:
//   - a number is exact when the text's decimal value equals the value's own
//     shortest decimal form: "1.2" under 0DP (fraction dropped), an integer
//     text beyond what the value carries, or a decimal text with more
//     significant digits than a double keeps, is inexact. Two exact texts
//     thus read to equal numbers exactly when their decimal values are equal
//     ("1.50" and "1.5", " 5" and "5", "1e3" and "1000" under 0DP);
//   - a date-time is inexact when its fraction of a second has a non-zero
//     digit beyond the nanosecond;
//   - texts and booleans read exactly (texts are trimmed; "Y" is true).
std::optional<AgsValue> parse_ags_value_exact(std::optional<std::string_view> raw, std::string_view code);

// Two cells hold the same content when both are absent, both texts are
// present and identical byte for byte, or both read exactly to equal typed
// values (an integer never equals a decimal). A cell that is absent, blank,
// unreadable or read with loss equals only the identical text.
bool cells_equivalent(std::optional<std::string_view> a, std::string_view type_a,
                      std::optional<std::string_view> b, std::string_view type_b);

// The form in which the cells of one column pair up as keys: under one
// TYPE, two texts have the same form exactly when cells_equivalent holds
// for them (identical texts, or exact reads of equal values), so that a hash
// of the forms pairs cells by value in linear time. A text that reads
// exactly gives its value's canonical form (a number its ExactDecimal, a
// date-time its canonical text, a text trimmed); any other text gives
// itself. Forms are compared and hashed, never shown.
class KeyForm {
 public:
  // Cells read under `type_code`; an unknown or empty code reads as text.
  explicit KeyForm(std::string_view type_code);
  // Cells compared byte for byte: for a column whose two sides read under
  // different TYPEs, where no one form serves both.
  static KeyForm verbatim();

  // The form of `text`; it may borrow `text` or this object's buffer, and
  // holds until the next call.
  std::string_view operator()(std::string_view text) { return form(text, buffer_); }
  // Whether two texts of the column have the same form.
  bool same(std::string_view a, std::string_view b);

 private:
  enum class Reading : std::uint8_t { Verbatim, Text, Integer, Decimal, Datetime, Bool };
  explicit KeyForm(Reading reading) : reading_(reading) {}

  std::string_view form(std::string_view text, std::string& out);

  Reading reading_;
  std::string buffer_, other_, digits_;
};

}  // namespace borelith
