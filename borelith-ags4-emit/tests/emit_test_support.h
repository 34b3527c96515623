// Small groups for the emitter's tests, and a way to run them through the
// writer and read back what was written.
#pragma once

#include <borelith/emit/emit.h>
#include <gtest/gtest.h>

#include "emit_state_internal.h"

#include <string>
#include <vector>

namespace borelith::testing {

using Rows = std::vector<std::vector<std::string>>;

// A group whose units are empty and whose TYPEs are "X" unless given.
inline GroupMatrix matrix(std::string code, std::vector<std::string> headings, Rows rows,
                          std::vector<std::string> types = {}) {
  GroupMatrix g;
  g.code = std::move(code);
  g.units.assign(headings.size(), "");
  g.types = types.empty() ? std::vector<std::string>(headings.size(), "X") : std::move(types);
  g.headings = std::move(headings);
  g.rows = std::move(rows);
  return g;
}

// Every group through the emit's intake, then the document writer.
inline Expected<DocumentBuilder::Finished, EmitError> write_groups(std::vector<GroupMatrix> groups,
                                                                   const EmitOptions& options) {
  const DictView view = emit_view(options);
  EmitState state(options, view);
  const GroupSource source{
      groups.size(),
      [&](std::size_t i) -> std::string_view { return groups[i].code; },
      [&](std::size_t i, bool keep) { return keep ? groups[i] : std::move(groups[i]); },
  };
  if (auto fed = feed_groups(state, source); !fed) return unexpected(std::move(fed).error());
  return write_document(std::move(state));
}

inline std::string written_text(const DocumentBuilder::Finished& written) {
  return written.doc.text->substr(0, written.written_len);
}

// The cells of one column of a written group, in row order.
inline std::vector<std::string> column_cells(const ParsedFile& doc, std::string_view code, std::string_view heading) {
  std::vector<std::string> out;
  const ParsedGroup* g = doc.group(code);
  if (g == nullptr) return out;
  std::uint32_t column = 0;
  while (column < g->headings.size() && g->headings[column] != heading) ++column;
  for (const ParsedRow& row : g->rows) out.emplace_back(cell_text(*g, row, column).value_or("<none>"));
  return out;
}

}  // namespace borelith::testing
