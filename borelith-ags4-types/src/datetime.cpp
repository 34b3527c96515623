/*
 * Reads date-time and time-of-day text into DateTime and TimeOfDay values, converts them to
 * microsecond counts, and checks partial format codes and unit layouts against cell text.
 * parse_datetime tries a fixed-width reader first and falls back to strict strftime-style
 * patterns. Both paths share the Fields record, range checks and calendar_date, so they accept the
 * same values. DatetimeFormat and the template helpers complete or cut partial texts to a format
 * code's length. DateTimeLayout splits a unit of placeholder letters into runs of fields, reading
 * cells of exactly that shape and writing fields back into it.
 */
#include <borelith/parse/text.h>
#include <borelith/types/datetime.h>

#include "datetime_internal.h"

#include <borelith/platform/date_time_text.h>

#include <algorithm>
#include <array>
#include <span>

namespace borelith {
namespace {

// One step of a strftime-style pattern, read strictly: no white space is
// skipped and every literal must appear as written.
enum class Item : char {
  // Each value is the letter that follows '%' in a pattern, so match casts the pattern character
  // straight to an Item.
  Year = 'Y',
  Month = 'm',
  Day = 'd',
  Hour = 'H',
  Minute = 'M',
  Second = 'S',
  Fraction = 'f',  // %.f
};

// Month and day default to 1 and the time to zero, so a date-only pattern such as "%Y-%m-%d"
// yields midnight of that day.
struct Fields {
  std::int64_t year = 0;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Up to `max` digits (at least one), greedily.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t max, unsigned& out) {
  std::size_t n = 0;
  unsigned v = 0;
  while (n < max && pos < s.size() && is_digit(s[pos])) {
    v = v * 10 + static_cast<unsigned>(s[pos] - '0');
    ++pos;
    ++n;
  }
  out = v;
  return n > 0;
}

// A signed year may have any number of digits; an unsigned one reads at most four, so "12345"
// gives 1234 and the leftover digit makes the match fail.
bool read_year(std::string_view s, std::size_t& pos, std::int64_t& out) {
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const bool negative = s[pos] == '-';
    ++pos;
    const std::size_t start = pos;
    std::int64_t v = 0;
    while (pos < s.size() && is_digit(s[pos])) {
      // Saturate: anything this large is no calendar year anyway.
      if (v < 1'000'000'000) v = v * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return false;
    out = negative ? -v : v;
    return true;
  }
  unsigned v = 0;
  if (!read_digits(s, pos, 4, v)) return false;
  out = v;
  return true;
}

// A pattern is a string of Item letters and literal characters; '%' marks
// the next character as an item.
bool match(std::string_view s, std::string_view pattern, Fields& f) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      if (pos >= s.size() || s[pos] != pattern[i]) return false;
      ++pos;
      continue;
    }
    // Reads the letter after '%' and steps i past it.
    const auto item = static_cast<Item>(pattern[++i]);
    unsigned v = 0;
    switch (item) {
      case Item::Year:
        if (!read_year(s, pos, f.year)) return false;
        break;
      case Item::Month:
        if (!read_digits(s, pos, 2, v) || v < 1 || v > 12) return false;
        f.month = v;
        break;
      case Item::Day:
        if (!read_digits(s, pos, 2, v) || v < 1 || v > 31) return false;
        f.day = v;
        break;
      case Item::Hour:
        if (!read_digits(s, pos, 2, v) || v > 23) return false;
        f.hour = v;
        break;
      case Item::Minute:
        if (!read_digits(s, pos, 2, v) || v > 59) return false;
        f.minute = v;
        break;
      case Item::Second:
        // 60 is let through as a leap second.
        if (!read_digits(s, pos, 2, v) || v > 60) return false;
        f.second = v;
        break;
      case Item::Fraction: {
        // The fraction is optional. ".5" gives 5, then the padding loop scales it by 10^8 to
        // 500000000 ns; digits past the ninth are consumed but dropped.
        if (pos >= s.size() || s[pos] != '.') break;  // no fraction: zero
        ++pos;
        const std::size_t start = pos;
        std::uint32_t ns = 0;
        while (pos < s.size() && is_digit(s[pos])) {
          if (pos - start < 9) ns = ns * 10 + static_cast<std::uint32_t>(s[pos] - '0');
          ++pos;
        }
        const std::size_t digits = pos - start;
        if (digits == 0) return false;
        for (std::size_t k = digits; k < 9; ++k) ns *= 10;
        f.nanosecond = ns;
        break;
      }
    }
  }
  // Trailing text fails the match, so "2024-01-01 10:30:00" is rejected by "%Y-%m-%d %H:%M" and
  // the caller goes on to the next pattern.
  return pos == s.size();
}

