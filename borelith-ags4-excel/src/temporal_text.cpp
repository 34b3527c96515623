// Dates, times and durations of a workbook written as a DT or T column of
// AGS4 asks, under its UNIT.
#include <borelith/excel/cell_text.h>
#include <borelith/parse/text.h>
#include <borelith/platform/ascii_text.h>
#include <borelith/types/datetime.h>
#include <borelith/validator/datetime_cell.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace borelith::excel {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// A span of more than this many days (some 2.7 million years) is no span a
// workbook means.
constexpr std::int64_t kMaxSpanDays = 1'000'000'000;

// Day 0 of the 1900 day base counted straight, and of the 1904 base.
constexpr year_month_day kDayZero{std::chrono::year(1899), std::chrono::month(12), std::chrono::day(30)};
constexpr year_month_day kDayZero1904{std::chrono::year(1904), std::chrono::month(1), std::chrono::day(1)};

// A span of time: whole seconds and the nanoseconds beyond them, both of
// the span's sign.
struct Span {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  bool negative() const { return seconds < 0 || nanos < 0; }
};

// A point in time: a day and the time into it, or a time alone.
struct Moment {
  sys_days day;          // not used for a time alone
  std::int64_t seconds;  // 0 to a day
  std::int64_t nanos;    // beyond the seconds
  bool time_only;        // a time of day on no date of its own
};

// A serial in days as milliseconds, the precision it carries; none for
// one that is not a number or beyond kMaxSpanDays.
std::optional<std::int64_t> serial_milliseconds(double serial) {
  if (!std::isfinite(serial) || std::fabs(serial) > static_cast<double>(kMaxSpanDays)) return std::nullopt;
  return std::llround(serial * 86'400'000.0);
}

// A serial in days as a span.
std::optional<Span> serial_span(double serial) {
  const auto ms = serial_milliseconds(serial);
  if (!ms) return std::nullopt;
  return Span{*ms / 1000, *ms % 1000 * 1'000'000};
}

// The point in time a date-time serial stands for; none for a serial that
// is no date (see TemporalFormat).
std::optional<Moment> serial_moment(const CellValue& cell, DayCount1900 days1900) {
  const auto ms = serial_milliseconds(cell.number);
  if (!ms) return std::nullopt;
  // Excel shows no date for a serial below 0, in either day base.
  if (days1900 == DayCount1900::Excel && *ms < 0) return std::nullopt;
  constexpr std::int64_t kMsPerDay = kSecondsPerDay * 1000;
  std::int64_t day = *ms / kMsPerDay;  // rounded down, also below zero
  if (*ms % kMsPerDay < 0) --day;
  const std::int64_t into = *ms - day * kMsPerDay;
  const std::int64_t seconds = into / 1000;
  const std::int64_t nanos = into % 1000 * 1'000'000;
  const bool excel = !cell.date1904 && days1900 == DayCount1900::Excel;
  // A time shown with no date, and Excel's day 0 ("0 January 1900"), are
  // times alone.
  if (day == 0 && (cell.time_of_day || cell.duration || excel)) return Moment{sys_days{}, seconds, nanos, true};
  if (cell.date1904) return Moment{sys_days(kDayZero1904) + days(day), seconds, nanos, false};
  if (excel && day > 0 && day < 61) {
    if (day == 60) return std::nullopt;  // 29 February 1900
    ++day;                               // counted from 1899-12-31
  }
  return Moment{sys_days(kDayZero) + days(day), seconds, nanos, false};
}

// A leap second is counted as the last second of its day.
std::int64_t seconds_into_day(const TimeOfDay& t) {
  return std::min<std::int64_t>(t.hour * 3600 + t.minute * 60 + t.second, kSecondsPerDay - 1);
}

std::optional<Moment> text_moment(std::string_view text) {
  const auto dt = parse_datetime(text);
  if (!dt) {
    const auto t = parse_time_of_day(text);
    if (!t) return std::nullopt;
    return Moment{sys_days{}, seconds_into_day(*t), t->nanosecond, true};
  }
  return Moment{sys_days(dt->date), seconds_into_day(dt->time), dt->time.nanosecond, false};
}

