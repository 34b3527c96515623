// Any readable document, handed to the emitter as merged groups, is written
// under every mode and option without a crash: a refusal has a message, an
// output reads back as AGS4, and writing that output again the same way
// gives the same bytes.
#include <borelith/emit/emit.h>
#include <borelith/parse/reader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The document's groups as the merge hands them over: every cell a text,
// the UNIT and TYPE rows as read.
std::vector<borelith::MergedGroup> merged_groups(const borelith::ParsedFile& doc) {
  std::vector<borelith::MergedGroup> out;
  std::vector<std::optional<std::string_view>> cells;
  for (const std::string& code : doc.group_order) {
    const borelith::ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    borelith::MergedGroup m;
    m.code = g->code;
    m.headings = g->headings;
    if (g->unit_line) m.units.emplace(g->units.begin(), g->units.end());
    if (g->type_line) m.types = g->types;
    for (const borelith::ParsedRow& row : g->rows) {
      cells.clear();
      for (std::uint32_t c = 0; c < row.count; ++c) cells.push_back(borelith::cell_text(*g, row, c));
      if (!m.rows.append(cells)) return {};
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace borelith;
  if (size == 0) return 0;
  // The first byte picks the options, the rest is the document.
  const std::uint8_t flags = data[0];
  auto doc = parse_ags4(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), ParseOptions{});
  if (!doc) return 0;
  EmitOptions options;
  options.mode = static_cast<EmitMode>(flags % 3);
  options.synthesise_metadata = flags & 4;
  options.dict_rows = static_cast<DictRows>((flags >> 3) & 1);
  options.row_order = static_cast<RowOrder>((flags >> 4) & 1);
  if (flags & 32) options.tran = TranStamp{"1", "2024-01-01", "p", "r", "s", std::nullopt, "x"};
  options.edition = DictVersion::ALL[(flags >> 6) % 5];

  auto written = emit_merged(merged_groups(*doc), options);
  if (!written) {
    if (written.error().message().empty()) __builtin_trap();
    return 0;
  }
  auto again = parse_ags4(written->output, ParseOptions{});
  if (!again) __builtin_trap();
  // What an emit writes without changing content is already in its final
  // form: written again, it comes out byte for byte. (Autofix and pruning
  // change it: a padded row, or a DICT group rid of some rows, can take the
  // dictionary's column order on a second pass.)
  if (options.mode == EmitMode::Autofix || options.dict_rows == DictRows::Prune) return 0;
  EmitOptions report = options;
  report.mode = EmitMode::Report;
  auto rewritten = emit_merged(merged_groups(*again), report);
  if (!rewritten || rewritten->output != written->output) __builtin_trap();
  return 0;
}
