// Cutting AGS4 input into physical records and records into fields.
//
// Fields are enclosed in double quotes and separated by commas; a doubled
// quote inside a field stands for one quote. Malformed input is accepted and
// treated in one fixed way, so that the rules can report on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borelith {

enum class Terminator { CrLf, Lf, Cr, EndOfInput };

struct RawRecord {
  std::uint32_t line = 0;       // line on which the record starts
  std::size_t start = 0;        // first byte
  std::size_t content_end = 0;  // just past the content (its break or the end)
  std::size_t next = 0;         // where the following record begins
  Terminator terminator = Terminator::EndOfInput;
  // Every field is enclosed in quotes (a quote inside written twice), the
  // fields are separated by single commas, and no line break lies inside.
  bool regular = false;
};

struct RecordCursor {
  std::string_view input;
  std::size_t position = 0;
  std::uint32_t line = 1;
  bool finished = false;

  explicit RecordCursor(std::string_view in) : input(in) {}
};

struct FieldSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive, within the record
  bool doubled = false;   // quoted and holding at least one doubled quote
};

std::optional<RawRecord> next_record(RecordCursor& cursor);

// The row tag of a record as the reader takes it: the text inside the last
// quotes opened before the first comma outside quotes, or the text before
// that comma when no quote opened.
std::string_view row_tag(std::string_view record);

// Clears `out` and fills it with the fields of one record.
void field_spans(std::string_view record, std::vector<FieldSpan>& out);

std::string unescape_field(std::string_view text);
std::string field_text(std::string_view record, const FieldSpan& span);
std::vector<std::string> fields_after_tag(std::string_view record, const std::vector<FieldSpan>& spans);
std::vector<std::string> split_fields(std::string_view line);

// Character positions (start, end) of data column `column` (counted after
// the row tag) within a line.
std::optional<std::pair<std::uint32_t, std::uint32_t>> line_field_positions(std::string_view line,
                                                                            std::uint32_t column);

// Every double quote doubled; the enclosing quotes are not added.
std::string escape_quotes(std::string_view text);

}  // namespace borelith
