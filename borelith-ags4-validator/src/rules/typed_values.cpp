// Rule 8: every DATA cell judged against the TYPE its own group declares
// (and, for dates and elapsed times, against its UNIT); values of a group's
// own ID column must be unique. The dictionary's TYPE plays no part here.
#include "rule_modules_internal.h"

#include "lookup_indexes_internal.h"
#include "repeated_text_internal.h"
#include "typed_cell_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/types/number.h>
#include <borelith/validator/datetime_cell.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule8 = "AGS Format Rule 8";

enum class Kind { None, Identifier, DateTime, ElapsedTime, Unstated, YesNo, Dms, DecimalPlaces, Scientific, Figures };

struct ColumnType {
  Kind kind = Kind::None;
  std::uint64_t n = 0;  // the count of the numeric kinds
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

ColumnType classify(std::string_view declared) {
  const std::string_view t = trim_white_space(declared);
  if (t == "ID") return {Kind::Identifier};
  if (t == "DT") return {Kind::DateTime};
  if (t == "T") return {Kind::ElapsedTime};
  if (t == "U") return {Kind::Unstated};
  if (t == "YN") return {Kind::YesNo};
  if (t == "DMS") return {Kind::Dms};
  if (auto n = type_count(t, "SCI")) return {Kind::Scientific, *n};
  if (auto n = type_count(t, "SF")) return {Kind::Figures, *n};
  if (auto n = type_count(t, "DP")) return {Kind::DecimalPlaces, *n};
  return {};
}

std::string_view drop_minus(std::string_view s) { return s.starts_with('-') ? s.substr(1) : s; }

// n >= 1: -?digits.digits{n};  n = 0: -?digits with an optional final point.
bool decimal_places_ok(std::string_view cell, std::uint64_t n) {
  const std::string_view s = drop_minus(cell);
  std::size_t point = 0;  // the whole part's digits run up to the point
  while (point < s.size() && is_digit(s[point])) ++point;
  if (point == 0) return false;
  if (point == s.size()) return n == 0;
  if (s[point] != '.') return false;
  if (n == 0) return point + 1 == s.size();
  const std::string_view frac = s.substr(point + 1);
  return frac.size() == n && all_digits(frac);
}

// -?D.D{n}[eE][+-]?digits. The count is checked against the length first, so
// a huge n fails the cell instead of wrapping.
bool scientific_ok(std::string_view cell, std::uint64_t n) {
  const std::string_view s = drop_minus(cell);
  if (n > s.size() || s.size() - n < 4) return false;
  if (!is_digit(s[0]) || s[1] != '.') return false;
  const std::size_t mantissa_end = 2 + static_cast<std::size_t>(n);
  if (!all_digits(s.substr(2, mantissa_end - 2))) return false;
  if (s[mantissa_end] != 'e' && s[mantissa_end] != 'E') return false;
  std::string_view exp = s.substr(mantissa_end + 1);
  if (exp.starts_with('+') || exp.starts_with('-')) exp.remove_prefix(1);
  return !exp.empty() && all_digits(exp);
}

// Two digits, the first 0 to 5.
bool is_sexagesimal(std::string_view s) {
  return s.size() == 2 && s[0] >= '0' && s[0] <= '5' && is_digit(s[1]);
}

bool elapsed_time_ok(std::string_view cell, std::string_view unit) {
  const std::vector<std::string_view> parts = split_by(cell, ":");
  const std::string_view u = trim_white_space(unit);
  if (u == "hh:mm") {
    return parts.size() == 2 && parts[0].size() >= 2 && all_digits(parts[0]) && is_sexagesimal(parts[1]);
  }
  if (u == "mm:ss") return parts.size() == 2 && is_sexagesimal(parts[0]) && is_sexagesimal(parts[1]);
  return parts.size() == 3 && !parts[0].empty() && all_digits(parts[0]) && is_sexagesimal(parts[1]) &&
         is_sexagesimal(parts[2]);
}

bool dms_ok(std::string_view cell) {
  const std::vector<std::string_view> parts = split_by(drop_minus(cell), ":");
  if (parts.size() != 3) return false;
  if (parts[0].empty() || !all_digits(parts[0]) || !is_sexagesimal(parts[1])) return false;
  const std::size_t point = parts[2].find('.');
  if (!is_sexagesimal(parts[2].substr(0, point))) return false;
  return point == std::string_view::npos || all_digits(parts[2].substr(point + 1));
}

struct Column {
  std::uint32_t index;
  std::string_view type;  // as written
  std::string_view heading;
  std::string_view unit;
  ColumnType kind;
  std::optional<DateTimeUnit> datetime;  // DateTime columns only
};

Column make_column(std::uint32_t index, std::string_view type, std::string_view heading, std::string_view unit,
                   ColumnType kind) {
  Column col{index, type, heading, unit, kind, std::nullopt};
  if (kind.kind == Kind::DateTime) col.datetime.emplace(unit);
  return col;
}

// The location of a cell of the column; `heading` the heading it names, if
// any.
Location cell_location(const Column& col, std::size_t row_index, std::optional<std::string> heading) {
  Location loc;
  loc.target = LocationTarget::Cell;
  loc.field_index = col.index;
  loc.heading = std::move(heading);
  loc.data_row = static_cast<std::uint32_t>(row_index + 1);
  return loc;
}

// None when the cell passes; otherwise the hint that ends the message
// (empty for every kind but significant figures).
std::optional<std::string> value_fault(const Column& col, std::string_view cell) {
  const std::uint64_t n = col.kind.n;
  switch (col.kind.kind) {
    case Kind::DecimalPlaces:
      if (decimal_places_ok(cell, n)) return std::nullopt;
      return std::string();
    case Kind::Scientific:
      if (scientific_ok(cell, n)) return std::nullopt;
      return std::string();
    case Kind::Figures: {
      const auto v = parse_number(trim_white_space(cell));
      if (!v) return std::string();
      if (*v == 0.0) return std::nullopt;
      const std::string expected = format_number(*v, static_cast<unsigned>(std::min<std::uint64_t>(n, 30)));
      if (expected == cell) return std::nullopt;
      return " (Expected: " + expected + ")";
    }
    case Kind::Unstated:
      if (parse_number(trim_white_space(cell))) return std::nullopt;
      return std::string();
    case Kind::YesNo:
      if (cell == "Y" || cell == "N" || cell == "y" || cell == "n") return std::nullopt;
      return std::string();
    case Kind::ElapsedTime:
      if (elapsed_time_ok(cell, col.unit)) return std::nullopt;
      return std::string();
    case Kind::Dms:
      if (dms_ok(cell)) return std::nullopt;
      return std::string();
    case Kind::DateTime:
      if (col.datetime->passes(cell)) return std::nullopt;
      return std::string();
    case Kind::Identifier:
    case Kind::None:
      break;
  }
  return std::nullopt;
}

void judge_identifiers(const ParsedGroup& g, const Column& col, FindingsMap& map) {
  if (!col.heading.starts_with(g.code)) return;
  // Empty cells are never compared; every other text counts the rows that
  // hold it.
  const std::uint32_t column[] = {col.index};
  if (tuples_ascend(g, column)) return;  // no two rows hold the same text
  const TupleCounts seen(g, {col.index});
  bool first = true;  // the column's first finding names its TYPE in full
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    const std::string_view cell = seen.cell(r, 0);
    if (cell.empty() || seen.count_of_row(r) < 2) continue;
    push_finding(map, kRule8, g.rows[r].line, g.code,
                 "ID value " + quoted_form(cell) + " in this " + repeated_text(col.type, first) +
                     " column is not unique.",
                 cell_location(col, r, std::nullopt), Severity::Error);
    first = false;
  }
}

