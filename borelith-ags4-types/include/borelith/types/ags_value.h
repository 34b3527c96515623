// AGS value types: a TYPE code's canonical category, a cell's typed value
// under its code, and typed values written back as AGS4 cell text.
//
// Codes are trimmed of Unicode white space and compared after full Unicode
// upper-casing, so "2dp" and " 2DP " are one code. Nothing here fails: a cell
// that does not parse under its type is null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace borelith {

// Eight categories in this order; no code maps to Date, Time or Enum, which
// exist for their labels.
enum class TypeCategory : std::uint8_t { String, Integer, Decimal, Datetime, Date, Time, Bool, Enum };

// "string", "integer", "decimal", "datetime", "date", "time", "bool", "enum".
std::string_view category_label(TypeCategory category);

// None for an unknown code (the empty code included).
std::optional<TypeCategory> type_category(std::string_view code);

// A typed cell shaped like a JSON value: null, boolean, number (a 64-bit
// integer for the integer category, a double for the decimal category) or
// text. The emitter's CellValue has the same five members, so one type serves.
using AgsValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using CellValue = AgsValue;

AgsValue parse_ags_value(std::optional<std::string_view> raw, std::string_view code);
// The same with the code's category already read (type_category; String for
// an unknown code), for the many cells of one column.
AgsValue parse_ags_value(std::optional<std::string_view> raw, TypeCategory category);

// The YN rule: "0", "N", "NO", "FALSE" and "1", "Y", "YES", "TRUE" after
// trimming and upper-casing.
std::optional<bool> parse_ags_bool(std::string_view text);

// A printf-style hint for nDP ("%.2f"), nSF ("%.3g") and nSCI ("%.1e") codes,
// the digits as written.
std::optional<std::string> type_display_hint(std::string_view code);

// The n of an nDP code.
std::optional<std::uint64_t> decimal_places_of(std::string_view code);

// A plain decimal text with exactly `places` decimals, added as zeros; none
// when that would need rounding or the text is not plain decimal.
std::optional<std::string> zero_pad_decimal(std::string_view text, std::uint32_t places);

// The AGS4 cell text of a typed value under its code ("" for null):
//   YN        booleans as "Y" and "N"
//   0DP       integers exactly; finite floats rounded to an integer, all
//             its digits written also beyond the signed 64-bit range ("" for
//             NaN and the infinities); booleans ""
//   nDP       n decimals; nSF n significant figures; nSCI n digits after
//             the point and an exponent, the point also for n 0 ("1.e3");
//             integers from their own digits, but under nSF as the double
//             their text reads as; n is at most 30, however many digits it
//             is written with; an nSF whose n is 0, and a code ending in
//             SCI with no count before it, write the value as otherwise
//   otherwise integers in plain decimal, finite floats in their shortest
//             round-trip form ("" for NaN and the infinities)
// Booleans are "true" and "false" under every code but YN and 0DP; text is
// written as it is.
std::string render_value(const CellValue& value, std::string_view code);

// render_value with the code read once, for the many values of one column;
// the append forms add the text to `out`.
class ValueRenderer {
 public:
  explicit ValueRenderer(std::string_view code);

  std::string operator()(const CellValue& value) const;
  void append(std::string& out, const CellValue& value) const;
  void append_boolean(std::string& out, bool value) const;
  // An integer by sign and magnitude, which reaches every signed and every
  // unsigned 64-bit value.
  void append_integer(std::string& out, bool negative, std::uint64_t magnitude) const;
  void append_real(std::string& out, double value) const;

  // The texts of append_boolean, append_integer and append_real written at
  // p, which has kWrittenRoom bytes of room: each returns the text's end,
  // or nullptr, with nothing written, for a text only the append forms
  // give (significant figures, exponents, the shortest float text, and
  // fixed texts beyond one multiplication's reach).
  static constexpr std::size_t kWrittenRoom = 64;
  char* write_boolean(char* p, bool value) const;
  char* write_integer(char* p, bool negative, std::uint64_t magnitude) const;
  char* write_real(char* p, double value) const;

 private:
  enum class Form : std::uint8_t { Plain, YesNo, ZeroPlaces, Places, Figures, Scientific };
  Form form_ = Form::Plain;
  unsigned n_ = 0;
};

// The compact JSON text of a value: "true", 42, 1.5, "text" with the minimal
// escapes; null gives "null".
std::string value_json_text(const AgsValue& value);
// The same text added to `out`.
void append_value_json_text(std::string& out, const AgsValue& value);

}  // namespace borelith
