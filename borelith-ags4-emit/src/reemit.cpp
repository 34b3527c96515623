/*
 * Writes a parsed AGS4 document back out as quoted records through a RecordSink, stopping at the
 * first record the sink refuses and returning its error. For each code in group_order that the
 * document holds a group for, it calls write_group_start and then writes HEADING, UNIT and TYPE
 * rows and one DATA row per parsed row. One field vector serves every record.
 */
#include <borelith/emit/reemit.h>

#include <string_view>
#include <vector>

namespace borelith {
namespace {

// `tag` and exactly n fields of `values`: missing ones empty, surplus ones cut.
void fixed_width_row(std::vector<std::string_view>& fields, std::string_view tag,
                     const std::vector<std::string>& values, std::size_t n) {
  fields.assign(1, tag);
  // Values past n are dropped and missing ones are left empty. For example, three headings and two
  // units give UNIT, units[0], units[1], "".
  for (std::size_t i = 0; i < n; ++i) fields.push_back(i < values.size() ? std::string_view(values[i]) : "");
}

Expected<void, EmitError> write_group(const ParsedGroup& g, RecordSink& sink, std::vector<std::string_view>& fields) {
  const std::size_t n = g.headings.size();
  fields.assign(1, "HEADING");
  fields.insert(fields.end(), g.headings.begin(), g.headings.end());
  if (auto ok = write_quoted_record(sink, fields); !ok) return ok;
  fixed_width_row(fields, "UNIT", g.units, n);
  if (auto ok = write_quoted_record(sink, fields); !ok) return ok;
  fixed_width_row(fields, "TYPE", g.types, n);
  if (auto ok = write_quoted_record(sink, fields); !ok) return ok;

  // Each row's cells are spans into the group's shared text, so the DATA fields are views into it.
  const std::string_view text = *g.text;
  for (const ParsedRow& row : g.rows) {
    fields.assign(1, "DATA");
    const Span* spans = row_spans(g, row);
    for (std::uint32_t i = 0; i < row.count; ++i) fields.push_back(text.substr(spans[i].start, spans[i].end - spans[i].start));
    // A short DATA row is padded with empty fields up to the heading count. For example, four
    // headings and two cells give five fields. Unlike UNIT and TYPE, a longer row is kept whole.
    if (fields.size() < n + 1) fields.resize(n + 1, std::string_view());
    if (auto ok = write_quoted_record(sink, fields); !ok) return ok;
  }
  return Ok{};
}

}  // namespace

Expected<void, EmitError> write_parsed_document(const ParsedFile& doc, RecordSink& sink) {
  std::vector<std::string_view> fields;  // one record at a time, reused
  bool first = true;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    // A listed code with no group is skipped and leaves `first` unchanged.
    if (g == nullptr) continue;
    if (auto ok = write_group_start(sink, code, first); !ok) return ok;
    first = false;
    if (auto ok = write_group(*g, sink, fields); !ok) return ok;
  }
  return Ok{};
}

}  // namespace borelith
