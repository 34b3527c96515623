// Group intake: column order, the caller's DICT rows, rows in KEY order and
// the bookkeeping of DICT pruning.
#include <borelith/parse/text.h>
#include <borelith/reference/group_registry.h>
#include <borelith/reference/recode.h>

#include "emit_state_internal.h"

#include <algorithm>
#include <numeric>

namespace borelith {
namespace {

// These are in UserDictRow's slot order. read_dict_rows finds each one by name, so a caller's DICT
// may list them in any column order. A heading that is absent leaves its slot empty.
constexpr std::string_view kDictHeadings[8] = {"DICT_TYPE", "DICT_GRP",  "DICT_HDNG", "DICT_STAT",
                                               "DICT_DTYP", "DICT_UNIT", "DICT_PGRP", "DICT_DESC"};

// Groups whose rows key_order always leaves in their input order, whatever their KEY headings.
bool never_sorted(std::string_view code) {
  return code == "TRAN" || code == "TYPE" || code == "UNIT" || code == "ABBR" || code == "DICT";
}

std::vector<std::string> registry_key_headings(const GroupDescriptor& group) {
  std::vector<std::string> out;
  for (std::string_view name : group_key_headings(group)) out.emplace_back(name);
  return out;
}

// The caller's DICT rows as an overlay. The rows only grow, so one overlay
// serves every group until more arrive.
const FileDictOverlay& captured_overlay(EmitState& state) {
  const std::vector<UserDictRow>& captured = *state.captured_dict_rows;
  // A matching row count is taken to mean the same rows. Because the captured rows only grow, a
  // new count is the only sign that the overlay is stale.
  if (!state.key_overlay || state.key_overlay_rows != captured.size()) {
    state.key_overlay.emplace();
    for (const UserDictRow& row : captured) {
      overlay_insert_row(*state.key_overlay,
                         DictRowCells{row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]});
    }
    state.key_overlay_rows = captured.size();
  }
  return *state.key_overlay;
}

// The KEY headings of a group: the registry's, or for a group it does not
// know, the parent's (one level) and its own from the caller's DICT rows.
std::vector<std::string> key_headings_of(EmitState& state, std::string_view code) {
  // The registry wins, so the caller's DICT rows are consulted only for codes the registry does
  // not know.
  if (const GroupDescriptor* group = registry_group(code)) return registry_key_headings(*group);
  if (state.captured_dict_rows->empty()) return {};
  const FileDictOverlay& overlay = captured_overlay(state);
  std::vector<std::string> names;
  const std::optional<std::string_view> parent = overlay_parent(overlay, code);
  // A parent that is empty, "-" or the code itself is ignored. resolve_key_headings does not
  // follow the parent's own parent.
  if (parent && !parent->empty() && *parent != "-" && *parent != code) {
    names = resolve_key_headings(overlay, *parent);
  }
  // The parent's keys come first and then the group's own, without duplicates. For example, a
  // parent with A,B and own keys B,C give A,B,C.
  for (std::string& own : resolve_key_headings(overlay, code)) {
    if (std::find(names.begin(), names.end(), own) == names.end()) names.push_back(std::move(own));
  }
  return names;
}

bool contains_key_word(std::string_view status) {
  // The test uses an ASCII-only case fold and matches anywhere in the status, so "key" and "KEY+"
  // both count.
  for (std::size_t i = 0; i + 3 <= status.size(); ++i) {
    auto upper = [&](std::size_t k) {
      const char c = status[i + k];
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(0) == 'K' && upper(1) == 'E' && upper(2) == 'Y') return true;
  }
  return false;
}

void sort_rows(EmitState& state, GroupMatrix& group) {
  const auto order = key_order(state, group, group.rows.size(),
                               KeyCells{[&](std::size_t r, std::size_t column) {
                                 return std::string_view(group.rows[r][column]);
                               }});
  // No order means the rows stay as they are. Otherwise each row is moved once into its sorted
  // place.
  if (!order) return;
  std::vector<std::vector<std::string>> sorted;
  sorted.reserve(group.rows.size());
  for (std::size_t from : *order) sorted.push_back(std::move(group.rows[from]));
  group.rows = std::move(sorted);
}

}  // namespace

