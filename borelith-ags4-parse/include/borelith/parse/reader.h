// The AGS4 reader: input bytes to a ParsedFile.
#pragma once

#include <borelith/parse/parse_error.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/expected.h>

#include <optional>
#include <string>
#include <string_view>

namespace borelith {

struct ParseOptions {
  const Encoding* encoding = &encoding_of(EncodingId::Utf8);
  bool allow_replacement = false;  // keep U+FFFD instead of failing NotUtf8
  bool strict_preamble = false;    // refuse a GROUP without code, rows before any GROUP
  bool outline_only = false;       // GROUP rows only; no text, lines or rows
  bool keep_row_offsets = false;   // record input offsets of records and DATA rows
  // The table of physical records (`lines`, and `record_offsets` with it).
  // A caller that reads only the groups leaves it out: it costs 16 bytes a
  // record, a sixth of a typical file's size.
  bool keep_lines = true;
};

Expected<ParsedFile, ParseError> parse_ags4(std::string_view input, const ParseOptions& options);

// The same document from bytes the caller hands over: valid UTF-8 becomes
// the document's text as it is, without a copy (spare capacity of the
// string then takes the few cells that quote doubling makes the reader copy).
Expected<ParsedFile, ParseError> parse_ags4_owned(std::string&& input, const ParseOptions& options);

// Spare capacity, in bytes per KiB of input, that a reader of a whole file
// leaves beyond the bytes it hands to parse_ags4_owned: enough for the cell
// copies of any but an unusual document, which then costs one move.
inline constexpr std::size_t kOwnedInputSparePerKib = 64;

// A caller's encoding label to the encoding it reads with; none means the
// label is refused (callers report that in their own words).
const Encoding* resolve_encoding(std::optional<std::string_view> label);

}  // namespace borelith
