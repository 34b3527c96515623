// Rules 10a and 10b group by group (the dictionary's KEY headings are present
// and identify each row; its REQUIRED headings are present and filled in),
// then Rule 10c for the group's parent links and, once at the end, the
// record links of Rule 11. Every dictionary lookup sees the document's own
// DICT group layered over the caller's view.
#include "relational_internal.h"
#include "rule_modules_internal.h"

#include <borelith/parse/text.h>
#include <borelith/reference/file_dict_overlay.h>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule10a = "AGS Format Rule 10a";
constexpr std::string_view kRule10b = "AGS Format Rule 10b";

Location heading_location(const std::string& name) {
  Location loc;
  loc.target = LocationTarget::Heading;
  loc.heading = name;
  return loc;
}

// Pushes the not-present finding for every name the HEADING row lacks (none
// without a HEADING row) and gives each name's column.
std::vector<std::optional<std::uint32_t>> columns_reporting_missing(const ParsedGroup& g,
                                                                    const std::vector<std::string>& names,
                                                                    std::string_view key, std::string_view word,
                                                                    FindingsMap& map) {
  std::vector<std::optional<std::uint32_t>> columns;
  columns.reserve(names.size());
  for (const std::string& name : names) {
    columns.push_back(heading_column(g, name));
    if (!columns.back() && g.heading_line) {
      push_finding(map, key, *g.heading_line, g.code,
                   std::string(word) + " field " + name + " is not present.", heading_location(name),
                   Severity::Error);
    }
  }
  return columns;
}

void check_keys(const ParsedGroup& g, const DictView& view, FindingsMap& map) {
  const std::vector<std::string> keys = headings_with_status(view, g.code, "KEY");
  if (keys.empty()) return;
  const auto columns = columns_reporting_missing(g, keys, kRule10a, "KEY", map);
  if (std::any_of(columns.begin(), columns.end(), [](const auto& c) { return !c.has_value(); })) return;

  std::vector<std::uint32_t> present;
  for (const auto& column : columns) present.push_back(*column);
  const std::size_t k = present.size();
  const std::vector<std::string_view> cells = row_tuples(g, present);
  const TupleCounts counts(cells, k);
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    if (counts.count_of_row(r) < 2) continue;
    push_finding(map, kRule10a, g.rows[r].line, g.code,
                 "Duplicate KEY field combination: " + join_cells(std::span(cells).subspan(r * k, k)),
                 row_location(r), Severity::Error);
  }
}

// The row as "DATA|cell|...", one entry per heading, each empty REQUIRED
// cell shown as ??HEADING??.
std::string row_picture(const ParsedGroup& g, const ParsedRow& row, const std::vector<bool>& empty_column) {
  std::string out = "DATA";
  for (std::uint32_t c = 0; c < g.headings.size(); ++c) {
    out.push_back('|');
    if (empty_column[c]) {
      out += "??" + g.headings[c] + "??";
    } else {
      out += cell_text(g, row, c).value_or(std::string_view());
    }
  }
  return out;
}

void check_required(const ParsedGroup& g, const DictView& view, FindingsMap& map) {
  const std::vector<std::string> required = headings_with_status(view, g.code, "REQUIRED");
  if (required.empty()) return;
  std::vector<std::uint32_t> present;
  for (const auto& column : columns_reporting_missing(g, required, kRule10b, "REQUIRED", map)) {
    if (column) present.push_back(*column);
  }
  if (present.empty()) return;

  auto is_empty = [&](const ParsedRow& row, std::uint32_t c) {
    const std::optional<std::string_view> cell = cell_text(g, row, c);
    return !cell || is_blank(*cell);
  };
  std::vector<bool> empty_column;
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    const ParsedRow& row = g.rows[r];
    if (std::none_of(present.begin(), present.end(), [&](std::uint32_t c) { return is_empty(row, c); })) continue;
    empty_column.assign(g.headings.size(), false);
    for (std::uint32_t c : present) empty_column[c] = is_empty(row, c);
    push_finding(map, kRule10b, row.line, g.code, "Empty REQUIRED fields: " + row_picture(g, row, empty_column),
                 row_location(r), Severity::Error);
  }
}

}  // namespace

std::vector<std::string_view> row_tuples(const ParsedGroup& group, std::span<const std::uint32_t> columns) {
  std::vector<std::string_view> cells;
  cells.reserve(group.rows.size() * columns.size());
  for (const ParsedRow& row : group.rows) {
    for (std::uint32_t c : columns) cells.push_back(cell_text(group, row, c).value_or(std::string_view()));
  }
  return cells;
}

namespace {

std::uint64_t tuple_hash(std::span<const std::string_view> tuple) {
  std::uint64_t h = tuple.size();
  for (std::string_view s : tuple) h = (h ^ std::hash<std::string_view>{}(s)) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

bool same_tuple(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

TupleCounts::TupleCounts(std::span<const std::string_view> cells, std::size_t width)
    : cells_(cells), width_(width) {
  const std::size_t rows = width == 0 ? 0 : cells.size() / width;
  std::size_t size = 16;
  while (size < 2 * rows) size *= 2;
  slots_.resize(size);
  first_.resize(rows);
  counts_.assign(rows, 0);
  // Hashing first and fetching each slot a few rows ahead keeps the table's
  // cache misses from queueing one behind the other on large groups.
  std::vector<std::uint64_t> hashes(rows);
  for (std::size_t r = 0; r < rows; ++r) hashes[r] = tuple_hash(row_cells(r));
  constexpr std::size_t kAhead = 16;
  const std::size_t mask = size - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r + kAhead < rows) __builtin_prefetch(&slots_[hashes[r + kAhead] & mask]);
    Slot& slot = slots_[find(row_cells(r), hashes[r])];
    if (slot.rows == 0) slot = Slot{static_cast<std::uint32_t>(hashes[r] >> 32), static_cast<std::uint32_t>(r + 1)};
    first_[r] = slot.rows - 1;
    ++counts_[slot.rows - 1];
  }
}

// The slot holding `tuple`, or the empty slot where it belongs.
std::size_t TupleCounts::find(std::span<const std::string_view> tuple, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.rows == 0) return i;
    if (slot.tag == tag && same_tuple(row_cells(slot.rows - 1), tuple)) return i;
  }
}

std::uint32_t TupleCounts::count_of(std::span<const std::string_view> tuple) const {
  if (tuple.size() != width_) return 0;
  const Slot& slot = slots_[find(tuple, tuple_hash(tuple))];
  return slot.rows == 0 ? 0 : counts_[slot.rows - 1];
}

Location row_location(std::size_t row_index) {
  Location loc;
  loc.target = LocationTarget::Cell;
  loc.data_row = static_cast<std::uint32_t>(row_index + 1);
  return loc;
}

std::string join_cells(std::span<const std::string_view> cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back('|');
    out += cells[i];
  }
  return out;
}

void check_relational(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map) {
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const DictView with_dict = view.with_document(overlay);
  KeyIndexCache parents;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    check_keys(*g, with_dict, map);
    check_required(*g, with_dict, map);
    check_parent_links(doc, *g, with_dict, options, parents, map);
  }
  check_record_links(doc, map);
}

}  // namespace borelith::detail
