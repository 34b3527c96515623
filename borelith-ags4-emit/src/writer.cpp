#include <borelith/emit/record_writer.h>

#include <cstring>

namespace borelith {
namespace {

bool holds_line_break(std::string_view field) {
  // In UTF-8 the bytes 0x0D and 0x0A occur only as U+000D and U+000A.
  return std::memchr(field.data(), '\r', field.size()) != nullptr ||
         std::memchr(field.data(), '\n', field.size()) != nullptr;
}

template <class Text>
std::optional<CrlfField> find_crlf(std::span<const Text> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (holds_line_break(fields[i])) return CrlfField{std::string(fields[0]), i};
  return std::nullopt;
}

// The field's bytes with every double quote doubled: the runs between
// quotes are appended as they stand, so no copy of the field is made.
Expected<void, EmitError> append_escaped(RecordSink& sink, std::string_view field) {
  std::size_t from = 0;
  while (true) {
    const std::size_t quote = field.find('"', from);
    if (quote == std::string_view::npos) return sink.append(field.substr(from));
    // The run up to and including the quote, then the quote once more.
    if (auto ok = sink.append(field.substr(from, quote + 1 - from)); !ok) return ok;
    if (auto ok = sink.append("\""); !ok) return ok;
    from = quote + 1;
  }
}

template <class Text>
Expected<void, EmitError> write_record(RecordSink& sink, std::span<const Text> fields) {
  if (auto refused = find_crlf(fields))
    return unexpected(EmitError::embedded_newline(std::move(refused->tag), refused->field));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The opening quote rides with the separator, the closing one with the
    // next separator or the line end.
    if (auto ok = sink.append(i == 0 ? std::string_view("\"") : std::string_view("\",\"")); !ok) return ok;
    const std::string_view field(fields[i]);
    if (auto ok = append_escaped(sink, field); !ok) return ok;
  }
  return sink.append(fields.empty() ? std::string_view("\r\n") : std::string_view("\"\r\n"));
}

}  // namespace

std::optional<CrlfField> find_crlf_field(std::span<const std::string_view> fields) { return find_crlf(fields); }
std::optional<CrlfField> find_crlf_field(std::span<const std::string> fields) { return find_crlf(fields); }

Expected<void, EmitError> write_quoted_record(RecordSink& sink, std::span<const std::string_view> fields) {
  return write_record(sink, fields);
}

Expected<void, EmitError> write_quoted_record(RecordSink& sink, std::span<const std::string> fields) {
  return write_record(sink, fields);
}

Expected<void, EmitError> write_group_start(RecordSink& sink, std::string_view code, bool first_group) {
  if (!first_group)
    if (auto ok = sink.append("\r\n"); !ok) return ok;
  const std::string_view record[] = {"GROUP", code};
  return write_quoted_record(sink, record);
}

std::vector<std::string_view> build_record_fields(std::string_view tag, std::span<const std::string> cells,
                                                  std::size_t n, std::string_view filler) {
  std::vector<std::string_view> fields;
  fields.reserve(n + 1);
  fields.push_back(tag);
  for (std::size_t i = 0; i < n; ++i)
    fields.push_back(i < cells.size() && !cells[i].empty() ? std::string_view(cells[i]) : filler);
  return fields;
}

}  // namespace borelith