// A cell that fails its column's TYPE: its row and the hint that ends the
// message.
struct ValueFault {
  std::uint32_t row;
  std::string hint;
};

// Whether the cell passes its column, answered in place for the kinds
// most cells are of; value_fault for the others (and for the hint of a
// cell that fails).
inline bool value_passes(const Column& col, std::string_view cell) {
  switch (col.kind.kind) {
    case Kind::DecimalPlaces: return decimal_places_ok(cell, col.kind.n);
    case Kind::DateTime: return col.datetime->passes(cell);
    case Kind::YesNo: return cell == "Y" || cell == "N" || cell == "y" || cell == "n";
    default: return !value_fault(col, cell);
  }
}

// The cells of every value column, read row by row in one pass over the
// group (a large group is read once rather than once per column); each
// column's faults in row order. Kept inline in the rule's entry: called
// apart, its loop over every cell compiles to a few more instructions per
// cell (1% of a whole check).
[[gnu::always_inline]] inline std::vector<std::vector<ValueFault>> value_faults(const ParsedGroup& g,
                                                                                const std::vector<Column>& columns) {
  std::vector<std::vector<ValueFault>> faults(columns.size());
  const std::string_view text = g.text ? std::string_view(*g.text) : std::string_view();
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    const ParsedRow& row = g.rows[r];
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // The cell as cell_text reads it.
      const std::uint32_t column = columns[c].index;
      if (column >= row.count || std::uint64_t{row.first} + column >= g.spans.size()) continue;
      const Span span = g.spans[row.first + column];
      const std::string_view cell = text.substr(span.start, span.end - span.start);
      if (cell.empty() || value_passes(columns[c], cell)) continue;
      faults[c].push_back({static_cast<std::uint32_t>(r), *value_fault(columns[c], cell)});
    }
  }
  return faults;
}

