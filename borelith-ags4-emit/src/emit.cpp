// The shape every emit entry shares, and the entry the merge calls.
#include <borelith/parse/text.h>
#include <borelith/platform/huge_pages.h>

#include "emit_state_internal.h"

#include <numeric>

namespace borelith {
namespace {

// The caller's entry k when given (and, unless `blank_counts`, not blank).
const std::string* given(const CallerTexts* list, std::size_t k, bool blank_counts) {
  if (list == nullptr || k >= list->size() || !(*list)[k]) return nullptr;
  const std::string& text = *(*list)[k];
  return blank_counts || !is_blank(text) ? &text : nullptr;
}

// A list whose blank entries count as not given.
std::optional<CallerTexts> blank_as_absent(const std::optional<std::vector<std::string>>& list) {
  if (!list) return std::nullopt;
  CallerTexts out;
  out.reserve(list->size());
  for (const std::string& text : *list) out.push_back(is_blank(text) ? std::nullopt : std::optional(text));
  return out;
}

}  // namespace

EmitState::EmitState(const EmitOptions& opts, const DictView& v) : options(opts), view(v) {
  if (options.row_order == RowOrder::Key) captured_dict_rows.emplace();
  if (options.dict_rows == DictRows::Prune) prune.emplace();
  if (options.synthesise_metadata) metadata.emplace();
}

std::size_t group_size_hint(std::string_view code, std::span<const std::string> headings) {
  std::size_t bytes = 64 + code.size();
  for (const std::string& h : headings) bytes += 3 * (h.size() + 4);
  return bytes;
}

Expected<void, EmitError> feed_groups(EmitState& state, const GroupSource& source) {
  if (source.size_hint > 0) {
    state.builder.text.reserve(source.size_hint + source.size_hint / 32 + 4096);
    // The hint is near enough to what is written: the pages it covers are
    // filled whole.
    prefer_huge_pages(state.builder.text.data(), source.size_hint);
  }
  if (state.records_document && source.records_hint > 0) state.builder.reserve_records(source.records_hint);
  if (state.captured_dict_rows) {
    for (std::size_t i = 0; i < source.count; ++i) {
      if (source.code(i) != "DICT") continue;
      auto dict = source.convert(i, true);
      if (!dict) return unexpected(std::move(dict).error());
      read_dict_rows(*state.captured_dict_rows, dict->headings, dict->rows);
      state.dict_captured = true;
    }
  }
  for (std::size_t i = 0; i < source.count; ++i) {
    if (source.stream && !held_whole(state, source.code(i), source.stream_sorts)) {
      if (auto r = source.stream(state, i); !r) return r;
      continue;
    }
    auto group = source.convert(i, false);
    if (!group) return unexpected(std::move(group).error());
    if (auto r = apply_row_order(state, std::move(*group)); !r) return r;
  }
  return {};
}

UnitsAndTypes resolve_unit_type(std::string_view code, std::span<const std::string> headings,
                                const CallerTexts* units, const CallerTexts* types, const DictView& view) {
  UnitsAndTypes out;
  out.units.reserve(headings.size());
  out.types.reserve(headings.size());
  for (std::size_t k = 0; k < headings.size(); ++k) {
    const std::string* unit = given(units, k, true);
    const std::string* type = given(types, k, false);
    std::optional<HeadingDef> def;
    if (unit == nullptr || type == nullptr) def = heading_def(view, code, headings[k]);
    out.units.push_back(unit ? *unit : def ? std::string(def->unit) : std::string());
    out.types.push_back(type ? *type : def ? std::string(def->type) : std::string("X"));
  }
  return out;
}

namespace {

// The group's code and headings, and its units and TYPEs by
// resolve_unit_type; no rows.
GroupMatrix merged_header(const MergedGroup& group, const DictView& view) {
  GroupMatrix out;
  out.code = group.code;
  out.headings = group.headings;
  const auto types = blank_as_absent(group.types);
  UnitsAndTypes resolved = resolve_unit_type(group.code, group.headings, group.units ? &*group.units : nullptr,
                                             types ? &*types : nullptr, view);
  out.units = std::move(resolved.units);
  out.types = std::move(resolved.types);
  return out;
}

// Writes a merged group as its rows come, each cell read in place from the
// merged rows: a group of millions of cells is never held as a matrix of
// strings. The columns take the dictionary's order when every row is as
// wide as the headings, as order_group_columns would give them, and the
// rows then go in KEY order when asked for, as apply_row_order would put
// them. Rows written in their own order give back each block of rows once
// it is written.
Expected<void, EmitError> stream_merged(EmitState& state, MergedGroup& group) {
  GroupMatrix header = merged_header(group, state.view);
  MergedRows& rows = group.rows;
  std::vector<std::size_t> order(header.headings.size());
  std::iota(order.begin(), order.end(), 0);
  bool even = true;
  for (std::size_t r = 0; r < rows.size() && even; ++r) even = rows.row_size(r) == order.size();
  if (even) order = column_order(header.code, header.headings, state.view);
  order_header(header, order);
  const bool reordered = !is_identity(order);
  std::optional<std::vector<std::size_t>> sorted;
  if (state.captured_dict_rows && even) sorted = merged_key_order(state, header, rows, order);
  const RowSource source{rows.size(), [&](std::size_t r, std::vector<std::string_view>& fields) {
                           if (sorted) {
                             // Rows out of their order: where the cells of
                             // the rows a little ahead lie is fetched ahead.
                             constexpr std::size_t kIndex = 16, kCells = 8;
                             if (r + kIndex < sorted->size()) rows.prefetch_index((*sorted)[r + kIndex]);
                             if (r + kCells < sorted->size()) rows.prefetch_cells((*sorted)[r + kCells]);
                             r = (*sorted)[r];
                           } else if (r % MergedRows::kRowsPerBlock == 0) {
                             rows.release_before(r);
                           }
                           const std::size_t width = rows.row_size(r);
                           fields.resize(1);
                           for (std::size_t k = 0; k < width; ++k) {
                             fields.push_back(rows.cell(r, reordered ? order[k] : k).value_or(std::string_view()));
                           }
                           return Expected<void, EmitError>{};
                         }};
  note_written_group(state, header);
  auto written = add_group(state, header, source);
  group = MergedGroup{};
  return written;
}

}  // namespace

GroupMatrix render_merged_group(const MergedGroup& group, const DictView& view) {
  GroupMatrix out = merged_header(group, view);
  out.rows.reserve(group.rows.size());
  for (std::size_t r = 0; r < group.rows.size(); ++r) {
    std::vector<std::string> cells;
    cells.reserve(group.rows.row_size(r));
    for (const auto& cell : group.rows.row(r)) cells.emplace_back(cell.value_or(std::string_view()));
    out.rows.push_back(std::move(cells));
  }
  return out;
}

Expected<EmitOutcome, EmitError> emit_merged(std::vector<MergedGroup> groups, const EmitOptions& options) {
  const DictView view = emit_view(options);
  EmitState state(options, view);
  // The output and its table of records are reserved once: a doubling
  // buffer would copy them and, near the end, hold them twice.
  std::size_t size_hint = 0, records = 0;
  for (const MergedGroup& g : groups) {
    // row_size_hint summed over the rows, each quote counted twice.
    size_hint += group_size_hint(g.code, g.headings) + 8 * g.rows.size() + 3 * g.rows.cell_count() +
                 g.rows.text_size() + g.rows.quote_count();
    records += g.rows.size() + 5;
  }
  // A DICT group kept for pruning goes through its matrix; every other one
  // is streamed, its rows put in KEY order where they lie when asked for.
  const GroupSource source{
      groups.size(),
      [&](std::size_t i) -> std::string_view { return groups[i].code; },
      [&](std::size_t i, bool keep) -> Expected<GroupMatrix, EmitError> {
        GroupMatrix matrix = render_merged_group(groups[i], view);
        if (!keep) groups[i] = MergedGroup{};
        return matrix;
      },
      size_hint,
      records,
      [&](EmitState& s, std::size_t i) { return stream_merged(s, groups[i]); },
      true,
  };
  if (auto fed = feed_groups(state, source); !fed) return unexpected(std::move(fed).error());
  return assemble_document(std::move(state));
}

}  // namespace borelith
