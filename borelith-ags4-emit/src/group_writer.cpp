// Whole groups written record by record, each record told to the document
// builder with the byte spans of its fields, so that the output is never
// parsed back.
#include "emit_state_internal.h"

#include <array>

namespace borelith {
namespace {

// Bytes that end the plain copy of a field: the quote (doubled) and the two
// line-break characters (refused).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

// Exactly n fields after the tag: the list's entry when present and not
// empty, else the filler; entries beyond n are left out.
void fixed_width_fields(std::vector<std::string_view>& fields, std::string_view tag,
                        const std::vector<std::string>& values, std::size_t n, std::string_view filler) {
  fields.clear();
  fields.push_back(tag);
  for (std::size_t i = 0; i < n; ++i) {
    fields.push_back(i < values.size() && !values[i].empty() ? std::string_view(values[i]) : filler);
  }
}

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
  spans.clear();
  const std::size_t start = output.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (i > 0) output += ',';
    output += '"';
    const std::size_t field_start = output.size();
    bool doubled = false;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < field.size(); ++k) {
      const auto byte = static_cast<unsigned char>(field[k]);
      if (!kSpecial[byte]) continue;
      if (byte != '"') {
        // CR and LF never occur inside a multi-byte sequence, so the first
        // such byte is the first CR or LF character. Nothing of the record
        // stays in the output.
        output.resize(start);
        spans.clear();
        return unexpected(EmitError::embedded_newline(std::string(fields[0]), static_cast<std::uint32_t>(i)));
      }
      output.append(field.substr(copied, k + 1 - copied));
      output += '"';
      copied = k + 1;
      doubled = true;
    }
    output.append(field.substr(copied));
    if (i > 0) {
      spans.push_back(FieldSpan{static_cast<std::uint32_t>(field_start), static_cast<std::uint32_t>(output.size()),
                                doubled});
    }
    output += '"';
  }
  const std::size_t end = output.size();
  output += "\r\n";
  return std::pair{start, end};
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
  fixed_width_fields(fields, "UNIT", group.units, width, "");
  if (auto r = write_and_push(state, RecordKind::Unit); !r) return r;
  fixed_width_fields(fields, "TYPE", group.types, width, "X");
  if (auto r = write_and_push(state, RecordKind::Type); !r) return r;

  for (const auto& row : group.rows) {
    fields.assign({"DATA"});
    for (const std::string& cell : row) fields.push_back(cell);
    if (auto r = write_and_push(state, RecordKind::Data); !r) return r;
  }
  state.group_written = true;
  return {};
}

}  // namespace borelith
