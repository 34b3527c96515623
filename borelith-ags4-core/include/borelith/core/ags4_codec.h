// The raw read codec: every group's cells as plain texts in heading order,
// untyped, so that every surface showing raw AGS4 content agrees byte for
// byte. It reads through the parser and adds what a table view needs:
// surrounding white space trimmed, a repeated heading refused or suffixed,
// UNIT and TYPE lists fitted to the headings, and a DATA row with more
// values than headings refused or cut.
#pragma once

#include <borelith/core/codec_error.h>
#include <borelith/parse/parse_error.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace borelith {

enum class ExcessFields {
  Refuse,    // a DATA row with more fields than headings fails the read
  Truncate,  // the extra fields are not read
};

struct ReadOptions {
  // A repeated heading becomes the heading, "__" and its occurrence number
  // (2 for the second) instead of failing the read.
  bool recover_duplicate_headings = false;
  ExcessFields excess_fields = ExcessFields::Refuse;
};

struct RawGroup {
  std::string code;                   // trimmed
  std::vector<std::string> headings;  // trimmed, after duplicate handling
  std::vector<std::string> units;     // trimmed; with a UNIT row, one per heading
  std::vector<std::string> types;     // trimmed; with a TYPE row, one per heading ("X" added)
  ParsedGroup parsed;                 // rows, spans and shared text; its own lists emptied
};

struct RawGroups {
  std::vector<std::string> order;  // trimmed codes in file order; walk this
  std::unordered_map<std::string, RawGroup> groups;
};

// Reads the whole file, then as read_groups_bytes. A file that cannot be read
// fails with Schema "open AGS4 file: " and the system's description.
Expected<RawGroups, CodecError> read_groups(const std::string& path, const ReadOptions& options);

// Parses UTF-8 input strictly (no rows before the first GROUP, no GROUP
// without a code). Input without GROUP rows reads as no groups; any other
// parse failure is Schema with the parser's message. Two GROUP codes that
// differ only by surrounding white space are refused with Schema rather than
// merged or dropped.
Expected<RawGroups, CodecError> read_groups_bytes(std::string_view bytes, const ReadOptions& options);

// The trimmed cell of a row under heading `column`: none for a column past the
// headings or a row past the rows, the empty text for a cell a short row does
// not have. The view borrows the group's shared text.
std::optional<std::string_view> raw_group_cell(const RawGroup& group, std::size_t row, std::size_t column);

void trim_row_cells(std::vector<std::string>& cells);

// The parse failure as a Schema error carrying the parser's message.
CodecError parse_error_message(const ParseError& error);

}  // namespace borelith
