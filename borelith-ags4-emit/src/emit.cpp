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
      const GroupMatrix dict = source.convert(i, true);
      read_dict_rows(*state.captured_dict_rows, dict.headings, dict.rows);
      state.dict_captured = true;
    }
  }
  for (std::size_t i = 0; i < source.count; ++i) {
    if (auto r = apply_row_order(state, source.convert(i, false)); !r) return r;
    if (source.rest) {
      if (auto r = source.rest(i); !r) return r;
    }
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

namespace {

// Rows of a merged group rendered and written at a time when the group goes
// out in input order: a group of millions of cells is never held as a
// matrix of strings all at once, and each written block of the merged rows
// is given back at once.
constexpr std::size_t kRowsPerPiece = MergedRows::kRowsPerBlock;

// Rows [first, last) of the group as text, under its resolved units and
// TYPEs.
GroupMatrix render_rows(const MergedGroup& group, const UnitsAndTypes& resolved, std::size_t first,
                        std::size_t last) {
  GroupMatrix out;
  out.code = group.code;
  out.headings = group.headings;
  out.units = resolved.units;
  out.types = resolved.types;
  out.rows.reserve(last - first);
  for (std::size_t r = first; r < last; ++r) {
    std::vector<std::string> cells;
    cells.reserve(group.rows.row_size(r));
    for (const auto& cell : group.rows.row(r)) cells.emplace_back(cell.value_or(std::string_view()));
    out.rows.push_back(std::move(cells));
  }
  return out;
}

UnitsAndTypes resolved_units_and_types(const MergedGroup& group, const DictView& view) {
  return resolve_unit_type(group.code, group.headings, group.units ? &*group.units : nullptr,
                           group.types ? &*group.types : nullptr, view);
}

}  // namespace

GroupMatrix render_merged_group(const MergedGroup& group, const DictView& view) {
  return render_rows(group, resolved_units_and_types(group, view), 0, group.rows.size());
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
  state.builder.reserve_records(records);
  // In pieces: a group that goes out as it stands (rows in input order, not
  // a DICT group, every row as wide as the headings, so that each piece
  // takes the same column order), once it is large.
  const auto in_pieces = [&](std::size_t i) {
    const MergedGroup& g = groups[i];
    if (state.captured_dict_rows || g.code == "DICT" || g.rows.size() <= kRowsPerPiece) return false;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
      if (g.rows.row_size(r) != g.headings.size()) return false;
    }
    return true;
  };
  std::vector<bool> pieces(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) pieces[i] = in_pieces(i);
  const GroupSource source{
      groups.size(),
      [&](std::size_t i) -> std::string_view { return groups[i].code; },
      [&](std::size_t i, bool keep) {
        if (pieces[i] && !keep) {
          return render_rows(groups[i], resolved_units_and_types(groups[i], view), 0, kRowsPerPiece);
        }
        GroupMatrix matrix = render_merged_group(groups[i], view);
        if (!keep) groups[i] = MergedGroup{};
        return matrix;
      },
      size_hint,
      [&](std::size_t i) -> Expected<void, EmitError> {
        if (!pieces[i]) return {};
        MergedGroup& g = groups[i];
        const UnitsAndTypes resolved = resolved_units_and_types(g, view);
        state.builder.reserve_data(g.rows.size(), g.rows.cell_count());
        for (std::size_t first = kRowsPerPiece; first < g.rows.size(); first += kRowsPerPiece) {
          g.rows.release_before(first);
          const std::size_t last = std::min(first + kRowsPerPiece, g.rows.size());
          GroupMatrix piece = order_group_columns(render_rows(g, resolved, first, last), view);
          if (state.metadata) collect_group(*state.metadata, piece);
          if (auto written = write_rows(state, piece); !written) return written;
        }
        groups[i] = MergedGroup{};
        return {};
      },
  };
  if (auto fed = feed_groups(state, source); !fed) return unexpected(std::move(fed).error());
  return assemble_document(std::move(state));
}

}  // namespace borelith