// The ±32767 bound keeps the cast to int within what std::chrono::year holds; ok() then rejects
// dates such as February 30.
std::optional<std::chrono::year_month_day> calendar_date(const Fields& f) {
  if (f.year < -32767 || f.year > 32767) return std::nullopt;
  const std::chrono::year_month_day d{std::chrono::year{static_cast<int>(f.year)}, std::chrono::month{f.month},
                                      std::chrono::day{f.day}};
  if (!d.ok()) return std::nullopt;
  return d;
}

TimeOfDay time_of(const Fields& f) {
  return {static_cast<std::uint8_t>(f.hour), static_cast<std::uint8_t>(f.minute), static_cast<std::uint8_t>(f.second),
          f.nanosecond};
}

std::optional<DateTime> read_with(std::string_view s, std::string_view pattern) {
  Fields f;
  if (!match(s, pattern, f)) return std::nullopt;
  const auto date = calendar_date(f);
  if (!date) return std::nullopt;
  return DateTime{*date, time_of(f)};
}

// Tried in order, and the first full match wins; "%d/%m/%Y" reads "05/03/2024" as 5 March.
constexpr std::array<std::string_view, 7> kDateTimePatterns = {
    "%Y-%m-%d %H:%M:%S%f", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M:%S%f", "%Y-%m-%dT%H:%M",
    "%Y-%m-%d",            "%Y/%m/%d",       "%d/%m/%Y",
};

constexpr std::array<std::string_view, 6> kDtFormatCodes = {
    "yyyy", "yyyy-mm", "yyyy-mm-dd", "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm:ss", "yyyy-mm-ddThh:mm:ss.sss",
};

// Digits that complete a partial text: month and day 01, every time field zero.
constexpr std::string_view kDateTimeTemplate = "0000-01-01T00:00:00.000";
constexpr std::string_view kTimeTemplate = "00:00:00.000";

// The partial date-time shape: a prefix of 4, 7, 10, 16, 19 or 23 characters
// of yyyy-mm-dd(T| )hh:mm:ss.fff.
bool has_datetime_shape(std::string_view s) {
  const std::size_t n = s.size();
  if (n != 4 && n != 7 && n != 10 && n != 16 && n != 19 && n != 23) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    switch (i) {
      case 4: case 7: if (c != '-') return false; break;
      case 10: if (c != ' ' && c != 'T') return false; break;
      case 13: case 16: if (c != ':') return false; break;
      case 19: if (c != '.') return false; break;
      default: if (!is_digit(c)) return false;
    }
  }
  return true;
}

// The partial time shape: 5, 8 or 12 characters of hh:mm:ss.fff.
bool has_time_shape(std::string_view s) {
  const std::size_t n = s.size();
  if (n != 5 && n != 8 && n != 12) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    switch (i) {
      case 2: case 5: if (c != ':') return false; break;
      case 8: if (c != '.') return false; break;
      default: if (!is_digit(c)) return false;
    }
  }
  return true;
}

// Two ASCII digits at s[i], s[i + 1].
bool two_digits(std::string_view s, std::size_t i, unsigned& out) {
  if (!is_digit(s[i]) || !is_digit(s[i + 1])) return false;
  out = static_cast<unsigned>(s[i] - '0') * 10 + static_cast<unsigned>(s[i + 1] - '0');
  return true;
}

