// How a spreadsheet cell becomes the text of an AGS4 field, and how the
// DATA cells of columns with a numeric TYPE (nDP, nSF, nSCI) are rendered to
// the precision the TYPE asks for.
//
// The numeric rendering works on the decimal digits of a cell's text and
// never through a binary float: "0.1" under 20DP is "0.10000000000000000000"
// and a 20-digit integer keeps its digits. Numeric cells reach it as their
// shortest round-trip text (cell_to_text), so a value typed as 0.1 in a
// spreadsheet is rounded as 0.1, not as the double nearest to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/excel/cell_value.h>
#include <borelith/excel/sheet_cells.h>

namespace borelith::excel {

// The text of a cell: integers in decimal; a whole float from -2^63 up to
// 2^63 (not included) as an integer ("3", "0" for -0.0), any other float
// and every date-time serial in the shortest form without exponent
// ("0.0000001"); texts unchanged; "true" or "false"; an error by its name
// ("NA" for #N/A, "Div0" for #DIV/0!, ...). A DT or T column writes dates,
// times and spans otherwise (TemporalFormat).
std::string cell_to_text(const CellValue& cell);
// The same text written over `out` (its storage reused).
void assign_cell_text(std::string& out, const CellValue& cell);

// The texts of a row's cells at the given columns (relative to the range's
// first column, ascending), "" where the row has no cell.
std::vector<std::string> sheet_row_texts(const SheetCells& sheet, const SheetCells::Row& row,
                                         std::span<const std::uint32_t> columns);
// n when `text` is one or more ASCII digits (value within 64 bits) followed
// by `suffix`.
std::optional<std::uint64_t> parse_type_prefix(std::string_view text, std::string_view suffix);

struct NumericFormat {
  enum class Kind { DP, SF, SCI };
  Kind kind;
  unsigned digits;  // 0 to 30
};

// The rendering a TYPE text asks for: trimmed, ASCII-upper-cased, then "SCI",
// "SF" or "DP" after a digit count (capped at 30); none for any other TYPE.
std::optional<NumericFormat> numeric_format_of(std::string_view type);

// The cell rendered under `format`, or none when it is left alone: an empty
// cell, a text that is not wholly a number, and a number beyond the range a
// double can hold (magnitude from 1e309, or non-zero below 1e-324), which is
// kept as written rather than rounded to an infinity or to zero.
//   DP: n decimals. SCI: one digit, n decimals, "E" and the exponent.
//   SF: n significant figures; for zero "0" (or "-0").
// Rounding is on the exact decimal value, ties to the even digit, except for
// SF above the units (12345 under 3SF is 12300) where ties go away from zero.
// A negative value keeps its sign even when it rounds to zero ("-0.00").
// "nan" (any case) is "NaN"; an infinity is "inf" or "-inf".
std::optional<std::string> render_numeric_cell(std::string_view cell, NumericFormat format);

// What the numeric pass did to one cell.
enum class NumericOutcome : std::uint8_t {
  Unchanged,  // left alone, or rendered to the text it had
  Rendered,   // rendered to another text of the same exact value (1.5 as 1.50)
  Rounded,    // a number rendered to the TYPE's precision, which changed its value (155.1 as 160)
  Kept,       // a text whose rendering would change its value, kept as written
};

// The numeric pass over one DATA cell under `format`. `numeric` says that
// the workbook holds the cell as a number: a spreadsheet number is a double
// whose display the TYPE decides, so it is rendered even when that changes
// its value; a text is rendered only when the new text reads to the same
// exact value (same_decimal_value). A rendered cell is put into `scratch`
// and `cell` set to it.
NumericOutcome format_numeric_cell(std::string_view& cell, bool numeric, NumericFormat format, std::string& scratch);

// How a DT or T column writes the cells the workbook marks as dates, times
// or durations (date-time serials, ISO 8601 date-time and duration texts):
//   - DT: ISO 8601 as the UNIT shapes it when the UNIT is a date-time or a
//     time-of-day code (yyyy-mm-dd, yyyy-mm-ddThh:mm, hh:mm, ...; see
//     is_dt_format), with the workbook's day base applied; for any other
//     UNIT, yyyy-mm-ddThh:mm:ss. A time of day alone (a serial below one
//     day, a duration below a day, a date-time on 1899-12-30) stands on
//     1899-12-30, the day a time alone falls on in spreadsheet programs.
//   - T: the span as hh:mm:ss, or as hh:mm or mm:ss when the UNIT is one of
//     those, hours of two digits or more.
// A value the UNIT cannot show whole (a time of day under yyyy-mm-dd,
// seconds under hh:mm, a fraction of a second under hh:mm:ss, a date under
// hh:mm, an hour under mm:ss, a negative span) is written in full instead:
// the date-time (or time of day) with the seconds and any fraction, or
// hh:mm:ss and any fraction, with `whole` false.
//
// Serials count days from 1899-12-30 in the 1900 day base (from
// 1899-12-31 below day 60, where spreadsheet programs count a 29 February
// 1900 that never was; day 60 itself is no date) and from 1904-01-01 in the
// 1904 one; a duration serial is a number of days in either. Fractions of
// a second are kept to the millisecond a serial carries, and to the
// nanosecond a text carries.
class TemporalFormat {
 public:
  // For a TYPE of DT or T (white space trimmed, any letter case) with its
  // UNIT; none for any other TYPE.
  static std::optional<TemporalFormat> of(std::string_view type, std::string_view unit);

  struct Text {
    std::string text;
    bool whole;  // the UNIT shows all of the value
  };
  // The text of `cell`; none for a cell that is no date, time or duration,
  // a text that does not read as one, and a value beyond the years 0 to
  // 9999 (or, as a span, beyond a billion days): those are written as
  // cell_to_text writes them.
  std::optional<Text> render(const CellValue& cell) const;

  bool is_duration() const { return duration_; }

 private:
  TemporalFormat(bool duration, std::string_view unit) : duration_(duration), unit_(unit) {}

  bool duration_;
  std::string unit_;  // trimmed
};

}  // namespace borelith::excel
