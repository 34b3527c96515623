// How a spreadsheet cell becomes the text of an AGS4 field, and how the
// DATA cells of columns with a numeric TYPE (nDP, nSF, nSCI) are rendered to
// the precision the TYPE asks for.
//
// The numeric rendering works on the decimal digits of a cell's text and,
// but for significant figures below the least normal double, never through
// a binary float: "0.1" under 20DP is "0.10000000000000000000"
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
#include <borelith/types/datetime.h>
#include <borelith/validator/datetime_cell.h>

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
//   DP: n decimals. SCI: one digit, the point, n decimals, "E" and the
//   exponent ("2.E3" for n 0). SF: n significant figures, also for a value
//   rounded up to the next power of ten (99.95 under 3SF is 100); for zero
//   "0" (or "-0").
// Rounding is on the exact decimal value, ties to the even digit, except for
// SF above the units (12345 under 3SF is 12300) where ties go away from zero.
// Under SF a text that reads as a double below the least normal one is
// written with the double's own figures, as the check of nSF renders them:
// such a double holds fewer figures than a text may show, and 5e-324 under
// 3SF is 0.000...494 (4.94e-324), since 0.000...500 reads back as the same
// double, whose figures the check wants.
// A negative value keeps its sign even when it rounds to zero ("-0.00").
// "nan" (any case) is "NaN"; an infinity is "inf" or "-inf".
std::optional<std::string> render_numeric_cell(std::string_view cell, NumericFormat format);

// What the numeric pass did to one cell.
enum class NumericOutcome : std::uint8_t {
  Unchanged,  // left alone, or rendered to the text it had
  Rendered,   // rendered to another text of the same exact value (1.5 as 1.50)
  Rounded,    // a number rendered to the TYPE's precision, which changed its value (155.1 as 160)
  Kept,       // a text whose rendering would change its value, kept as written
  NotANumber, // kept as written: no number, or one the TYPE cannot show (beyond a double, NaN, an infinity)
};

// The numeric pass over one DATA cell under `format`. `numeric` says that
// the workbook holds the cell as a number: a spreadsheet number is a double
// whose display the TYPE decides, so it is rendered even when that changes
// its value; a text is rendered only when the new text reads to the same
// exact value (same_decimal_value). A rendered cell is put into `scratch`
// and `cell` set to it. A non-empty cell that is no finite number a double
// holds ("abc", " 1.5", "1,5", "1e400", "inf") is left as it is.
NumericOutcome format_numeric_cell(std::string_view& cell, bool numeric, NumericFormat format, std::string& scratch);

// How a DT or T column writes the cells the workbook marks as dates, times
// or durations (date-time serials, ISO 8601 date-time and duration texts).
//
// DT: the value is laid out as the UNIT asks, read as the check reads it
// (DateTimeLayout: "yyyy-mm-ddThh:mm", "dd/mm/yyyy", "hh:mm", ...), and
// written so only where the check passes the text (DateTimeUnit). Else the
// value is written in full, as yyyy-mm-ddThh:mm:ss, or as hh:mm:ss for a
// time alone, with any fraction of a second, and the outcome says why:
//   - Dropped: the UNIT would drop part of the value (a time of day under
//     yyyy-mm-dd, seconds under hh:mm, a fraction of a second, a date
//     under hh:mm, a year outside 1970 to 2069 under yy);
//   - NoDate: a time alone (one on no date of its own) under a UNIT that
//     asks for a date: none is invented for it;
//   - Unreadable: the UNIT is empty or lays out nothing the check reads
//     (a run of d, m, h or s not two letters long, so the fractions of a
//     second of yyyy-mm-ddThh:mm:ss.sss and hh:mm:ss.sss; no field at all;
//     white space around it, which the check walks as written but reads
//     trimmed);
//   - Zone: the UNIT asks for a time zone, which a workbook value does not
//     carry ("+", or a placeholder past a "Z");
//   - OutOfRange: the value lies outside the instants the check accepts
//     (kFirstCheckedDateTime to kLastCheckedDateTime).
// A serial that is no date (29 February 1900 or below 0 in Excel's count,
// beyond the years 0 to 9999, not a number) is kept as cell_to_text writes
// it, with the outcome NotADate: never taken for a day number silently.
//
// A time alone: an ODS time value below one day, an ISO text of a time of
// day, or a serial below one day whose number format shows a time of day
// (or an elapsed time) and no date, or that falls on day 0 of Excel's
// count, which is no date. Any other serial is a date, counted in its
// day base: from 1904-01-01, or in the 1900 base as the workbook's
// producer counts (DayCount1900). So one workbook gives one text in
// either day base, and in each format. An ODS time value of a day or more
// stands for a date-time from the document's null date.
//
// T: the span as hh:mm:ss, or as hh:mm or mm:ss when the UNIT is one of
// those, hours of two digits or more; seconds under hh:mm, an hour under
// mm:ss, a fraction of a second or a negative span make it Dropped, in
// full as hh:mm:ss and any fraction. A date is the span since the null
// date.
//
// Fractions of a second are kept to the millisecond a serial carries, and
// to the nanosecond a text carries.
class TemporalFormat {
 public:
  // For a TYPE of DT or T (white space trimmed, any letter case) with its
  // UNIT as written, in a workbook whose 1900 day base counts as `days`
  // and whose spans stand for dates from `null_date`; none for any other
  // TYPE.
  static std::optional<TemporalFormat> of(std::string_view type, std::string_view unit, DayCount1900 days,
                                          std::chrono::sys_days null_date = kNullDate);

  // NotADate last.
  enum class Outcome : std::uint8_t { Whole, Dropped, NoDate, Unreadable, Zone, OutOfRange, NotADate };
  struct Text {
    std::string text;
    Outcome outcome;
  };
  // The text of `cell`; none for a cell that is no date, time or duration
  // and for a text that does not read as one (those are written as
  // cell_to_text writes them), and under T for a span beyond a billion days.
  std::optional<Text> render(const CellValue& cell) const;

  bool is_duration() const { return duration_; }
  // Whether the check passes `text` written under the column's DT UNIT
  // (under T always: spans are not judged here).
  bool passes_check(std::string_view text) const;

 private:
  TemporalFormat(bool duration, std::string_view unit, DayCount1900 days, std::chrono::sys_days null_date);

  std::optional<Text> render_date(const CellValue& cell) const;
  bool names(DateTimeLayout::Field f) const;

  bool duration_;
  std::string unit_;  // trimmed
  DayCount1900 days_;
  std::chrono::sys_days null_date_;
  DateTimeLayout layout_;  // of the DT UNIT, trimmed
  DateTimeUnit check_;     // of the DT UNIT as written
  unsigned named_ = 0;     // the fields the layout names, a bit each
};

}  // namespace borelith::excel
