// The TRAN group from the caller's stamp and the UNIT, TYPE and ABBR groups
// built from what the written groups use.
#include <borelith/parse/text.h>
#include <borelith/reference/recode.h>

#include "emit_state_internal.h"

#include <algorithm>

namespace borelith {
namespace {

// Cells that are blank after trimming, or that read "UNIT" or "TYPE", are not collected.
void collect_units_and_types(MetadataCollector& collector, const GroupMatrix& header) {
  for (const std::string& unit : header.units) {
    const std::string_view trimmed = trim_white_space(unit);
    if (!trimmed.empty() && trimmed != "UNIT") collector.units.emplace(trimmed);
  }
  for (const std::string& type : header.types) {
    const std::string_view trimmed = trim_white_space(type);
    if (!trimmed.empty() && trimmed != "TYPE") collector.types.emplace(trimmed);
  }
}

// Builds one row from the caller's stamp, with "|" in TRAN_DLIM and "+" in TRAN_RCON. TRAN_DESC
// and TRAN_REM are added only when the stamp has them.
GroupMatrix tran_group(const TranStamp& stamp, DictVersion edition) {
  GroupMatrix g;
  g.code = "TRAN";
  std::vector<std::string> row;
  auto column = [&](std::string heading, std::string unit, std::string type, std::string cell) {
    g.headings.push_back(std::move(heading));
    g.units.push_back(std::move(unit));
    g.types.push_back(std::move(type));
    row.push_back(std::move(cell));
  };
  column("TRAN_ISNO", "", "X", stamp.issue);
  column("TRAN_DATE", "yyyy-mm-dd", "DT", stamp.date);
  column("TRAN_PROD", "", "X", stamp.producer);
  column("TRAN_STAT", "", "X", stamp.status);
  column("TRAN_AGS", "", "X", std::string(edition.text()));
  column("TRAN_RECV", "", "X", stamp.recipient);
  column("TRAN_DLIM", "", "X", "|");
  column("TRAN_RCON", "", "X", "+");
  if (stamp.description) column("TRAN_DESC", "", "X", *stamp.description);
  if (stamp.remarks) column("TRAN_REM", "", "X", *stamp.remarks);
  g.rows.push_back(std::move(row));
  return g;
}

std::optional<GroupMatrix> abbr_group(const MetadataCollector& collector, const DictView& view) {
  // PA cells are split by the concatenator read from a TRAN row, or by "+" when none was found.
  // The set drops duplicate heading and code pairs, so a cell "SAND+CLAY" yields two rows.
  const std::string_view separator = collector.concatenator ? std::string_view(*collector.concatenator) : "+";
  std::set<CodeHeading> codes;
  for (const auto& [heading, cell] : collector.abbreviations) {
    for (std::string_view piece : split_by(cell, separator)) {
      piece = trim_white_space(piece);
      if (!piece.empty()) codes.emplace(heading, piece);
    }
  }
  if (codes.empty()) return std::nullopt;
  GroupMatrix g;
  g.code = "ABBR";
  g.headings = {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"};
  g.units = {"", "", ""};
  g.types = {"X", "X", "X"};
  for (const auto& [heading, code] : codes) {
    const std::optional<std::string_view> description = abbreviation_def(view, heading, code);
    // A code that the dictionary does not define gets the code itself as its description.
    g.rows.push_back({heading, code, std::string(description ? *description : std::string_view(code))});
  }
  return g;
}

Expected<void, EmitError> write_ordered(EmitState& state, GroupMatrix group) {
  // Columns are put into the dictionary's heading order before the group is written.
  return write_group(state, order_group_columns(std::move(group), state.view));
}

}  // namespace

void collect_header(MetadataCollector& collector, const GroupMatrix& header) {
  collector.codes.insert(header.code);
  collect_units_and_types(collector, header);
}

// Units named in PU columns, abbreviations in PA columns, and the first
// TRAN row's concatenator.
void collect_row(MetadataCollector& collector, const GroupMatrix& header, std::size_t r,
                 std::span<const std::string_view> cells) {
  // Stops at the shortest of headings, types and cells, so a short row or type list is never read
  // past its end.
  const std::size_t columns = std::min({header.headings.size(), header.types.size(), cells.size()});
  for (std::size_t k = 0; k < columns; ++k) {
    const std::string_view type = trim_white_space(header.types[k]);
    if (type == "PU") {
      const std::string_view unit = trim_white_space(cells[k]);
      if (!unit.empty()) collector.units.emplace(unit);
    } else if (type == "PA" && !cells[k].empty()) {
      collector.abbreviations.emplace(header.headings[k], cells[k]);
    }
  }
  // Only row 0 of a TRAN group feeds the concatenator, and the first non-blank TRAN_RCON found is
  // kept, even when later TRAN groups appear.
  if (r == 0 && !collector.concatenator && header.code == "TRAN") {
    if (const std::optional<std::size_t> k = heading_index(header.headings, "TRAN_RCON")) {
      if (*k < cells.size() && !is_blank(cells[*k])) collector.concatenator = std::string(trim_white_space(cells[*k]));
    }
  }
}

GroupMatrix metadata_group(std::string code, std::string first, std::string second,
                           const std::set<std::string, std::less<>>& members) {
  GroupMatrix g;
  g.code = std::move(code);
  g.headings = {std::move(first), std::move(second)};
  g.units = {"", ""};
  g.types = {"X", "X"};
  g.rows.reserve(members.size());
  // Each member fills both columns, so a unit "m" becomes the row m, m.
  for (const std::string& member : members) g.rows.push_back({member, member});
  return g;
}

// Writes TRAN, then UNIT, TYPE and ABBR, returning the error of the first failed write. UNIT, TYPE
// and ABBR are each skipped when a group of that code was already collected. TRAN's own units and
// types are collected first, so its "yyyy-mm-dd" and "DT" reach UNIT and TYPE. Without a
// collector, only TRAN is written.
Expected<void, EmitError> write_metadata_groups(EmitState& state) {
  MetadataCollector* collector = state.metadata ? &*state.metadata : nullptr;
  if (state.options.tran && !state.tran_written) {
    GroupMatrix tran = tran_group(*state.options.tran, state.options.edition);
    if (collector) collect_units_and_types(*collector, tran);
    if (auto r = write_ordered(state, std::move(tran)); !r) return r;
  }
  if (!collector) return {};
  // UNIT is written only when some unit was collected, whereas TYPE below is written even without
  // one.
  if (!collector->codes.contains("UNIT") && !collector->units.empty()) {
    if (auto r = write_ordered(state, metadata_group("UNIT", "UNIT_UNIT", "UNIT_DESC", collector->units)); !r) {
      return r;
    }
  }
  if (!collector->codes.contains("TYPE")) {
    // The groups written here declare type X, so X is listed even when no collected group used it.
    collector->types.insert("X");
    if (auto r = write_ordered(state, metadata_group("TYPE", "TYPE_TYPE", "TYPE_DESC", collector->types)); !r) {
      return r;
    }
  }
  if (!collector->codes.contains("ABBR")) {
    if (std::optional<GroupMatrix> abbr = abbr_group(*collector, state.view)) {
      if (auto r = write_ordered(state, std::move(*abbr)); !r) return r;
    }
  }
  return {};
}

}  // namespace borelith