// An ISO 8601 duration of days, hours, minutes and seconds ("PT18H00M00S",
// "-P1DT2H", "PT1.5S"); none for years, months or weeks, and beyond
// kMaxSpanDays.
std::optional<Span> duration_span(std::string_view text) {
  text = trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] != 'P') return std::nullopt;
  text.remove_prefix(1);
  bool in_time = false;
  bool any = false;
  Span total;
  while (!text.empty()) {
    if (text[0] == 'T' && !in_time) {
      in_time = true;
      text.remove_prefix(1);
      continue;
    }
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (whole > kMaxSpanDays * kSecondsPerDay) return std::nullopt;
      whole = whole * 10 + (text[i] - '0');
    }
    if (i == 0) return std::nullopt;
    std::int64_t fraction = 0;  // nanoseconds, of seconds only
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      std::int64_t scale = kNanosPerSecond / 10;
      const std::size_t start = ++i;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) fraction += (text[i] - '0') * scale;
      if (i == start || i == text.size() || text[i] != 'S') return std::nullopt;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t unit = 0;  // in seconds
    switch (text[i]) {
      case 'D': unit = in_time ? 0 : kSecondsPerDay; break;
      case 'H': unit = in_time ? 3600 : 0; break;
      case 'M': unit = in_time ? 60 : 0; break;  // months are no span of fixed length
      case 'S': unit = in_time ? 1 : 0; break;
      default: break;
    }
    if (unit == 0) return std::nullopt;
    // Checked before the product, which a long run of digits would take
    // past the range of the count.
    if (whole > (kMaxSpanDays * kSecondsPerDay - total.seconds) / unit) return std::nullopt;
    total.seconds += whole * unit;
    total.nanos += fraction;
    any = true;
    text.remove_prefix(i + 1);
  }
  if (!any) return std::nullopt;
  total.seconds += total.nanos / kNanosPerSecond;
  total.nanos %= kNanosPerSecond;
  return negative ? Span{-total.seconds, -total.nanos} : total;
}

void append_two(std::string& out, std::int64_t v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// hh:mm:ss of `seconds` (hours of two digits or more), then "." and the
// nanoseconds in 3, 6 or 9 digits, the fewest that are exact, unless none.
std::string clock_text(std::int64_t seconds, std::int64_t nanos) {
  const std::int64_t hours = seconds / 3600;
  std::string out = hours < 10 ? "0" + std::to_string(hours) : std::to_string(hours);
  out += ':';
  append_two(out, seconds / 60 % 60);
  out += ':';
  append_two(out, seconds % 60);
  if (nanos != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos));
    std::size_t n = 9;
    while (n > 3 && std::string_view(digits + n - 3, 3) == "000") n -= 3;
    out += '.';
    out.append(digits, n);
  }
  return out;
}

// yyyy-mm-ddThh:mm:ss and the fraction; none outside the years 0 to 9999.
std::optional<std::string> datetime_text(const Moment& m) {
  // Told by the day count: the calendar's year does not hold the year of a
  // day far beyond and would give another.
  constexpr sys_days kFirst{year_month_day{std::chrono::year(0), std::chrono::month(1), std::chrono::day(1)}};
  constexpr sys_days kLast{year_month_day{std::chrono::year(9999), std::chrono::month(12), std::chrono::day(31)}};
  if (m.day < kFirst || m.day > kLast) return std::nullopt;
  const year_month_day date(m.day);
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return std::nullopt;
  char head[16];
  std::snprintf(head, sizeof head, "%04d-%02u-%02uT", year, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return head + clock_text(m.seconds, m.nanos);
}

}  // namespace

std::optional<TemporalFormat> TemporalFormat::of(std::string_view type, std::string_view unit, DayCount1900 days,
                                                 sys_days null_date) {
  const std::string_view t = trim_white_space(type);
  if (equals_ascii_nocase(t, "DT")) return TemporalFormat(false, unit, days, null_date);
  if (equals_ascii_nocase(t, "T")) return TemporalFormat(true, unit, days, null_date);
  return std::nullopt;
}

TemporalFormat::TemporalFormat(bool duration, std::string_view unit, DayCount1900 days, sys_days null_date)
    : duration_(duration),
      unit_(trim_white_space(unit)),
      days_(days),
      null_date_(null_date),
      layout_(unit_),
      check_(unit) {
  using Field = DateTimeLayout::Field;
  for (const Field f : {Field::Year, Field::TwoDigitYear, Field::Month, Field::Day, Field::Hour, Field::Minute,
                        Field::Second})
    if (layout_.names(f)) named_ |= 1u << static_cast<unsigned>(f);
}

bool TemporalFormat::names(DateTimeLayout::Field f) const { return (named_ & (1u << static_cast<unsigned>(f))) != 0; }

bool TemporalFormat::passes_check(std::string_view text) const { return duration_ || check_.passes(text); }