// The shapes nearly every cell has: "yyyy-mm-dd", then optionally a 'T' or
// a blank and "hh:mm", then optionally ":ss" and a fraction, every field of
// full width. Such a text is read by exactly one of the patterns, which
// gives these fields; a text of any other shape, or out of range, is none
// here and goes through the patterns.
std::optional<DateTime> read_full_width(std::string_view s) {
  const std::size_t n = s.size();
  if (n != 10 && n != 16 && n < 19) return std::nullopt;
  Fields f;
  unsigned hi = 0, lo = 0;
  if (!two_digits(s, 0, hi) || !two_digits(s, 2, lo) || s[4] != '-' || !two_digits(s, 5, f.month) || s[7] != '-' ||
      !two_digits(s, 8, f.day))
    return std::nullopt;
  f.year = hi * 100 + lo;
  if (n > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || !two_digits(s, 11, f.hour) || s[13] != ':' || !two_digits(s, 14, f.minute))
      return std::nullopt;
    if (n > 16) {
      if (s[16] != ':' || !two_digits(s, 17, f.second)) return std::nullopt;
      if (n > 19) {
        // A dot with no digits after it is rejected, as the Fraction item does.
        if (s[19] != '.' || n == 20) return std::nullopt;
        std::uint32_t ns = 0;
        for (std::size_t i = 20; i < n; ++i) {
          if (!is_digit(s[i])) return std::nullopt;
          if (i < 29) ns = ns * 10 + static_cast<std::uint32_t>(s[i] - '0');
        }
        for (std::size_t k = n - 20; k < 9; ++k) ns *= 10;
        f.nanosecond = ns;
      }
    }
  }
  // The same ranges as match, so this reader accepts nothing the patterns would refuse.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 60)
    return std::nullopt;
  const auto date = calendar_date(f);
  if (!date) return std::nullopt;
  return DateTime{*date, time_of(f)};
}

}  // namespace

namespace detail {

std::optional<DateTime> datetime_by_patterns(std::string_view s) {
  for (std::string_view pattern : kDateTimePatterns)
    if (auto dt = read_with(s, pattern)) return dt;
  return std::nullopt;
}

}  // namespace detail

// Trims first, so both readers see the text without surrounding blanks.
std::optional<DateTime> parse_datetime(std::string_view text) {
  const std::string_view s = trim_white_space(text);
  if (auto dt = read_full_width(s)) return dt;
  return detail::datetime_by_patterns(s);
}

std::optional<TimeOfDay> parse_time_of_day(std::string_view text) {
  const std::string_view s = trim_white_space(text);
  // "10:30" fails the first pattern, which needs ':' after the minute, and matches the second.
  for (std::string_view pattern : {std::string_view("%H:%M:%S%f"), std::string_view("%H:%M")}) {
    Fields f;
    if (match(s, pattern, f)) return time_of(f);
  }
  return std::nullopt;
}

// The trimmed length is returned even for a non-format; callers treat lengths 4 and 7 as year-only
// and year-month codes.
DtFormatCheck is_dt_format(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  for (std::string_view code : kDtFormatCodes)
    if (t == code) return {true, t.size()};
  return {false, t.size()};
}

bool is_time_of_day_code(std::string_view code) {
  const std::string_view t = trim_white_space(code);
  return t == "hh:mm" || t == "hh:mm:ss" || t == "hh:mm:ss.sss";
}

namespace {

// Whether `text` can be brought to n characters of `templ`: when shorter,
// by completing it from the template; when longer, by cutting digits that
// all equal the template's.
bool fits_template(std::string_view text, std::size_t n, std::string_view templ) {
  if (text.size() < n) return n <= templ.size();
  for (std::size_t i = n; i < text.size(); ++i) {
    if (!is_digit(text[i])) continue;
    if (i >= templ.size() || text[i] != templ[i]) return false;
  }
  return true;
}

}  // namespace

// Time codes are tried first; length_ stays 0 for an unrecognised code, and fits then rejects
// every text.
DatetimeFormat::DatetimeFormat(std::string_view code) {
  const std::string_view c = trim_white_space(code);
  if (is_time_of_day_code(c)) {
    time_of_day_ = true;
    template_ = kTimeTemplate;
    length_ = c.size();
  } else if (is_dt_format(c).is_format) {
    template_ = kDateTimeTemplate;
    length_ = c.size();
  }
}

bool DatetimeFormat::fits(std::string_view text) const {
  if (length_ == 0) return false;
  if (!(time_of_day_ ? has_time_shape(text) : has_datetime_shape(text))) return false;
  return fits_template(text, length_, template_);
}

