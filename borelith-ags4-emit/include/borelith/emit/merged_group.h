// One group of a merged document, as the merge hands it to the emitter:
// headings, the reconciled UNIT and TYPE rows, and rows of text cells.
//
// A merge of files of hundreds of MB holds every merged group at once before
// it emits them, so the cells are stored compactly: the texts of a group lie
// end to end in one buffer, each cell costing four bytes and a bit beside
// its text, each row sixteen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// Rows of cells, each cell a text or absent (no input gave it; written as
// an empty field). Rows may differ in length.
class MergedRows {
 public:
  // Appends one row. Refused (false, nothing appended) when the row's texts
  // add up to 4 GiB or more, more than any document can hold.
  bool append(std::span<const std::optional<std::string_view>> cells);
  // Room for this many rows, cells and bytes of text in all, so that a
  // group built to a known size takes no more memory than it needs.
  void reserve(std::size_t rows, std::size_t cells, std::size_t text_bytes);

  std::size_t size() const { return row_start_.size(); }
  bool empty() const { return row_start_.empty(); }
  std::size_t row_size(std::size_t row) const {
    return static_cast<std::size_t>(first_cell(row + 1) - first_cell(row));
  }
  std::optional<std::string_view> cell(std::size_t row, std::size_t column) const;
  // The row's cells in order.
  std::vector<std::optional<std::string_view>> row(std::size_t row) const;

  bool operator==(const MergedRows& other) const;

 private:
  std::uint64_t first_cell(std::size_t row) const { return row < size() ? row_first_[row] : ends_.size(); }

  std::string text_;
  std::vector<std::uint64_t> row_first_;  // per row: the index of its first cell
  std::vector<std::uint64_t> row_start_;  // per row: where its texts begin in text_
  std::vector<std::uint32_t> ends_;       // per cell: its text's end, from its row's start
  std::vector<bool> absent_;              // per cell
};

struct MergedGroup {
  std::string code;
  std::vector<std::string> headings;
  MergedRows rows;
  // The group's UNIT and TYPE rows, aligned with the headings; none, a
  // missing entry or a blank one: the dictionary's definition.
  std::optional<std::vector<std::string>> units;
  std::optional<std::vector<std::string>> types;
};

}  // namespace borelith
