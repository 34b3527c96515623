// Where each group's sections lie in the exact bytes of an AGS4 file, and
// the one digest text of those bytes. A section runs from the first byte of
// its GROUP row to the first byte of the next GROUP row, or to the end of
// the input; together the sections cover every byte from the first GROUP
// row on, none twice.
#pragma once

#include <borelith/core/codec_error.h>
#include <borelith/core/sidecar.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

struct GroupSpanIndex {
  std::vector<std::string> order;  // codes in order of their first GROUP row
  GroupSpanMap groups;             // one span per GROUP row, in file order
};

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The index of a parsed document. Only the GROUP rows are read, so an
// outline-only reading serves. Fails (Schema) when the document's offsets
// are not those of its input (it was not read source-true) or a GROUP row
// has no code.
Expected<GroupSpanIndex, CodecError> group_spans(const ParsedFile& doc);

// The spans of `code` compared byte for byte; empty when the index has none.
std::span<const ByteSpan> find_group(const GroupSpanIndex& index, std::string_view code);

// The bytes of `span` within `bytes`, or none when the span does not lie
// inside them (start <= end <= size). Spans read from a certificate are
// outside input: every slice taken by one goes through here.
std::optional<std::string_view> span_bytes(std::string_view bytes, const ByteSpan& span);

}  // namespace borelith