std::optional<std::vector<std::size_t>> key_order(EmitState& state, const GroupMatrix& header, std::size_t count,
                                                  const KeyCells& cells) {
  // Fewer than two rows cannot be out of order.
  if (count < 2 || never_sorted(header.code)) return std::nullopt;
  std::vector<std::size_t> columns;
  std::vector<bool> numeric;
  for (const std::string& name : key_headings_of(state, header.code)) {
    const std::optional<std::size_t> column = heading_index(header.headings, name);
    // KEY headings that are not among the group's columns are skipped. The rest keep their order
    // in the key.
    if (!column) continue;
    columns.push_back(*column);
    // A key column with no TYPE entry is compared as text.
    numeric.push_back(*column < header.types.size() && is_numeric_key_type(header.types[*column]));
  }
  if (columns.empty()) return std::nullopt;
  const KeyCells by_key{[&](std::size_t r, std::size_t k) { return cells.cell(r, columns[k]); }, cells.prefetch};
  std::vector<std::size_t> order = key_permutation(count, numeric, by_key);
  // The identity permutation is reported as none, so callers can leave the rows where they are.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) return order;
  }
  return std::nullopt;
}

std::size_t read_dict_rows(std::vector<UserDictRow>& captured, std::span<const std::string> headings,
                           std::span<const std::vector<std::string>> rows) {
  std::optional<std::size_t> columns[8];
  for (std::size_t k = 0; k < 8; ++k) columns[k] = heading_index(headings, kDictHeadings[k]);
  for (const auto& row : rows) {
    UserDictRow out;
    for (std::size_t k = 0; k < 8; ++k) {
      // A missing heading or a row too short for its column leaves that slot empty. Cells that are
      // present are stored trimmed.
      if (columns[k] && *columns[k] < row.size()) out[k] = std::string(trim_white_space(row[*columns[k]]));
    }
    captured.push_back(std::move(out));
  }
  return captured.size();
}

std::vector<std::string> resolve_key_headings(const FileDictOverlay& overlay, std::string_view code) {
  if (const GroupDescriptor* group = registry_group(code)) return registry_key_headings(*group);
  std::vector<std::string> out;
  for (const HeadingRow& row : overlay_group_headings(overlay, code)) {
    if (contains_key_word(row.status)) out.push_back(row.heading);
  }
  return out;
}

std::optional<std::vector<std::size_t>> merged_key_order(EmitState& state, const GroupMatrix& header,
                                                         const MergedRows& rows, std::span<const std::size_t> columns) {
  return key_order(state, header, rows.size(),
                   KeyCells{[&](std::size_t r, std::size_t column) {
                              // A cell the merged rows do not hold reads as empty text.
                              return rows.cell(r, columns[column]).value_or(std::string_view());
                            },
                            [&](std::size_t r, bool near) { near ? rows.prefetch_cells(r) : rows.prefetch_index(r); }});
}

bool held_whole(const EmitState& state, std::string_view code, bool sorts_in_place) {
  // The rows must be held whole when they are sorted in memory (captured DICT rows, with the
  // caller unable to sort in place) or when DICT is held back for pruning.
  return (state.captured_dict_rows && !sorts_in_place) || (state.prune && code == "DICT");
}

void note_written_group(EmitState& state, const GroupMatrix& group) {
  if (!state.prune) return;
  state.prune->present_codes.insert(group.code);
  for (const std::string& heading : group.headings) state.prune->present_headings.emplace(group.code, heading);
}

Expected<void, EmitError> apply_row_order(EmitState& state, GroupMatrix group) {
  group = order_group_columns(std::move(group), state.view);
  if (state.captured_dict_rows) {
    // The rows are captured only while dict_captured is unset. They are read before sorting, in
    // input order.
    if (group.code == "DICT" && !state.dict_captured) {
      read_dict_rows(*state.captured_dict_rows, group.headings, group.rows);
    }
    // Only rectangular groups are sorted, because the sort reads every key cell by column index.
    const bool rectangular = std::all_of(group.rows.begin(), group.rows.end(),
                                         [&](const auto& row) { return row.size() == group.headings.size(); });
    if (rectangular) sort_rows(state, group);
  }
  // Under pruning a DICT group is withheld whole. It is neither noted as written nor passed to
  // add_group here.
  if (state.prune && group.code == "DICT") {
    state.prune->withheld.push_back(std::move(group));
    return {};
  }
  // The group is noted before add_group, so pruning sees every code and heading that goes to the
  // writer.
  note_written_group(state, group);
  return add_group(state, group, consumed_matrix_rows(group));
}

}  // namespace borelith
