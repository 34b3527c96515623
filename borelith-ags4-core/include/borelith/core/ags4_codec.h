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
#include <cstdint>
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

// How the rows of a group with HEADING rows that differ are read: each
// HEADING row starts a layout, and the rows after it are read by heading
// name, never by position, so that no value lands under another heading.
struct RowLayouts {
  static constexpr std::uint32_t kNoField = 0xFFFFFFFF;
  std::vector<std::size_t> first_row;  // per layout, the index of its first row; ascending
  // Per layout, its own headings as (heading of the group, field of the
  // row that holds it), ascending by heading; the layout lacks every other
  // heading. (A slot for each heading of the group in every layout would
  // make a group of many HEADING rows, each naming new headings, take
  // memory of the square of its size.)
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> fields;
  bool empty() const { return fields.empty(); }
  // The field of layout `layout` that holds heading `column`, or kNoField.
  std::uint32_t field_of(std::size_t layout, std::size_t column) const;
};

struct RawGroup {
  std::string code;                   // trimmed
  std::vector<std::string> headings;  // trimmed, after duplicate handling
  std::vector<std::string> units;     // trimmed; with a UNIT row, one per heading
  std::vector<std::string> types;     // trimmed; with a TYPE row, one per heading ("X" added)
  ParsedGroup parsed;                 // rows, spans and shared text; its own lists emptied
  RowLayouts layouts;                 // empty unless the group's HEADING rows differ
};

struct RawGroups {
  std::vector<std::string> order;  // trimmed codes in file order; walk this
  std::unordered_map<std::string, RawGroup> groups;
};

// Reads the whole file, then as read_groups_bytes. A file that cannot be read
// fails with Schema "open AGS4 file: " and the system's description.
Expected<RawGroups, CodecError> read_groups(const std::string& path, const ReadOptions& options);

// Parses UTF-8 input strictly (no rows before the first GROUP, no GROUP
// without a code). A parse failure, input without GROUP rows included, is
// Schema with the parser's message and its error. Two GROUP codes that
// differ only by surrounding white space are refused with Schema rather than
// merged or dropped.
//
// A group given more than one HEADING row (a GROUP row repeated, or a
// HEADING row repeated within one) whose trimmed headings differ is read by
// name: its headings are those of its first HEADING row, then each heading
// only a later row names, in the order first named; each row's cells are
// taken from the fields its own HEADING row puts under those names, and a
// heading its HEADING row lacks reads as the empty text. A heading's UNIT
// and TYPE come from the first HEADING row naming it that has a UNIT
// (TYPE) row after it. Duplicate headings and excess fields are judged
// against each row's own HEADING row.
Expected<RawGroups, CodecError> read_groups_bytes(std::string_view bytes, const ReadOptions& options);

// The trimmed cell of a row under heading `column`: none for a column past the
// headings or a row past the rows, the empty text for a cell a short row does
// not have. The view borrows the group's shared text.
std::optional<std::string_view> raw_group_cell(const RawGroup& group, std::size_t row, std::size_t column);

// How many of the row's leading columns raw_group_cell may find a text in;
// every column past them reads as the empty text.
std::size_t raw_row_width(const RawGroup& group, std::size_t row);

void trim_row_cells(std::vector<std::string>& cells);

// The parse failure as a Schema error carrying the parser's message and
// the failure itself.
CodecError parse_error_message(const ParseError& error);

}  // namespace borelith
