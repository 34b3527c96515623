// The end of every emit: the withheld DICT groups pruned and written, the
// metadata groups, and the document built from everything written.
#include <borelith/parse/text.h>
#include <borelith/platform/ascii_text.h>
#include <borelith/reference/recode.h>
#include <borelith/validator/engine_error.h>

#include "emit_state_internal.h"

#include <algorithm>

namespace borelith {
namespace {

// The trimmed cell of a row at an optional column; none when the column is
// missing or the row does not reach it.
std::optional<std::string_view> cell_at(const std::vector<std::string>& row, std::optional<std::size_t> column) {
  if (!column || *column >= row.size()) return std::nullopt;
  return trim_white_space(row[*column]);
}

// The text of a heading before its first underscore (the whole heading when
// it has none).
std::string_view heading_prefix(std::string_view heading) { return heading.substr(0, heading.find('_')); }

// A withheld DICT group with the rows that define nothing the output needs
// removed; none when nothing of it is to be written.
std::optional<GroupMatrix> prune_dict_group(GroupMatrix group, const PruneStash& stash, const DictView& view) {
  const std::optional<std::size_t> grp_col = heading_index(group.headings, "DICT_GRP");
  if (!grp_col) return group;
  const std::optional<std::size_t> type_col = heading_index(group.headings, "DICT_TYPE");
  const std::optional<std::size_t> hdng_col = heading_index(group.headings, "DICT_HDNG");

  std::set<std::string_view> present_heading_names;
  for (const auto& [code, heading] : stash.present_headings) present_heading_names.insert(heading);
  auto heading_present = [&](std::string_view g, std::string_view h) {
    return stash.present_headings.count(CodeHeading(std::string(g), std::string(h))) > 0;
  };

  std::vector<bool> keep(group.rows.size(), true);
  bool any_kept = false;
  for (std::size_t r = 0; r < group.rows.size(); ++r) {
    const auto& row = group.rows[r];
    const std::optional<std::string_view> g = cell_at(row, grp_col);
    if (g && !g->empty()) {
      const std::optional<std::string_view> type = cell_at(row, type_col);
      const std::optional<std::string_view> h = cell_at(row, hdng_col);
      if (type && equals_ascii_nocase(*type, "group")) {
        keep[r] = !group_def(view, *g) &&
                  (stash.present_codes.count(*g) > 0 ||
                   std::any_of(present_heading_names.begin(), present_heading_names.end(),
                               [&](std::string_view name) { return heading_prefix(name) == *g; }));
      } else if (h && !h->empty()) {
        keep[r] = !heading_def(view, *g, *h) &&
                  (heading_present(*g, *h) || (present_heading_names.count(*h) > 0 && heading_prefix(*h) == *g));
      }
    }
    any_kept = any_kept || keep[r];
  }

  if (any_kept) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t r = 0; r < group.rows.size(); ++r) {
      if (keep[r]) rows.push_back(std::move(group.rows[r]));
    }
    group.rows = std::move(rows);
    return group;
  }
  // Nothing of it defines what the output uses: written whole only while
  // the output carries a heading the dictionary does not define.
  for (const auto& [code, heading] : stash.present_headings) {
    if (code != "DICT" && !heading_def(view, code, heading)) return group;
  }
  return std::nullopt;
}

}  // namespace

Expected<void, EmitError> add_group(EmitState& state, const GroupMatrix& group) {
  return add_group(state, group, matrix_rows(group));
}

Expected<void, EmitError> add_group(EmitState& state, const GroupMatrix& header, const RowSource& rows) {
  if (header.code == "TRAN") state.tran_written = true;
  if (!state.metadata) return write_group(state, header, rows);
  MetadataCollector& collector = *state.metadata;
  collect_header(collector, header);
  // Each row is collected as it goes to the writer.
  const RowSource collected{rows.count, [&](std::size_t r, std::vector<std::string_view>& fields) {
                              auto made = rows.row(r, fields);
                              if (made) collect_row(collector, header, r, std::span(fields).subspan(1));
                              return made;
                            }};
  return write_group(state, header, collected);
}

namespace {

// What every output ends with: the withheld DICT groups, pruned, the TRAN
// stamp and the synthesised metadata groups.
Expected<void, EmitError> write_closing_groups(EmitState& state) {
  if (state.prune) {
    PruneStash stash = std::move(*state.prune);
    state.prune.reset();
    for (GroupMatrix& withheld : stash.withheld) {
      std::optional<GroupMatrix> pruned = prune_dict_group(std::move(withheld), stash, state.view);
      if (!pruned) continue;
      if (auto added = add_group(state, *pruned); !added) return added;
    }
  }
  state.captured_dict_rows.reset();
  if (auto written = write_metadata_groups(state); !written) return written;
  state.metadata.reset();
  return {};
}

}  // namespace

Expected<DocumentBuilder::Finished, EmitError> write_document(EmitState state) {
  if (auto closed = write_closing_groups(state); !closed) return unexpected(std::move(closed).error());
  auto finished = std::move(state.builder).finish();
  if (!finished) {
    return unexpected(EmitError::verdict_failed(engine_error_from_parse(std::move(finished).error()).message()));
  }
  return std::move(*finished);
}

Expected<std::string, EmitError> write_text(EmitState state) {
  if (auto closed = write_closing_groups(state); !closed) return unexpected(std::move(closed).error());
  return std::move(state.builder.text);
}

}  // namespace borelith