void report_values(const ParsedGroup& g, const Column& col, const std::vector<ValueFault>& faults, FindingsMap& map) {
  const bool shows_unit = (col.kind.kind == Kind::DateTime || col.kind.kind == Kind::ElapsedTime) && !col.unit.empty();
  bool first = true;  // the column's first finding names its texts in full
  for (const ValueFault& fault : faults) {
    const std::string_view cell = *cell_text(g, g.rows[fault.row], col.index);
    std::string heading = repeated_text(col.heading, first);
    std::string msg = "Value " + quoted_form(cell) + " in " + heading + " does not match its declared TYPE " +
                      repeated_quoted(col.type, first);
    if (shows_unit) msg += " / UNIT " + repeated_quoted(col.unit, first);
    msg += ".";
    msg += fault.hint;
    push_finding(map, kRule8, g.rows[fault.row].line, g.code, std::move(msg),
                 cell_location(col, fault.row, std::move(heading)), Severity::Error);
    first = false;
  }
}

}  // namespace

std::optional<std::uint64_t> type_count(std::string_view type, std::string_view suffix) {
  if (!type.ends_with(suffix)) return std::nullopt;
  const std::string_view digits = type.substr(0, type.size() - suffix.size());
  if (digits.empty() || !all_digits(digits)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

struct TypedColumn::Judged {
  Column column;
};

TypedColumn::TypedColumn(std::string_view type, std::string_view unit) {
  const ColumnType kind = classify(type);
  if (kind.kind != Kind::Identifier && kind.kind != Kind::None) {
    judged_.reset(new Judged{make_column(0, type, {}, unit, kind)});
  }
}

TypedColumn::TypedColumn(TypedColumn&&) noexcept = default;
TypedColumn& TypedColumn::operator=(TypedColumn&&) noexcept = default;
TypedColumn::~TypedColumn() = default;

bool TypedColumn::passes(std::string_view cell) const { return !judged_ || !value_fault(judged_->column, cell); }

void check_typed_values(const ParsedFile& doc, FindingsMap& map) {
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr || !g->type_line) continue;
    std::vector<Column> identifiers, values;
    for (std::uint32_t k = 0; k < g->types.size(); ++k) {
      const ColumnType kind = classify(g->types[k]);
      if (kind.kind == Kind::None) continue;
      (kind.kind == Kind::Identifier ? identifiers : values)
          .push_back(make_column(k, g->types[k],
                                 k < g->headings.size() ? std::string_view(g->headings[k]) : std::string_view(),
                                 k < g->units.size() ? std::string_view(g->units[k]) : std::string_view(), kind));
    }
    // Findings go out column by column, in the order of the TYPE row.
    const std::vector<std::vector<ValueFault>> faults = value_faults(*g, values);
    std::size_t i = 0, v = 0;
    while (i < identifiers.size() || v < values.size()) {
      if (v == values.size() || (i < identifiers.size() && identifiers[i].index < values[v].index)) {
        judge_identifiers(*g, identifiers[i++], map);
      } else {
        report_values(*g, values[v], faults[v], map);
        ++v;
      }
    }
  }
}

}  // namespace borelith::detail