// Only the text after start is checked and changed, and it is left as it was when this returns
// false. With code "yyyy-mm-dd", "2024-03" becomes "2024-03-01" and "2024-03-05T00:00" is cut to
// "2024-03-05".
bool DatetimeFormat::fit(std::string& text, std::size_t start) const {
  const std::string_view tail = std::string_view(text).substr(start);
  if (!fits(tail)) return false;
  if (tail.size() < length_) {
    text += template_.substr(tail.size(), length_ - tail.size());
  } else {
    text.resize(start + length_);
  }
  return true;
}

// Unlike DatetimeFormat::fit, no shape check is made here; the caller must have made one.
std::optional<std::string> fit_to_template(std::string_view text, std::size_t n, std::string_view templ) {
  if (!fits_template(text, n, templ)) return std::nullopt;
  std::string out(text.substr(0, n));
  if (text.size() < n) out += templ.substr(text.size(), n - text.size());
  return out;
}

std::optional<std::string> datetime_text_for_format(std::string_view text, std::string_view code) {
  std::string out(text);
  if (!DatetimeFormat(code).fit(out, 0)) return std::nullopt;
  return out;
}

// For "yyyy" or "yyyy-mm" the cell must have exactly that shape and length; "2024" is padded to
// "2024-01-01" and read as a date. Every other code falls back to parse_datetime.
std::optional<DateTime> parse_datetime_for_format(std::string_view text, std::string_view code) {
  const std::string_view t = trim_white_space(text);
  const DtFormatCheck format = is_dt_format(code);
  if (format.is_format && (format.trimmed_length == 4 || format.trimmed_length == 7)) {
    if (!has_datetime_shape(t) || t.size() != format.trimmed_length) return std::nullopt;
    const auto date = fit_to_template(t, 10, kDateTimeTemplate);
    if (!date) return std::nullopt;
    return read_with(*date, "%Y-%m-%d");
  }
  return parse_datetime(t);
}

namespace {

bool is_placeholder(char c) { return c == 'd' || c == 'h' || c == 'm' || c == 's' || c == 'y'; }

}  // namespace

// read_end_ stops at the first 'Z'. Each run of one placeholder letter becomes a field. 'm' is a
// month until an 'h' has been seen, then a minute; "yy" is a two-digit year, and any other run of
// 'y' is a full year. A run of another letter that is not two long clears readable_.
// "yyyy-mm-ddThh:mmZ" gives Year, Month, Day, Hour and Minute runs.
DateTimeLayout::DateTimeLayout(std::string_view unit) : unit_(unit), read_end_(std::min(unit.find('Z'), unit.size())) {
  bytes_.reserve(unit.size());
  for (const char u : unit) bytes_.push_back(is_placeholder(u) ? Byte::Digit : u == '+' ? Byte::Sign : Byte::Literal);
  bool seen_hour = false;
  for (std::size_t j = 0; j < read_end_;) {
    const char u = unit[j];
    if (!is_placeholder(u)) {
      ++j;
      continue;
    }
    std::size_t run = 1;
    while (j + run < read_end_ && unit[j + run] == u) ++run;
    if (u != 'y' && run != 2) readable_ = false;
    Field field = Field::Year;
    switch (u) {
      case 'd': field = Field::Day; break;
      case 'h': field = Field::Hour; seen_hour = true; break;
      case 's': field = Field::Second; break;
      case 'm': field = seen_hour ? Field::Minute : Field::Month; break;
      default: field = run == 2 ? Field::TwoDigitYear : Field::Year; break;
    }
    runs_.push_back(Run{field, static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(run)});
    j += run;
  }
  // Told once here, as text_of is asked it for every cell it writes.
  fillable_ = readable_ && !runs_.empty();
  // text_of writes only run digits, so a sign byte or a placeholder past read_end_ would have
  // nothing written to it.
  for (std::size_t j = 0; j < bytes_.size() && fillable_; ++j)
    if (bytes_[j] == Byte::Sign || (bytes_[j] == Byte::Digit && j >= read_end_)) fillable_ = false;
}

bool DateTimeLayout::names(Field field) const {
  for (const Run& run : runs_)
    if (run.field == field) return true;
  return false;
}

