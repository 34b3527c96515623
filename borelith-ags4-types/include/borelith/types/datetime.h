// Dates and times as AGS4 writes them: reading date-time texts, the DT
// format codes that a heading's UNIT names, and bringing a partial ISO-style
// text to exactly the precision of a format code.
//
// Dates are proleptic Gregorian without time zone, within the years that
// std::chrono::year holds (-32767 to 32767); times run to the nanosecond.
//
// Leap seconds: a second of 60 is read in any minute, as the patterns allow
// 0 to 60, and means the 61st second of that minute. As text it stays 60.
// Counted on a time line (microseconds since 1970) it runs on into the next
// minute, so 23:59:60.5 is the instant of 00:00:00.5 the next day. Counted as
// a time of day, a value at or past 24 hours falls back by one second, since
// a time of day ends before midnight: 23:59:60.5 counts as 23:59:59.5.
//
// Nothing here fails: every refusal is a none.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;  // 60: a leap second
  std::uint32_t nanosecond = 0;
  bool operator==(const TimeOfDay&) const = default;
};

struct DateTime {
  std::chrono::year_month_day date;
  TimeOfDay time;  // midnight for a date alone
  bool operator==(const DateTime&) const = default;
};

// The trimmed text read by the first of these patterns that takes all of it:
// "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M:%S%.f",
// "%Y-%m-%dT%H:%M", "%Y-%m-%d", "%Y/%m/%d", "%d/%m/%Y" (date-only patterns at
// midnight). %Y is one to four digits, or a sign and any number of digits;
// the other fields are one or two digits; %.f is nothing, or '.' and one or
// more digits of which the first nine count.
std::optional<DateTime> parse_datetime(std::string_view text);

// The trimmed text read as a time of day by "%H:%M:%S%.f", else by "%H:%M".
std::optional<TimeOfDay> parse_time_of_day(std::string_view text);

// The six DT format codes: "yyyy", "yyyy-mm", "yyyy-mm-dd",
// "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm:ss", "yyyy-mm-ddThh:mm:ss.sss".
struct DtFormatCheck {
  bool is_format = false;      // the trimmed text is one of them (case-sensitive)
  std::size_t trimmed_length = 0;  // in bytes
};
DtFormatCheck is_dt_format(std::string_view text);

// The time-of-day codes "hh:mm", "hh:mm:ss", "hh:mm:ss.sss" (after trimming,
// lower case only).
bool is_time_of_day_code(std::string_view code);

// A text in the partial shape of `templ` brought to n characters: completed
// from the template, or cut when every dropped digit equals the template's.
std::optional<std::string> fit_to_template(std::string_view text, std::size_t n, std::string_view templ);

// The text (not trimmed) at exactly the precision of a DT format code or a
// time-of-day code (trimmed); none for any other code or a text of another
// shape, or when cutting would drop a component not at its template value.
std::optional<std::string> datetime_text_for_format(std::string_view text, std::string_view code);

// A date-time format or time-of-day code read once, for fitting the many
// texts of one column to it as datetime_text_for_format does.
class DatetimeFormat {
 public:
  explicit DatetimeFormat(std::string_view code);

  // Whether datetime_text_for_format gives a text for `text`.
  bool fits(std::string_view text) const;
  // Fits the text at the end of `text` (from `start`) in place; false, and
  // `text` unchanged, where it does not fit.
  bool fit(std::string& text, std::size_t start) const;

 private:
  std::string_view template_;
  std::size_t length_ = 0;  // 0: the code is neither
  bool time_of_day_ = false;
};

// The trimmed text read under a UNIT: "yyyy" and "yyyy-mm" take exactly a
// year or a year and month; every other UNIT reads as parse_datetime.
std::optional<DateTime> parse_datetime_for_format(std::string_view text, std::string_view code);

