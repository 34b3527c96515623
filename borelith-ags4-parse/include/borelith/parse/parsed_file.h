// The parsed form of an AGS4 document that every reader, validator, fixer,
// differ, merger and exporter works on.
//
// A document keeps one decoded text and stores every cell as a pair of 32-bit
// offsets into it, so the text (unescaped cell copies included) may not
// exceed 4,294,967,295 bytes. A ParsedFile is immutable once built; the text
// is shared (atomically reference-counted) with every ParsedGroup, so a group
// may be moved out of its document and keeps its cells readable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

using SharedText = std::shared_ptr<const std::string>;

inline constexpr std::uint64_t kMaxSpanOffset = 0xFFFFFFFFull;

struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
};

struct ParsedRow {
  std::uint32_t line = 0;   // 1-based line on which the DATA record starts
  std::uint32_t first = 0;  // index of the row's first span in the group's spans
  std::uint32_t count = 0;  // fields after the row tag
};

struct LineRecord {
  std::uint32_t line = 0;
  std::uint32_t start = 0;  // decoded content in the shared text, end exclusive
  std::uint32_t end = 0;
  bool crlf = false;
  // Known well formed by the reader: the record is its raw bytes, its row tag
  // is GROUP, HEADING, UNIT, TYPE or DATA, every field is enclosed in quotes
  // (a quote inside written twice), and no line break lies inside. False
  // says nothing: the record is then judged from its text.
  bool plain = false;
};

struct GroupRecord {
  std::string code;
  std::uint64_t offset = 0;  // input byte offset of the GROUP record
  std::uint32_t line = 0;
};

struct ParsedGroup {
  std::string code;
  std::vector<std::string> headings;  // unescaped, untrimmed
  std::vector<std::string> units;
  std::vector<std::string> types;
  std::vector<ParsedRow> rows;
  std::vector<Span> spans;
  std::vector<std::uint64_t> row_offsets;  // only with keep_row_offsets
  std::optional<std::uint32_t> heading_line;
  std::optional<std::uint32_t> unit_line;
  std::optional<std::uint32_t> type_line;
  SharedText text;
  std::uint64_t group_offset = 0;  // first GROUP row that named this code
  std::uint32_t group_line = 0;
};

struct ParsedFile {
  std::vector<std::string> group_order;
  std::vector<GroupRecord> group_records;
  std::vector<LineRecord> lines;
  std::vector<std::uint64_t> record_offsets;  // only with keep_row_offsets
  SharedText text;
  std::map<std::string, ParsedGroup, std::less<>> groups;  // byte order of code
  std::uint64_t source_len = 0;
  std::uint32_t record_count = 0;
  bool had_bom = false;
  bool source_true = true;
  // Known to the reader: no byte of `text` is above 0x7F. False says
  // nothing; a reader of the text then looks for itself.
  bool ascii_text = false;

  const ParsedGroup* group(std::string_view code) const {
    auto it = groups.find(code);
    return it == groups.end() ? nullptr : &it->second;
  }
};

// The text of one cell (column counted after the row tag); none beyond a
// short row. The view borrows the group's shared text. Every rule reads
// cells through here, so it is inline.
inline std::optional<std::string_view> cell_text(const ParsedGroup& g, const ParsedRow& row, std::uint32_t column) {
  if (column >= row.count) return std::nullopt;
  const std::uint64_t index = static_cast<std::uint64_t>(row.first) + column;
  if (index >= g.spans.size()) return std::nullopt;
  const Span s = g.spans[index];
  return std::string_view(*g.text).substr(s.start, s.end - s.start);
}

// The row's spans, `count` of them from `first`.
const Span* row_spans(const ParsedGroup& g, const ParsedRow& row);

// Exactly n owned cell texts; cells the row does not have are empty.
std::vector<std::string> row_texts(const ParsedGroup& g, const ParsedRow& row, std::uint32_t n);

// The decoded content of one physical record.
std::string_view record_text(const ParsedFile& doc, const LineRecord& rec);

}  // namespace borelith
