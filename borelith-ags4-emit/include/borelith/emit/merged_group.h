// One group of a merged document, as the merge hands it to the emitter:
// headings, the reconciled UNIT and TYPE rows, and rows of text cells.
//
// A merge of files of hundreds of MB holds every merged group at once before
// it emits them, so the cells are stored compactly: the texts of a block of
// rows lie end to end in one buffer, each cell costing four bytes and a bit
// beside its text, each row eight. Blocks let the emitter give back the rows
// it has written while it writes the rest.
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
  static constexpr std::size_t kRowsPerBlock = 16384;

  // Appends one row. Refused (false, nothing appended) when the texts of
  // its block of rows would add up to 4 GiB or more, more than any document
  // can hold.
  bool append(std::span<const std::optional<std::string_view>> cells);
  // Gives back the blocks all of whose rows lie before `row`; those rows
  // may no longer be read.
  void release_before(std::size_t row);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t row_size(std::size_t row) const;
  std::optional<std::string_view> cell(std::size_t row, std::size_t column) const;
  // The row's cells in order.
  std::vector<std::optional<std::string_view>> row(std::size_t row) const;
  // For rows read out of their order: start fetching where row `row`'s
  // cells are found, and, once that is near, the cells themselves.
  void prefetch_index(std::size_t row) const;
  void prefetch_cells(std::size_t row) const;
  // What the cells hold in all: their number, the bytes of their texts and
  // the double quotes among them.
  std::size_t cell_count() const { return cells_; }
  std::size_t text_size() const { return text_bytes_; }
  std::size_t quote_count() const { return quotes_; }

 private:
  struct Block {
    std::string text;
    std::vector<std::uint32_t> row_first;  // per row: the index of its first cell
    std::vector<std::uint32_t> row_start;  // per row: where its texts begin
    std::vector<std::uint32_t> ends;       // per cell: its text's end, from its row's start
    std::vector<bool> absent;              // per cell
  };
  // The block of a row and the row's index within it.
  std::pair<const Block*, std::size_t> locate(std::size_t row) const {
    return {&blocks_[row / kRowsPerBlock], row % kRowsPerBlock};
  }

  std::vector<Block> blocks_;
  std::size_t size_ = 0, cells_ = 0, text_bytes_ = 0, quotes_ = 0;
};

struct MergedGroup {
  std::string code;
  std::vector<std::string> headings;
  MergedRows rows;
  // The group's UNIT and TYPE rows, aligned with the headings. A unit no
  // input gave (none, or a missing entry) is the dictionary's; a unit the
  // inputs gave blank stays blank, as their UNIT groups list it. A missing
  // or blank TYPE is the dictionary's.
  std::optional<std::vector<std::optional<std::string>>> units;
  std::optional<std::vector<std::string>> types;
};

}  // namespace borelith
