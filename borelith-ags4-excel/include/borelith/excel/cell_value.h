// One spreadsheet cell as a workbook reader hands it over: typed as the
// workbook stores it, before the bridge renders it as AGS4 text
// (borelith/excel/cell_text.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace borelith::excel {

enum class CellKind : std::uint8_t {
  Empty,
  Integer,         // `integer`
  Float,           // `number`
  Text,            // `text`
  Boolean,         // `boolean`
  DateTimeSerial,  // `number`: the day number as stored, with `date1904`, `duration` and `time_of_day`
  DateTimeIso,     // `text`: an ISO 8601 date-time
  DurationIso,     // `text`: an ISO 8601 duration
  Error,           // `error`
};

// Whether a cell of `kind` holds its value as a text (CellValue::text).
constexpr bool holds_text(CellKind kind) {
  return kind == CellKind::Text || kind == CellKind::DateTimeIso || kind == CellKind::DurationIso;
}

// How the 1900 day base of a workbook counts the days of its serials. A
// serial of 61 or more is the same day in both; below that they part:
//   - Excel: from 1899-12-31, with a 29 February 1900 (serial 60) that
//     never was, as Excel counts and as the XLSX, XLSB and XLS formats
//     define their 1900 base: 1 is 1900-01-01, 59 is 1900-02-28, 61 is
//     1900-03-01. Day 0 and serial 60 are no dates, nor is a serial below
//     0, which Excel shows as no date (in the 1904 base too).
//   - Straight: from 1899-12-30, straight through 1900 and below 0, as
//     LibreOffice counts: 1 is 1899-12-31, 60 is 1900-02-28, -1 is
//     1899-12-29.
// A workbook's reader names the count of the program that wrote it
// (WorkbookReader::day_count_1900); a program it does not know is taken to
// count as the format defines, as Excel does.
enum class DayCount1900 : std::uint8_t { Excel, Straight };

// The day spreadsheet programs count a span of time from where it stands
// for a date (an ODS time value of a day or more, whose null date is this
// one unless the document names another), and from which a date stands
// for a span.
inline constexpr std::chrono::sys_days kNullDate{std::chrono::year(1899) / 12 / 30};

// The eight error values a spreadsheet cell can hold.
enum class CellError : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

struct CellValue {
  CellKind kind = CellKind::Empty;
  bool boolean = false;
  bool date1904 = false;  // days counted from 1904-01-01 rather than 1900
  bool duration = false;  // a span of time rather than a point in time
  // A point in time whose number format shows a time of day and no date:
  // below one day, the serial is a time alone (in every day base).
  bool time_of_day = false;
  CellError error = CellError::NA;
  std::int64_t integer = 0;
  double number = 0;
  std::string_view text;  // borrows the storage of the sheet that holds the cell

  static CellValue of_integer(std::int64_t v) {
    CellValue c;
    c.kind = CellKind::Integer;
    c.integer = v;
    return c;
  }
  static CellValue of_float(double v) {
    CellValue c;
    c.kind = CellKind::Float;
    c.number = v;
    return c;
  }
  static CellValue of_text(std::string_view v, CellKind kind = CellKind::Text) {
    CellValue c;
    c.kind = kind;
    c.text = v;
    return c;
  }
  static CellValue of_boolean(bool v) {
    CellValue c;
    c.kind = CellKind::Boolean;
    c.boolean = v;
    return c;
  }
  static CellValue of_serial(double v, bool date1904, bool duration) {
    CellValue c;
    c.kind = CellKind::DateTimeSerial;
    c.number = v;
    c.date1904 = date1904;
    c.duration = duration;
    return c;
  }
  static CellValue of_error(CellError e) {
    CellValue c;
    c.kind = CellKind::Error;
    c.error = e;
    return c;
  }
};

// The error value a spreadsheet writes as "#DIV/0!", "#N/A", "#NAME?",
// "#NULL!", "#NUM!", "#REF!", "#VALUE!" or "#GETTING_DATA"; none for any
// other text.
std::optional<CellError> cell_error_from_code(std::string_view code);

}  // namespace borelith::excel
