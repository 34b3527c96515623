// Whole groups written record by record, each record told to the document
// builder with the byte spans of its fields, so that the output is never
// parsed back.
#include "emit_state_internal.h"
#include "record_layout.h"

#include <array>
#include <cstring>

namespace borelith {
namespace {

Expected<void, EmitError> write_and_push(EmitState& state, RecordKind kind) {
  auto line = write_record_with_spans(state.builder.text, state.fields, state.spans);
  if (!line) return unexpected(std::move(line).error());
  auto pushed = state.builder.push_record(kind, line->first, line->second, state.spans);
  if (!pushed) return unexpected(EmitError::write_failed("verdict record: " + pushed.error().debug_text()));
  return {};
}

}  // namespace

Expected<std::pair<std::size_t, std::size_t>, EmitError> write_record_with_spans(
    std::string& output, std::span<const std::string_view> fields, std::vector<FieldSpan>& spans) {
  return detail::lay_out_record(output, fields, &spans);
}

Expected<void, EmitError> write_group(EmitState& state, const GroupMatrix& group) {
  std::string& output = state.builder.text;
  if (state.group_written) {
    const std::size_t at = output.size();
    output += "\r\n";
    state.spans.clear();
    if (auto pushed = state.builder.push_record(RecordKind::Blank, at, at, state.spans); !pushed) {
      return unexpected(EmitError::write_failed("verdict record: " + pushed.error().debug_text()));
    }
  }
  std::vector<std::string_view>& fields = state.fields;
  fields.assign({"GROUP", group.code});
  if (auto r = write_and_push(state, RecordKind::Group); !r) return r;

  fields.assign({"HEADING"});
  for (const std::string& heading : group.headings) fields.push_back(heading);
  if (auto r = write_and_push(state, RecordKind::Heading); !r) return r;

  const std::size_t width = group.headings.size();
  fields = build_record_fields("UNIT", group.units, width, "");
  if (auto r = write_and_push(state, RecordKind::Unit); !r) return r;
  fields = build_record_fields("TYPE", group.types, width, "X");
  if (auto r = write_and_push(state, RecordKind::Type); !r) return r;

  if (auto r = write_rows(state, group); !r) return r;
  state.group_written = true;
  return {};
}

Expected<void, EmitError> write_rows(EmitState& state, const GroupMatrix& group) {
  std::vector<std::string_view>& fields = state.fields;
  for (const auto& row : group.rows) {
    fields.assign({"DATA"});
    for (const std::string& cell : row) fields.push_back(cell);
    if (auto r = write_and_push(state, RecordKind::Data); !r) return r;
  }
  return {};
}

}  // namespace borelith
