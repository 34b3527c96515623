// The cells of one worksheet as every workbook reader hands them to the
// bridge: only the non-empty cells are stored (sparsely, row by row), so a
// lone cell at the last row and column costs one entry, not a rectangle.
//
// The range of a sheet is the bounding box of its non-empty cells; a text
// cell holding the empty text counts as empty. Row and column numbers are
// 0-based and absolute (row 0 is the sheet's row 1, column 0 its column A).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/excel/cell_value.h>

namespace borelith::excel {

// Rows up to 1,048,576 and columns up to 16,384, as in every format read.
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

// Appends the letters that name column `column` ("A" for 0, "AA" for 26,
// "XFD" for the last).
inline void append_column_letters(std::string& out, std::uint32_t column) {
  char letters[8];
  int n = 0;
  for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out += letters[--n];
}

// A workbook's table of shared texts (XLSX and XLSB keep each distinct text
// once), held in one pool. Built once, then shared read-only by its sheets.
class SharedStrings {
 public:
  // Appends to the text being built; `finish_item` closes it.
  void append(std::string_view piece) { pool_ += piece; }
  void finish_item() { ends_.push_back(pool_.size()); }

  std::size_t size() const { return ends_.size(); }
  std::string_view at(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(pool_).substr(start, ends_[i] - start);
  }

 private:
  std::string pool_;
  std::vector<std::uint64_t> ends_;
};

class SheetCells {
 public:
  // One non-empty row: its cells are `first` .. `first + count` in
  // ascending column order.
  struct Row {
    std::uint32_t row;
    std::uint32_t first;
    std::uint32_t count;
  };

  bool empty() const { return cells_.empty(); }
  std::uint32_t first_row() const { return rows_.empty() ? 0 : rows_.front().row; }
  std::uint32_t first_column() const { return first_column_; }
  // Last column minus first column plus 1; 0 for an empty sheet.
  std::uint32_t width() const { return width_; }

  // The non-empty rows in ascending order; the first is the range's first row.
  std::span<const Row> rows() const { return rows_; }

  // Column of cell `i` relative to the range's first column, and its value
  // (its text borrowed from this sheet or from its shared strings).
  std::uint32_t column(std::size_t i) const { return cells_[i].column - first_column_; }
  CellValue value(std::size_t i) const;
  // value(i).text when cell `i` holds a text kind (Text, DateTimeIso,
  // DurationIso); none for the other kinds. Cheaper than value(i), for
  // the writing of every cell.
  std::optional<std::string_view> text(std::size_t i) const {
    const Stored& s = cells_[i];
    if (!holds_text(s.kind)) return std::nullopt;
    return stored_text(s);
  }

  // The cell of `row` in the column `column` (relative), empty when it has none.
  CellValue at(const Row& row, std::uint32_t column) const;

 private:
  friend class SheetCellsBuilder;

  // 16 bytes a cell (its row is its Row's): the payload is the integer, the
  // bits of the double, the boolean, the error, the index of a shared text,
  // or where the text lies in the pool (block << 32 | offset).
  struct Stored {
    std::uint64_t payload;
    std::uint32_t length;  // text length in bytes
    std::uint16_t column;
    CellKind kind;
    std::uint8_t flags;
  };
  static constexpr std::uint8_t kDate1904 = 1;
  static constexpr std::uint8_t kDuration = 2;
  static constexpr std::uint8_t kSharedText = 4;  // the text is in the shared strings

  std::string_view stored_text(const Stored& s) const {
    if ((s.flags & kSharedText) != 0) return shared_->at(s.payload);
    return std::string_view(pool_[s.payload >> 32].data() + (s.payload & 0xFFFFFFFF), s.length);
  }

  // Cells and texts grow in blocks, never by copying what is there into a
  // larger buffer, so that a sheet's peak memory is what it holds.
  std::deque<Stored> cells_;
  std::vector<Row> rows_;
  std::vector<std::string> pool_;
  std::shared_ptr<const SharedStrings> shared_;
  std::uint32_t first_column_ = 0;
  std::uint32_t width_ = 0;
};

// Gathers a sheet's cells in any order; a later cell at the same place
// replaces an earlier one. Row and column must be below kMaxRows and
// kMaxColumns (the readers refuse anything else first).
class SheetCellsBuilder {
 public:
  explicit SheetCellsBuilder(std::shared_ptr<const SharedStrings> shared = nullptr);

  // An empty value, or a text kind with the empty text, is not stored.
  // Texts are copied. Fails (false) only for a text of 4 GiB or more, or
  // past 4 Gi cells in one sheet.
  bool add(std::uint32_t row, std::uint32_t column, const CellValue& value);
  // A cell of a text kind: the same as `add` with CellValue::of_text, the
  // way the readers store most cells.
  bool add_text(std::uint32_t row, std::uint32_t column, std::string_view text, CellKind kind = CellKind::Text);
  // A text cell whose text is entry `index` of the shared strings
  // (index < size(), checked by the caller). Fails as `add`.
  bool add_shared(std::uint32_t row, std::uint32_t column, std::size_t index);

  SheetCells finish() &&;

 private:
  bool push(std::uint32_t row, SheetCells::Stored cell);
  std::uint64_t store_text(std::string_view text);

  SheetCells sheet_;
  // While cells arrive in order, rows are formed as they come. Past the
  // first cell out of order, each cell's row is kept beside it and the
  // rows are formed when the sheet is finished.
  bool ordered_ = true;
  std::uint16_t last_column_ = 0;  // of the last cell, while ordered
  std::uint16_t min_column_ = kMaxColumns - 1;
  std::uint16_t max_column_ = 0;
  std::deque<std::uint32_t> row_of_;
};

}  // namespace borelith::excel
