// Whole groups written record by record, each record told to the document
// builder with the byte spans of its fields, so that the output is never
// parsed back.
#include "emit_state_internal.h"
#include "record_layout.h"

namespace borelith {
namespace {

Expected<void, EmitError> push(EmitState& state, RecordKind kind, std::size_t start, std::size_t end) {
  if (!state.records_document) return {};
  auto pushed = state.builder.push_record(kind, start, end, state.spans);
  if (!pushed) return unexpected(EmitError::write_failed("verdict record: " + pushed.error().debug_text()));
  return {};
}

Expected<void, EmitError> write_and_push(EmitState& state, RecordKind kind) {
  // Spans are noted only for a document that is recorded.
  const std::span<const std::string_view> fields = state.fields;
  auto line = detail::lay_out_record(state.builder.text, fields, state.records_document ? &state.spans : nullptr);
  if (!line) return unexpected(std::move(line).error());
  return push(state, kind, line->first, line->second);
}

// One DATA record whose cells the row source writes in place; a refused
// record is taken back.
Expected<void, EmitError> write_data_in_place(EmitState& state, const RowSource& rows, std::size_t r,
                                              detail::RecordWriter& record) {
  const std::size_t start = record.offset();
  record.begin("DATA");
  if (auto written = rows.write(r, record); !written) {
    record.rewind(start);
    return written;
  }
  const std::size_t end = record.end();
  return push(state, RecordKind::Data, start, end);
}

// Writes the cells of a matrix row after the DATA record's tag; a cell
// holding a line break refuses the row as the record's layout would.
Expected<void, EmitError> write_row_cells(const std::vector<std::string>& row, detail::RecordWriter& record) {
  std::size_t broken = 0;  // 1 + the first cell holding a line break
  for (std::size_t j = 0; j < row.size(); ++j) {
    if (!record.write_text_field(row[j]) && broken == 0) broken = j + 1;
  }
  if (broken != 0) return unexpected(EmitError::embedded_newline("DATA", broken));
  return {};
}

}  // namespace

RowSource matrix_rows(const GroupMatrix& group) {
  return RowSource{group.rows.size(),
                   [&group](std::size_t r, std::vector<std::string_view>& fields) {
                     const auto& row = group.rows[r];
                     fields.resize(1);
                     fields.insert(fields.end(), row.begin(), row.end());
                     return Expected<void, EmitError>{};
                   },
                   [&group](std::size_t r, detail::RecordWriter& record) {
                     return write_row_cells(group.rows[r], record);
                   }};
}

RowSource consumed_matrix_rows(GroupMatrix& group) {
  RowSource rows = matrix_rows(group);
  rows.write = [&group](std::size_t r, detail::RecordWriter& record) {
    auto written = write_row_cells(group.rows[r], record);
    // Given back while its cells are still in the cache.
    std::vector<std::string>().swap(group.rows[r]);
    return written;
  };
  return rows;
}

Expected<void, EmitError> write_group(EmitState& state, const GroupMatrix& group) {
  return write_group(state, group, matrix_rows(group));
}

Expected<void, EmitError> write_group(EmitState& state, const GroupMatrix& header, const RowSource& rows) {
  std::string& output = state.builder.text;
  if (state.group_written) {
    const std::size_t at = output.size();
    output += "\r\n";
    state.spans.clear();
    if (state.records_document) {
      if (auto pushed = state.builder.push_record(RecordKind::Blank, at, at, state.spans); !pushed) {
        return unexpected(EmitError::write_failed("verdict record: " + pushed.error().debug_text()));
      }
    }
  }
  std::vector<std::string_view>& fields = state.fields;
  fields.assign({"GROUP", header.code});
  if (auto r = write_and_push(state, RecordKind::Group); !r) return r;

  fields.assign({"HEADING"});
  for (const std::string& heading : header.headings) fields.push_back(heading);
  if (auto r = write_and_push(state, RecordKind::Heading); !r) return r;

  const std::size_t width = header.headings.size();
  fields = build_record_fields("UNIT", header.units, width, "");
  if (auto r = write_and_push(state, RecordKind::Unit); !r) return r;
  fields = build_record_fields("TYPE", header.types, width, "X");
  if (auto r = write_and_push(state, RecordKind::Type); !r) return r;

  // The document's tables of rows and fields are sized once, not by
  // doubling (exactly when every row is as wide as the headings).
  if (state.records_document) state.builder.reserve_data(rows.count, rows.count * width);
  if (rows.write) {
    detail::RecordWriter record(output, state.records_document ? &state.spans : nullptr);
    for (std::size_t r = 0; r < rows.count; ++r) {
      if (auto written = write_data_in_place(state, rows, r, record); !written) return written;
    }
  } else {
    fields.assign({"DATA"});
    for (std::size_t r = 0; r < rows.count; ++r) {
      if (auto made = rows.row(r, fields); !made) return made;
      if (auto written = write_and_push(state, RecordKind::Data); !written) return written;
    }
  }
  state.group_written = true;
  return {};
}

}  // namespace borelith
