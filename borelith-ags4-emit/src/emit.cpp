// The shape every emit entry shares, and the entry the merge calls.
#include <borelith/parse/text.h>

#include "emit_state_internal.h"

namespace borelith {
namespace {

// The caller's entry k when given and not blank.
const std::string* given(const std::vector<std::string>* list, std::size_t k) {
  if (list == nullptr || k >= list->size() || is_blank((*list)[k])) return nullptr;
  return &(*list)[k];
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
  if (source.size_hint > 0) state.builder.text.reserve(source.size_hint + source.size_hint / 32 + 4096);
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
    if (source.stream && !held_whole(state, source.code(i))) {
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
                                const std::vector<std::string>* units, const std::vector<std::string>* types,
                                const DictView& view) {
  UnitsAndTypes out;
  out.units.reserve(headings.size());
  out.types.reserve(headings.size());
  for (std::size_t k = 0; k < headings.size(); ++k) {
    const std::string* unit = given(units, k);
    const std::string* type = given(types, k);
    std::optional<HeadingDef> def;
    if (unit == nullptr || type == nullptr) def = heading_def(view, code, headings[k]);
    out.units.push_back(unit ? *unit : def ? std::string(def->unit) : std::string());
    out.types.push_back(type ? *type : def ? std::string(def->type) : std::string("X"));
  }
  return out;
}

GroupMatrix render_merged_group(const MergedGroup& group, const DictView& view) {
  GroupMatrix out;
  out.code = group.code;
  out.headings = group.headings;
  UnitsAndTypes resolved = resolve_unit_type(group.code, group.headings, group.units ? &*group.units : nullptr,
                                             group.types ? &*group.types : nullptr, view);
  out.units = std::move(resolved.units);
  out.types = std::move(resolved.types);
  out.rows.reserve(group.rows.size());
  for (const auto& row : group.rows) {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (const auto* text = std::get_if<std::string>(&row[k])) {
        cells.push_back(*text);
      } else {
        cells.push_back(render_value(row[k], k < out.types.size() ? std::string_view(out.types[k]) : "X"));
      }
    }
    out.rows.push_back(std::move(cells));
  }
  return out;
}

Expected<EmitOutcome, EmitError> emit_merged(std::span<const MergedGroup> groups, const EmitOptions& options) {
  const DictView view = emit_view(options);
  EmitState state(options, view);
  std::size_t size_hint = 0;
  for (const MergedGroup& g : groups) {
    size_hint += group_size_hint(g.code, g.headings);
    for (const auto& row : g.rows) {
      std::size_t text_bytes = 0;
      for (const AgsValue& cell : row) {
        // A rendered number or flag rarely needs more.
        const auto* text = std::get_if<std::string>(&cell);
        text_bytes += text ? text->size() : 24;
      }
      size_hint += row_size_hint(row.size(), text_bytes);
    }
  }
  const GroupSource source{
      groups.size(),
      [&](std::size_t i) -> std::string_view { return groups[i].code; },
      [&](std::size_t i, bool) { return render_merged_group(groups[i], view); },
      size_hint,
  };
  if (auto fed = feed_groups(state, source); !fed) return unexpected(std::move(fed).error());
  return assemble_document(std::move(state));
}

}  // namespace borelith