// Besides matching literals, a '+' position in the unit takes either sign.
bool DateTimeLayout::has_shape(std::string_view cell) const {
  if (cell.size() != unit_.size()) return false;
  for (std::size_t j = 0; j < cell.size(); ++j) {
    const char c = cell[j];
    switch (bytes_[j]) {
      case Byte::Digit:
        if (!is_digit(c)) return false;
        break;
      case Byte::Sign:
        if (c != '+' && c != '-') return false;
        break;
      case Byte::Literal:
        if (c != unit_[j]) return false;
        break;
    }
  }
  return true;
}

// Expects a cell that passed has_shape, so every run byte is a digit. Values are not range-checked
// here. Two-digit years pivot at 70: 69 reads as 2069 and 70 as 1970.
std::optional<UnitFields> DateTimeLayout::fields_of_shaped(std::string_view cell) const {
  if (!readable_) return std::nullopt;
  UnitFields f;
  for (const Run& run : runs_) {
    // The run's bytes are digits; up to nine cannot pass 32 bits.
    std::uint64_t v = 0;
    for (std::uint32_t k = 0; k < run.length; ++k) {
      v = v * 10 + static_cast<std::uint64_t>(cell[run.start + k] - '0');
      // Guards long year runs, where more than nine digits could pass 32 bits.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    const auto v32 = static_cast<std::uint32_t>(v);
    switch (run.field) {
      case Field::Day: f.day = v32; break;
      case Field::Hour: f.hour = v32; break;
      case Field::Second: f.second = v32; break;
      case Field::Minute: f.minute = v32; break;
      case Field::Month: f.month = v32; break;
      case Field::TwoDigitYear: f.year = v < 70 ? 2000 + v : 1900 + v; break;
      case Field::Year: f.year = v; break;
    }
  }
  return f;
}

// The output starts as a copy of the unit, so literals stay in place. A four-digit Year run given
// 12345 writes "2345", leaves 1 over and returns nothing.
std::optional<std::string> DateTimeLayout::text_of(const UnitFields& f) const {
  if (!fillable()) return std::nullopt;
  std::string out(unit_);
  for (const Run& run : runs_) {
    std::uint64_t v = 0;
    switch (run.field) {
      case Field::Day: v = f.day; break;
      case Field::Hour: v = f.hour; break;
      case Field::Second: v = f.second; break;
      case Field::Minute: v = f.minute; break;
      case Field::Month: v = f.month; break;
      case Field::TwoDigitYear:
        // Only the years the read pivot maps to are written, so a written two-digit year reads
        // back unchanged.
        if (f.year < 1970 || f.year > 2069) return std::nullopt;
        v = f.year % 100;
        break;
      case Field::Year: v = f.year; break;
    }
    // Digits from the right; what is left over does not fit the run.
    for (std::uint32_t k = run.length; k > 0; --k) {
      out[run.start + k - 1] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    if (v != 0) return std::nullopt;
  }
  return out;
}

// Date and time are joined with a blank, not a 'T'.
std::string datetime_text(const DateTime& dt) {
  std::string out;
  out.reserve(32);
  append_iso_date(out, static_cast<int>(dt.date.year()), static_cast<unsigned>(dt.date.month()),
                  static_cast<unsigned>(dt.date.day()));
  out += ' ';
  append_iso_time(out, dt.time.hour, dt.time.minute, dt.time.second, dt.time.nanosecond);
  return out;
}

// Days count from 1970-01-01 and are negative before it; nanoseconds are truncated to
// microseconds. 1970-01-02 00:00:01.5 gives 86401 * 10^6 + 500000.
std::int64_t unix_microseconds(const DateTime& dt) {
  const std::int64_t days = std::chrono::sys_days(dt.date).time_since_epoch().count();
  const std::int64_t seconds = days * 86'400 + dt.time.hour * 3'600 + dt.time.minute * 60 + dt.time.second;
  return seconds * 1'000'000 + dt.time.nanosecond / 1'000;
}

std::int64_t microseconds_since_midnight(const TimeOfDay& t) {
  std::int64_t seconds = t.hour * 3'600 + t.minute * 60 + t.second;
  // Only a total of 86400, which 23:59:60 gives, is pulled back; 10:00:60 gives the same count as
  // 10:01:00.
  if (seconds >= 86'400) seconds -= 1;  // 23:59:60 counts as 23:59:59
  return seconds * 1'000'000 + t.nanosecond / 1'000;
}

}  // namespace borelith
