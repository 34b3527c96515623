// Rules 10a and 10b group by group (the dictionary's KEY headings are present
// and identify each row; its REQUIRED headings are present and filled in),
// then Rule 10c for the group's parent links and, once at the end, the
// record links of Rule 11. Every dictionary lookup sees the document's own
// DICT group layered over the caller's view.
#include "relational_internal.h"
#include "repeated_text_internal.h"
#include "rule_modules_internal.h"

#include <borelith/parse/text.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/validator/duplicate_keys.h>

namespace borelith::detail {
namespace {

// Rule keys the findings are filed under: 10a for missing and duplicate KEY headings, 10b for
// missing and empty REQUIRED ones.
constexpr std::string_view kRule10a = "AGS Format Rule 10a";
constexpr std::string_view kRule10b = "AGS Format Rule 10b";

// Points at a heading by name alone, with no field index, since it is used for headings the
// HEADING row lacks.
Location heading_location(const std::string& name) {
  Location loc;
  loc.target = LocationTarget::Heading;
  loc.heading = name;
  return loc;
}

// Pushes the not-present finding for every name the HEADING row lacks (none
// without a HEADING row) and gives each name's column.
std::vector<std::optional<std::uint32_t>> columns_reporting_missing(const ParsedGroup& g, const NameIndex& headings,
                                                                    const std::vector<std::string>& names,
                                                                    std::string_view key, std::string_view word,
                                                                    FindingsMap& map) {
  // One entry per name, in the order of `names`, so callers can pair each column with its name; an
  // absent heading gets nullopt.
  std::vector<std::optional<std::uint32_t>> columns;
  columns.reserve(names.size());
  for (const std::string& name : names) {
    columns.push_back(headings.find(name));
    // Without a HEADING row there is no line to report against; judge_group in the structure rules
    // reports the missing row instead.
    if (!columns.back() && g.heading_line) {
      push_finding(map, key, *g.heading_line, g.code,
                   std::string(word) + " field " + name + " is not present.", heading_location(name),
                   Severity::Error);
    }
  }
  return columns;
}

void check_keys(const ParsedGroup& g, const NameIndex& headings, const std::vector<std::string>& keys,
                FindingsMap& map) {
  if (keys.empty()) return;
  // The returned columns are discarded, since only the not-present findings are wanted here;
  // DuplicateKeys is given the heading index itself.
  columns_reporting_missing(g, headings, keys, kRule10a, "KEY", map);
  const DuplicateKeys duplicates(g, keys, headings);
  if (!duplicates.any()) return;
  std::vector<std::string_view> cells;
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    // Each row of a repeated combination is reported, not only the later ones: three rows sharing
    // one key give three findings.
    if (duplicates.count_of_row(r) < 2) continue;
    cells.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) cells.push_back(duplicates.cell(r, i));
    push_finding(map, kRule10a, g.rows[r].line, g.code, "Duplicate KEY field combination: " + join_cells(cells),
                 row_location(r), Severity::Error);
  }
}

// The row as "DATA|cell|...", one entry per heading, each empty REQUIRED
// cell shown as ??HEADING??; a heading named for the first time (`named`
// false) in full.
std::string row_picture(const ParsedGroup& g, const ParsedRow& row, const std::vector<bool>& empty_column,
                        std::vector<bool>& named) {
  std::string out = "DATA";
  for (std::uint32_t c = 0; c < g.headings.size(); ++c) {
    out.push_back('|');
    if (empty_column[c]) {
      // `named` lives across all rows of the group, so a heading is given in full only in its
      // first finding and in repeated_text's other form after that.
      out += "??" + repeated_text(g.headings[c], !named[c]) + "??";
      named[c] = true;
    } else {
      // Columns that are not REQUIRED, or are filled, show their text; a cell past the row's end
      // shows as nothing.
      out += cell_text(g, row, c).value_or(std::string_view());
    }
  }
  return out;
}

void check_required(const ParsedGroup& g, const NameIndex& headings, const DictView& view, FindingsMap& map) {
  const std::vector<std::string> required = headings_with_status(view, g.code, "REQUIRED");
  if (required.empty()) return;
  std::vector<std::uint32_t> present;
  // Missing REQUIRED headings are reported once here; only the columns present go on to the
  // row-by-row check.
  for (const auto& column : columns_reporting_missing(g, headings, required, kRule10b, "REQUIRED", map)) {
    if (column) present.push_back(*column);
  }
  if (present.empty()) return;

  auto is_empty = [&](const ParsedRow& row, std::uint32_t c) {
    const std::optional<std::string_view> cell = cell_text(g, row, c);
    // A cell counts as empty when the row is too short to have it or its text is blank.
    return !cell || is_blank(*cell);
  };
  std::vector<bool> empty_column, named(g.headings.size(), false);
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    const ParsedRow& row = g.rows[r];
    // A fully filled row gives no finding; any other row gets one finding listing every empty
    // REQUIRED cell.
    if (std::none_of(present.begin(), present.end(), [&](std::uint32_t c) { return is_empty(row, c); })) continue;
    empty_column.assign(g.headings.size(), false);
    for (std::uint32_t c : present) empty_column[c] = is_empty(row, c);
    push_finding(map, kRule10b, row.line, g.code, "Empty REQUIRED fields: " + row_picture(g, row, empty_column, named),
                 row_location(r), Severity::Error);
  }
}

}  // namespace

const NameIndex& HeadingColumns::of(const ParsedGroup& group) {
  auto it = indexes_.find(&group);
  // Built once per group and keyed by its address, so the group must outlive this cache.
  if (it == indexes_.end()) it = indexes_.emplace(&group, NameIndex(group.headings)).first;
  return it->second;
}

const std::vector<std::string>& KeyHeadings::of(std::string_view code) {
  auto it = lists_.find(code);
  if (it == lists_.end()) {
    it = lists_.emplace(std::string(code), headings_with_status(view_, code, "KEY")).first;
    // work_steps grows by the list's size only on a code's first lookup; later lookups reuse the
    // stored list.
    work_steps += it->second.size();
  }
  return it->second;
}

Location row_location(std::size_t row_index) {
  Location loc;
  loc.target = LocationTarget::Cell;
  // Data rows are counted from 1: row index 0 is DATA row 1.
  loc.data_row = static_cast<std::uint32_t>(row_index + 1);
  return loc;
}

std::string join_cells(std::span<const std::string_view> cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cells {"BH1", "2"} give "BH1|2"; no cells give an empty string.
    if (i > 0) out.push_back('|');
    out += cells[i];
  }
  return out;
}

void check_relational(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map) {
  const FileDictOverlay overlay = file_dict_overlay(doc);
  // The document's own DICT group is layered over the caller's view, so its definitions count for
  // the KEY, REQUIRED and parent lookups.
  const DictView with_dict = view.with_document(overlay);
  RelationalState state(with_dict);
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    const NameIndex& headings = state.columns.of(*g);
    check_keys(*g, headings, state.keys.of(code), map);
    check_required(*g, headings, with_dict, map);
    check_parent_links(doc, *g, with_dict, options, state, map);
  }
  // Record links run once after every group, since a link may name any group; they read the
  // document's TRAN group rather than the dictionary view.
  check_record_links(doc, map);
}

}  // namespace borelith::detail