// The values a DT cell gives under its UNIT; a field the UNIT does not name
// keeps its default, 2000-01-01 00:00:00. Not yet checked against the
// calendar: a month of 13 is held as read.
struct UnitFields {
  std::uint64_t year = 2000;
  std::uint32_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const UnitFields&) const = default;
};

// A DT column's UNIT read as the layout of its cells, the one reading that
// both the check of a cell and the writing of a date under a UNIT use.
//
// The lower-case letters y, m, d, h and s are placeholders for digits, in
// runs of one letter: a run of d is the day, h the hour, s the second, m
// the minute when a run of h stands before it in the UNIT and else the
// month, each exactly two letters long; a run of y is the year in as many
// digits, where two of them stand for 1970 to 2069. "+" stands for a sign
// ("+" or "-", not kept) and every other byte for itself. Only the runs
// before the UNIT's first "Z" are read; a later run of the same field wins.
// So "dd/mm/yyyy hh:mm" lays out 1 February 2024 at 10:00 as
// "01/02/2024 10:00".
//
// The UNIT is taken byte for byte as given (callers trim it where they
// mean to).
class DateTimeLayout {
 public:
  enum class Field : std::uint8_t { Year, TwoDigitYear, Month, Day, Hour, Minute, Second };
  // What a cell's byte at each place of the UNIT must be.
  enum class Byte : std::uint8_t { Literal, Digit, Sign };
  struct Run {
    Field field;
    std::uint32_t start, length;  // bytes of the UNIT
  };

  explicit DateTimeLayout(std::string_view unit);

  std::string_view unit() const { return unit_; }
  // The class of each byte of the UNIT.
  const std::vector<Byte>& bytes() const { return bytes_; }
  // The placeholder runs that are read, in UNIT order.
  const std::vector<Run>& runs() const { return runs_; }
  // Where the read part of the UNIT ends: its first "Z", or its end.
  std::size_t read_end() const { return read_end_; }
  // Whether any cell can be read: every run of d, m, h and s that is read
  // is two letters long.
  bool readable() const { return readable_; }
  // Whether some run reads `field`.
  bool names(Field field) const;
  // Whether text_of can lay out a value: the UNIT is readable, reads some
  // field, and has neither a sign nor a placeholder past its "Z" (a value
  // of a workbook carries no zone to fill them).
  bool fillable() const { return fillable_; }

  // Whether `cell` has the UNIT's shape: exactly as many bytes, a digit
  // where the UNIT has a placeholder, "+" or "-" where it has "+", and the
  // UNIT's own byte everywhere else.
  bool has_shape(std::string_view cell) const;
  // The fields of a cell that has the shape; none when the UNIT is not
  // readable or a year does not fit 32 bits.
  std::optional<UnitFields> fields_of_shaped(std::string_view cell) const;

  // The cell that reads back to `f` in every field the UNIT names: each
  // run's field in as many digits, with leading zeros; none when the UNIT
  // is not fillable or a field does not fit its run (a year of five digits
  // under yyyy; under yy, a year outside 1970 to 2069).
  std::optional<std::string> text_of(const UnitFields& f) const;

 private:
  std::string unit_;
  std::vector<Byte> bytes_;
  std::vector<Run> runs_;
  std::size_t read_end_ = 0;
  bool readable_ = true;
  bool fillable_ = false;
};

// "%Y-%m-%d %H:%M:%S%.f": the fraction only when not zero, in 3, 6 or 9
// digits, the shortest that is exact. Years outside 0..9999 get a sign.
std::string datetime_text(const DateTime& dt);

// Microseconds since 1970-01-01T00:00:00, the date-time taken as UTC; the
// nanoseconds are truncated.
std::int64_t unix_microseconds(const DateTime& dt);

// Microseconds since midnight, below 86,400,000,000 (see the leap-second
// policy above); the nanoseconds are truncated.
std::int64_t microseconds_since_midnight(const TimeOfDay& t);

}  // namespace borelith
