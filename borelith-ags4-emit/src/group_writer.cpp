// Whole groups written record by record, each record told to the document
// builder with the byte spans of its fields, so that the output is never
// parsed back.
#include "emit_state_internal.h"

#include <array>
#include <cstring>

namespace borelith {
namespace {

// Bytes that end the plain copy of a field: the quote (doubled) and the two
// line-break characters (refused).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

// Whether any of the eight bytes is a quote, CR or LF (the classic test for
// a zero byte, applied to the word xor each of the three).
bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\r')) | has_zero(word ^ (kOnes * '\n'))) != 0;
}

Expected<void, EmitError> write_and_push(EmitState& state, RecordKind kind) {
  auto line = write_record_with_spans(state.builder.text, state.fields, state.spans);
  if (!line) return unexpected(std::move(line).error());
  if (!state.records_document) return {};
  auto pushed = state.builder.push_record(kind, line->first, line->second, state.spans);
  if (!pushed) return unexpected(EmitError::write_failed("verdict record: " + pushed.error().debug_text()));
  return {};
}

}  // namespace

Expected<std::pair<std::size_t, std::size_t>, EmitError> write_record_with_spans(
    std::string& output, std::span<const std::string_view> fields, std::vector<FieldSpan>& spans) {
  // The bytes and the refusal are write_quoted_record's; this variant writes
  // straight into the buffer in one pass per field, so that it can note
  // where each field's text lands. A refused record is taken back out.
  spans.clear();
  const std::size_t start = output.size();
  std::size_t room = 2;
  for (std::string_view f : fields) room += f.size() + 3;
  output.resize(start + room);
  char* base = output.data();
  char* p = base + start;
  char* limit = base + output.size();
  // Makes room for n more bytes. Each field asks for itself, its separator,
  // quotes and the record's CR LF; each quote doubled asks again for what
  // is left of its field.
  auto ensure = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - p) >= n) return;
    const std::size_t at = static_cast<std::size_t>(p - base);
    output.resize(output.size() + n + 64);
    base = output.data();
    p = base + at;
    limit = base + output.size();
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    ensure(field.size() + 5);
    if (i > 0) *p++ = ',';
    *p++ = '"';
    const std::size_t field_start = static_cast<std::size_t>(p - base);
    bool doubled = false;
    // Eight bytes at a time while none of them is special, then byte by
    // byte: fields are short, and a library call per piece costs more.
    std::size_t k = 0;
    while (k + 8 <= field.size()) {
      std::uint64_t word;
      std::memcpy(&word, field.data() + k, 8);
      if (has_special_byte(word)) break;
      std::memcpy(p, &word, 8);
      p += 8;
      k += 8;
    }
    for (; k < field.size(); ++k) {
      const char c = field[k];
      *p++ = c;
      if (!kSpecial[static_cast<unsigned char>(c)]) continue;
      if (c != '"') {
        // In UTF-8 the bytes 0x0D and 0x0A occur only as CR and LF.
        output.resize(start);
        spans.clear();
        return unexpected(EmitError::embedded_newline(std::string(fields[0]), i));
      }
      ensure(field.size() - k + 3);
      *p++ = '"';
      doubled = true;
    }
    if (i > 0) {
      spans.push_back(FieldSpan{static_cast<std::uint32_t>(field_start), static_cast<std::uint32_t>(p - base), doubled});
    }
    *p++ = '"';
  }
  const std::size_t end = static_cast<std::size_t>(p - base);
  *p++ = '\r';
  *p++ = '\n';
  output.resize(static_cast<std::size_t>(p - base));
  return std::pair{start, end};
}

RowSource matrix_rows(const GroupMatrix& group) {
  return RowSource{group.rows.size(), [&group](std::size_t r, std::vector<std::string_view>& cells) {
                     const auto& row = group.rows[r];
                     cells.assign(row.begin(), row.end());
                     return Expected<void, EmitError>{};
                   }};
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

  std::vector<std::string_view> cells;
  for (std::size_t r = 0; r < rows.count; ++r) {
    if (auto made = rows.row(r, cells); !made) return made;
    fields.assign({"DATA"});
    fields.insert(fields.end(), cells.begin(), cells.end());
    if (auto written = write_and_push(state, RecordKind::Data); !written) return written;
  }
  state.group_written = true;
  return {};
}

}  // namespace borelith