std::optional<TemporalFormat::Text> TemporalFormat::render(const CellValue& cell) const {
  if (!duration_) return render_date(cell);
  std::optional<Span> span;
  switch (cell.kind) {
    case CellKind::DateTimeSerial: span = serial_span(cell.number); break;
    case CellKind::DurationIso: span = duration_span(cell.text); break;
    case CellKind::DateTimeIso:
      // A date-time is the span since the workbook's null date.
      if (const auto m = text_moment(cell.text)) {
        const std::int64_t day = m->time_only ? 0 : (m->day - null_date_).count();
        span = Span{day * kSecondsPerDay + m->seconds, m->nanos};
      }
      break;
    default: break;
  }
  if (!span) return std::nullopt;
  const bool negative = span->negative();
  const std::int64_t seconds = negative ? -span->seconds : span->seconds;
  const std::int64_t nanos = negative ? -span->nanos : span->nanos;
  const std::string full = (negative ? "-" : "") + clock_text(seconds, nanos);
  if (negative || nanos != 0) return Text{full, Outcome::Dropped};
  if (unit_ == "hh:mm") {
    if (seconds % 60 != 0) return Text{full, Outcome::Dropped};
    return Text{full.substr(0, full.size() - 3), Outcome::Whole};
  }
  if (unit_ == "mm:ss") {
    if (seconds >= 3600) return Text{full, Outcome::Dropped};
    return Text{full.substr(3), Outcome::Whole};
  }
  return Text{full, Outcome::Whole};
}

std::optional<TemporalFormat::Text> TemporalFormat::render_date(const CellValue& cell) const {
  std::optional<Moment> moment;
  switch (cell.kind) {
    case CellKind::DateTimeSerial: moment = serial_moment(cell, days_); break;
    case CellKind::DateTimeIso: moment = text_moment(cell.text); break;
    case CellKind::DurationIso:
      if (const auto span = duration_span(cell.text); span && !span->negative()) {
        const std::int64_t day = span->seconds / kSecondsPerDay;
        moment = Moment{null_date_ + days(day), span->seconds % kSecondsPerDay, span->nanos, day == 0};
      }
      break;
    default: break;
  }
  std::optional<std::string> full;
  if (moment) full = moment->time_only ? clock_text(moment->seconds, moment->nanos) : datetime_text(*moment);
  if (!full) {
    // A serial is a date by its number format: one that gives none is
    // kept as the number it is, and said so.
    if (cell.kind == CellKind::DateTimeSerial) return Text{cell_to_text(cell), Outcome::NotADate};
    return std::nullopt;
  }
  const Moment& m = *moment;

  if (!layout_.fillable()) {
    const bool zone = layout_.readable() && !layout_.runs().empty();
    return Text{*full, zone ? Outcome::Zone : Outcome::Unreadable};
  }

  using Field = DateTimeLayout::Field;
  const bool year = names(Field::Year) || names(Field::TwoDigitYear);
  const bool date = year || names(Field::Month) || names(Field::Day);
  if (m.time_only && date) return Text{*full, Outcome::NoDate};
  UnitFields f;
  bool whole = m.time_only || date;
  if (!m.time_only) {
    const year_month_day ymd(m.day);
    f.year = static_cast<std::uint64_t>(static_cast<int>(ymd.year()));  // 0 to 9999 (datetime_text)
    f.month = static_cast<unsigned>(ymd.month());
    f.day = static_cast<unsigned>(ymd.day());
    whole = whole && year && (names(Field::Month) || f.month == 1) && (names(Field::Day) || f.day == 1);
  }
  f.hour = static_cast<std::uint32_t>(m.seconds / 3600);
  f.minute = static_cast<std::uint32_t>(m.seconds / 60 % 60);
  f.second = static_cast<std::uint32_t>(m.seconds % 60);
  whole = whole && m.nanos == 0 && (names(Field::Hour) || f.hour == 0) && (names(Field::Minute) || f.minute == 0) &&
          (names(Field::Second) || f.second == 0);
  if (!whole) return Text{*full, Outcome::Dropped};
  auto text = layout_.text_of(f);
  if (!text) return Text{*full, Outcome::Dropped};  // the year does not fit its digits
  // What the check would refuse is written in full: a date out of its
  // range, or any under a UNIT it reads otherwise than as written (white
  // space around it, which it walks as written but reads trimmed). Where
  // the check judges by the same layout, the text reads back as `f`, which
  // is judged alone.
  const bool in_range = datetime_fields_pass(f);
  if (!(check_.judged_by_layout() ? in_range : check_.passes(*text)))
    return Text{*full, in_range ? Outcome::Unreadable : Outcome::OutOfRange};
  return Text{std::move(*text), Outcome::Whole};
}

}  // namespace borelith::excel
