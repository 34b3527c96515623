// The cells of one worksheet as every workbook reader hands them to the
// bridge: only the non-empty cells are stored (sparsely, row by row), so a
// lone cell at the last row and column costs one entry, not a rectangle.
//
// The range of a sheet is the bounding box of its non-empty cells; a text
// cell holding the empty text counts as empty. Row and column numbers are
// 0-based and absolute (row 0 is the sheet's row 1, column 0 its column A).
#pragma once

#include <algorithm>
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
// The longest text one cell may hold, far beyond the 32,767 characters
// spreadsheet programs allow, so that a cell made of many runs of text
// cannot grow without bound before it is stored.
inline constexpr std::size_t kMaxCellText = std::size_t{16} << 20;

// Appends the letters that name column `column` ("A" for 0, "AA" for 26,
// "XFD" for the last).
inline void append_column_letters(std::string& out, std::uint32_t column) {
  char letters[8];
  int n = 0;
  for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out += letters[--n];
}

// The name of the cell at 0-based `row` and `column`, as a spreadsheet
// shows it: "B12" for row 11, column 1.
inline std::string cell_name(std::uint32_t row, std::uint32_t column) {
  std::string out;
  append_column_letters(out, column);
  return out + std::to_string(std::uint64_t{row} + 1);
}

// The refusal of a workbook that holds more than `allowance` of `what`,
// as a likely `bomb`.
std::string limit_refusal(std::string_view what, std::uint64_t allowance, std::string_view bomb);

// What one workbook may hold over all its sheets: non-empty cells, shared
// strings and bytes of text, each counted as it is read, so that a reader
// stops at the first one past its allowance. Text counts as it is read,
// a shared string again in every cell that names it, and the conversion to
// AGS4 counts what it writes beyond those texts (the cells of every DATA
// row, empty ones too, and the texts it makes of numbers, dates and the
// like), so that what a workbook converts to is bounded by the text
// allowance however often its cells name one text and however few cells
// its rows hold. Each allowance is a floor, far
// above what the workbook of an AGS4 file of 100 MB holds (9.6 million
// cells and 70 MB of text), raised for a zip package by the compressed size
// of the parts read so far: real workbooks hold under 0.4 cells and under 3
// bytes of text for each compressed byte, bombs many times more.
class WorkbookLimits {
 public:
  static constexpr std::uint64_t kCellFloor = std::uint64_t{1} << 24;
  static constexpr std::uint64_t kCompressedBytesPerCell = 2;
  static constexpr std::uint64_t kTextFloor = std::uint64_t{512} << 20;
  static constexpr std::uint64_t kTextPerCompressedByte = 8;

  // `compressed_read`, when given, counts the compressed bytes of the parts
  // read so far, and must outlive the limits. (Other floors are for tests.)
  explicit WorkbookLimits(const std::uint64_t* compressed_read = nullptr, std::uint64_t cell_floor = kCellFloor,
                          std::uint64_t text_floor = kTextFloor)
      : compressed_read_(compressed_read), cell_floor_(cell_floor), text_floor_(text_floor) {}

  // Each takes its share of an allowance; false, with refusal() saying why
  // and nothing taken, when the allowance would be passed.
  bool take_cell() { return take_cells(1); }
  bool take_cells(std::uint64_t n) { return take(cells_, n); }
  bool take_shared_string() { return take(shared_strings_, 1); }
  bool take_text(std::uint64_t bytes) { return take(text_, bytes); }

  const std::string& refusal() const { return refusal_; }

 private:
  // One allowance as it was last worked out, and the room left in it (what
  // was taken is their difference). Allowances only grow (the compressed
  // bytes read only grow), so a take within that room needs nothing worked
  // out: the readers take a share for every cell.
  struct Count {
    std::uint64_t allowance = 0;
    std::uint64_t room = 0;
  };

  bool take(Count& count, std::uint64_t n) {
    if (n <= count.room) {
      count.room -= n;
      return true;
    }
    return take_past_room(count, n);
  }
  // Works the allowance out afresh, then takes `n` or refuses.
  bool take_past_room(Count& count, std::uint64_t n);

  std::uint64_t compressed() const { return compressed_read_ == nullptr ? 0 : *compressed_read_; }

  const std::uint64_t* compressed_read_;
  std::uint64_t cell_floor_;
  std::uint64_t text_floor_;
  Count cells_;
  Count shared_strings_;
  Count text_;
  std::string refusal_;
};

// A workbook's table of shared texts (XLSX and XLSB keep each distinct text
// once), held in one pool. Built once, then shared read-only by its sheets.
class SharedStrings {
 public:
  // Counts what it holds against `limits` when given (which must outlive
  // the building).
  explicit SharedStrings(WorkbookLimits* limits = nullptr) : limits_(limits) {}

  // Appends to the text being built; `finish_item` closes it. Both fail
  // once the workbook's limits are spent (limits->refusal() says why).
  bool append(std::string_view piece) {
    if (limits_ != nullptr && !limits_->take_text(piece.size())) return false;
    pool_ += piece;
    return true;
  }
  bool finish_item() {
    if (limits_ != nullptr && !limits_->take_shared_string()) return false;
    ends_.push_back(pool_.size());
    return true;
  }

  // Why append or finish_item failed.
  const std::string& refusal() const { return limits_->refusal(); }

  std::size_t size() const { return ends_.size(); }
  std::string_view at(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(pool_).substr(start, ends_[i] - start);
  }

 private:
  WorkbookLimits* limits_;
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
  static constexpr std::uint8_t kTimeOfDay = 8;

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
  // Counts the cells and texts it stores against `limits` when given
  // (which must outlive the builder).
  explicit SheetCellsBuilder(std::shared_ptr<const SharedStrings> shared = nullptr, WorkbookLimits* limits = nullptr);

  // An empty value, or a text kind with the empty text, is not stored.
  // Texts are copied. Fails (false) once the workbook's limits are spent,
  // and for a text of 4 GiB or more or past 4 Gi cells in one sheet;
  // refusal() says why.
  bool add(std::uint32_t row, std::uint32_t column, const CellValue& value);
  // A cell of a text kind: the same as `add` with CellValue::of_text, the
  // way the readers store most cells.
  bool add_text(std::uint32_t row, std::uint32_t column, std::string_view text, CellKind kind = CellKind::Text);
  // A text cell whose text is entry `index` of the shared strings
  // (index < size(), checked by the caller); the text counts against the
  // workbook's limits each time, as an inline one would. Fails as `add`.
  bool add_shared(std::uint32_t row, std::uint32_t column, std::size_t index);

  SheetCells finish() &&;

  // Why the last add failed.
  std::string refusal() const;

 private:
  bool push(std::uint32_t row, SheetCells::Stored cell);
  std::uint64_t store_text(std::string_view text);

  SheetCells sheet_;
  WorkbookLimits* limits_;
  bool over_limits_ = false;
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
