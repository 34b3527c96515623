#include <borelith/emit/record_writer.h>

#include <cstring>

#include "record_layout.h"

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

}  // namespace

// The record is laid out whole, in the sink's own buffer or in the sink's
// record buffer: a refused record leaves the sink untouched, and short
// fields cost no call each.
template <class Text>
Expected<void, EmitError> write_record(RecordSink& sink, std::span<const Text> fields) {
  std::string* in_place = sink.in_place_buffer();
  std::string& out = in_place != nullptr ? *in_place : sink.record_;
  if (in_place == nullptr) out.clear();
  if (auto laid = detail::lay_out_record(out, fields, nullptr); !laid) return unexpected(std::move(laid).error());
  if (in_place != nullptr) return Ok{};
  return sink.append(out);
}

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
