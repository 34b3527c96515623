// The content fingerprint of one DATA row: rows whose cells mean the same
// typed values heading by heading share it, whatever the heading order, the
// way a number or a date-time is written, or the white space around cells and
// units. The group code is hashed too, so rows of different groups differ.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// One heading of the row: the heading as written, its UNIT and TYPE (empty
// when the UNIT or TYPE row is shorter) and the row's cell (empty when the row
// is shorter).
struct ContentEntry {
  std::string_view heading;
  std::string_view unit;
  std::string_view type;
  std::string_view cell;
};

using ContentHash = std::array<std::uint8_t, 16>;

// A version-8 UUID (RFC 9562) from the SHA-256 of the row's typed content.
ContentHash row_content_hash(std::string_view group, std::span<const ContentEntry> entries);

// row_content_hash for the rows of one table, whose headings, units and
// types stay while the cells change: what depends on those alone (the
// types' categories, the headings' order, the message's start) is worked
// out once, and the message buffer is kept from row to row.
class RowContentHasher {
 public:
  // The headings, units and types of `columns`; their cells are not read.
  RowContentHasher(std::string_view group, std::span<const ContentEntry> columns);
  // row_content_hash of the columns with cells[i] as column i's cell
  // (cells.size() equals the number of columns).
  ContentHash hash(std::span<const std::string_view> cells);

 private:
  struct Column {
    std::string head;       // the heading and the trimmed unit, each after its length
    std::uint8_t category;  // TypeCategory
  };
  std::vector<Column> columns_;
  std::vector<std::size_t> order_;  // column indices by heading, stable
  std::size_t prefix_ = 0;          // bytes of message_ that every row shares
  std::string message_;
};

// The 36-character text: lower-case hexadecimal in groups of 8-4-4-4-12.
inline constexpr std::size_t kUuidTextLength = 36;
std::string uuid_text(const ContentHash& hash);
// The same text written to out[0, 36), for writers of many identifiers.
void write_uuid_text(const ContentHash& hash, char* out);

}  // namespace borelith
