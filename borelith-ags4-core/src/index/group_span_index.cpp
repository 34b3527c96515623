/*
 * Builds the byte-offset index of a parsed AGS4 document from its GROUP rows alone, and checks a
 * span before any slice is taken by it. Each span ends where the next GROUP row starts, or at the
 * source length for the last, so the index holds only when the offsets are those of the input
 * bytes.
 */
#include <borelith/core/group_span_index.h>
#include <borelith/platform/digest.h>

namespace borelith {

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256(bytes)); }

Expected<GroupSpanIndex, CodecError> group_spans(const ParsedFile& doc) {
  if (!doc.source_true) {
    return unexpected(
        CodecError::schema("byte offsets are not source-true (encoding substitution shifted a record start)"));
  }
  GroupSpanIndex index;
  const auto& rows = doc.group_records;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].code.empty()) return unexpected(CodecError::schema("GROUP row missing group code"));
    // GROUP rows at offsets 10 and 250 of a 400-byte source give spans [10,250) and [250,400).
    const std::uint64_t end = i + 1 < rows.size() ? rows[i + 1].offset : doc.source_len;
    index.groups[rows[i].code].push_back(ByteSpan{rows[i].offset, end});
  }
  index.order = doc.group_order;
  return index;
}

std::span<const ByteSpan> find_group(const GroupSpanIndex& index, std::string_view code) {
  auto it = index.groups.find(std::string(code));
  if (it == index.groups.end()) return {};
  return it->second;
}

std::optional<std::string_view> span_bytes(std::string_view bytes, const ByteSpan& span) {
  // Testing start <= end first keeps end - start from wrapping below zero.
  if (span.start > span.end || span.end > bytes.size()) return std::nullopt;
  return bytes.substr(span.start, span.end - span.start);
}

}  // namespace borelith
