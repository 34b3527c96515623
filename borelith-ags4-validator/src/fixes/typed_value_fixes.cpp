// Rule 8 repairs: a number rewritten to the precision its TYPE declares, and
// a date or date-time rewritten in ISO 8601 when the column's UNIT asks for
// a year-month-day form. A repair is safe only when the cell keeps its
// value: the same exact number, the same instant. One that loses or guesses
// anything is risky: a measured digit rounded away, a time of day dropped
// for a date-only UNIT, a two-digit year given its century, a date read
// day-first that also reads month-first. No repair writes a value that
// Rule 8 itself would refuse.
#include "fixes_internal.h"
#include "repeated_text_internal.h"
#include "typed_cell_internal.h"

#include <borelith/parse/text.h>
#include <borelith/types/exact_value.h>
#include <borelith/types/number.h>
#include <borelith/validator/numeric_renderers.h>

#include <array>
#include <cstdio>
#include <limits>
#include <map>

namespace borelith::detail {
namespace {

// ---- numeric TYPEs --------------------------------------------------------

struct NumericType {
  const NumericRenderer* renderer;
  std::uint64_t n;
};

// The renderer a TYPE asks for (its suffixes tried in order, upper case
// only) with its digit count.
std::optional<NumericType> numeric_type(std::string_view declared) {
  const std::string_view t = trim_white_space(declared);
  for (const NumericRenderer& r : kNumericRenderers) {
    if (auto n = type_count(t, r.suffix)) return NumericType{&r, *n};
  }
  return std::nullopt;
}

// ---- dates ----------------------------------------------------------------

enum class Order { DayFirst, YearFirst, MonthName };

struct DateFormat {
  std::string_view pattern;
  Order order;
};

// Date-time formats first, then dates; the first that reads the whole text
// wins.
constexpr std::array<DateFormat, 22> kDateFormats = {{
    {"%d/%m/%y %H:%M:%S", Order::DayFirst},
    {"%d/%m/%y %H:%M", Order::DayFirst},
    {"%d/%m/%Y %H:%M:%S", Order::DayFirst},
    {"%d/%m/%Y %H:%M", Order::DayFirst},
    {"%d-%m-%Y %H:%M:%S", Order::DayFirst},
    {"%d-%m-%Y %H:%M", Order::DayFirst},
    {"%Y-%m-%dT%H:%M:%S", Order::YearFirst},
    {"%Y-%m-%d %H:%M:%S", Order::YearFirst},
    {"%Y-%m-%dT%H:%M", Order::YearFirst},
    {"%Y-%m-%d %H:%M", Order::YearFirst},
    {"%d/%m/%y", Order::DayFirst},
    {"%d/%m/%Y", Order::DayFirst},
    {"%d-%m-%y", Order::DayFirst},
    {"%d-%m-%Y", Order::DayFirst},
    {"%d.%m.%y", Order::DayFirst},
    {"%d.%m.%Y", Order::DayFirst},
    {"%d-%b-%y", Order::MonthName},
    {"%d-%b-%Y", Order::MonthName},
    {"%d %b %Y", Order::MonthName},
    {"%d %B %Y", Order::MonthName},
    {"%Y-%m-%d", Order::YearFirst},
    {"%Y/%m/%d", Order::YearFirst},
}};

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};

struct ReadDate {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Order order = Order::YearFirst;
  bool century_guessed = false;  // the year was written with two digits
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
}

// Up to `max_digits` ASCII digits (at least one) from the front of `text`.
std::optional<unsigned> take_number(std::string_view& text, std::size_t max_digits) {
  std::size_t i = 0;
  unsigned v = 0;
  while (i < text.size() && i < max_digits && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
  if (i == 0) return std::nullopt;
  text.remove_prefix(i);
  return v;
}

// A month name from the front of `text`: its three-letter abbreviation, or
// (when `full` is allowed) the whole name, in any letter case.
std::optional<unsigned> take_month(std::string_view& text, bool full) {
  for (unsigned m = 0; m < kMonths.size(); ++m) {
    if (full && starts_with_folded(text, kMonths[m])) {
      text.remove_prefix(kMonths[m].size());
      return m + 1;
    }
  }
  for (unsigned m = 0; m < kMonths.size(); ++m) {
    if (starts_with_folded(text, kMonths[m].substr(0, 3))) {
      text.remove_prefix(3);
      return m + 1;
    }
  }
  return std::nullopt;
}

bool is_leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The whole text read by one format: numbers of one or two digits (the
// year %Y of one to four), month names in any letter case, every other
// character of the format matched exactly; then a real date and time of day.
std::optional<ReadDate> read_with(std::string_view text, const DateFormat& format) {
  ReadDate d;
  d.order = format.order;
  std::string_view p = format.pattern;
  while (!p.empty()) {
    if (p.front() != '%' || p.size() < 2) {
      if (text.empty() || text.front() != p.front()) return std::nullopt;
      text.remove_prefix(1);
      p.remove_prefix(1);
      continue;
    }
    const char conv = p[1];
    p.remove_prefix(2);
    std::optional<unsigned> v;
    if (conv == 'b' || conv == 'B') {
      v = take_month(text, conv == 'B');
      if (!v) return std::nullopt;
      d.month = *v;
      continue;
    }
    v = take_number(text, conv == 'Y' ? 4 : 2);
    if (!v) return std::nullopt;
    switch (conv) {
      case 'd': d.day = *v; break;
      case 'm': d.month = *v; break;
      case 'H': d.hour = *v; break;
      case 'M': d.minute = *v; break;
      case 'S': d.second = *v; break;
      case 'Y': d.year = *v; break;
      case 'y':
        d.year = *v + (*v >= 70 ? 1900 : 2000);
        d.century_guessed = true;
        break;
      default: return std::nullopt;
    }
  }
  if (!text.empty()) return std::nullopt;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in(d.year, d.month)) return std::nullopt;
  if (d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
  return d;
}

std::optional<ReadDate> read_date(std::string_view text) {
  for (const DateFormat& format : kDateFormats) {
    if (auto d = read_with(text, format)) return d;
  }
  return std::nullopt;
}

std::string iso_text(const ReadDate& d, bool date_only) {
  char buf[64];
  if (date_only) {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d.year, d.month, d.day);
  } else {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
  }
  return buf;
}

// ---- planning -------------------------------------------------------------

// A column of a group as its repairs read it, once for all its cells.
struct TypedColumnFix {
  std::string_view type;  // as written
  std::optional<NumericType> numeric;
  std::string_view trimmed_unit;
  TypedColumn judge;
  bool type_named = false;  // a label has named the TYPE in full (repeated_text)

  TypedColumnFix(std::string_view t, std::string_view u)
      : type(t), numeric(numeric_type(t)), trimmed_unit(trim_white_space(u)), judge(t, u) {}
};

void plan_cell(const Finding& f, const std::optional<LineCell>& cell, TypedColumnFix& column,
               std::vector<FixRecord>& ledger) {
  const std::string_view type = column.type;
  if (!cell) return;
  const std::string& old_text = cell->text;
  const std::string_view trimmed = trim_white_space(old_text);

  if (const auto& numeric = column.numeric) {
    const std::optional<double> value = parse_number(trimmed);
    if (!value) return;
    std::string new_text = numeric->renderer->render(numeric->n, *value);
    if (new_text == old_text || !column.judge.passes(new_text)) return;
    const bool risky = !same_decimal_value(old_text, new_text);
    std::string label = label_reformat_numeric(old_text, new_text, repeated_text(type, !column.type_named));
    column.type_named = true;
    ledger.push_back(make_fix(FixKind::ReformatNumeric, std::move(label), *f.line, risky,
                              {FixEdit{*f.line, cell->start, cell->end, old_text, std::move(new_text)}}));
    return;
  }
  if (type != "DT") return;
  const std::string_view u = column.trimmed_unit;
  if (u.size() < 10 || !u.starts_with("yyyy-mm-dd")) return;
  const std::optional<ReadDate> date = read_date(trimmed);
  if (!date) return;
  const bool date_only = u.size() == 10;
  std::string new_text = iso_text(*date, date_only);
  if (new_text == trimmed || new_text == old_text || !column.judge.passes(new_text)) return;
  const bool time_dropped = date_only && (date->hour != 0 || date->minute != 0 || date->second != 0);
  const bool ambiguous = date->order == Order::DayFirst && date->day <= 12 && date->day != date->month;
  const bool risky = time_dropped || date->century_guessed || ambiguous;
  std::string label = label_canonicalize_datetime(old_text, new_text);
  ledger.push_back(make_fix(FixKind::CanonicalizeDatetime, std::move(label), *f.line, risky,
                            {FixEdit{*f.line, cell->start, cell->end, old_text, std::move(new_text)}}));
}

}  // namespace

void plan_typed_value_fixes(const ParsedFile& doc, const FindingsMap& findings, const LineTexts& lines,
                            std::vector<FixRecord>& ledger) {
  const auto* list = findings_under(findings, "AGS Format Rule 8");
  if (list == nullptr || doc.groups.empty()) return;
  // The rule reports column by column: each column is read once, and the
  // cells of every row are cut off their lines row by row.
  std::map<std::pair<const ParsedGroup*, std::uint32_t>, TypedColumnFix> columns;
  std::vector<std::pair<const Finding*, TypedColumnFix*>> flagged;
  std::vector<CellAt> at;
  for (const Finding& f : *list) {
    if (f.location.target != LocationTarget::Cell || !f.line || !f.location.field_index) continue;
    const ParsedGroup* g = doc.group(f.group);
    if (g == nullptr) continue;
    const std::uint32_t c = *f.location.field_index;
    auto it = columns.find({g, c});
    if (it == columns.end()) {
      const std::string_view type = c < g->types.size() ? std::string_view(g->types[c]) : std::string_view();
      const std::string_view unit = c < g->units.size() ? std::string_view(g->units[c]) : std::string_view();
      it = columns.try_emplace({g, c}, type, unit).first;
    }
    flagged.emplace_back(&f, &it->second);
    at.push_back({*f.line, c});
  }
  const std::vector<std::optional<LineCell>> cells = line_cells(lines, at);
  for (std::size_t i = 0; i < flagged.size(); ++i) plan_cell(*flagged[i].first, cells[i], *flagged[i].second, ledger);
}

}  // namespace borelith::detail
