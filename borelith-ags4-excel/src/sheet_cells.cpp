/*
 * Builds and reads the cell store of one sheet. SheetCellsBuilder packs each non-empty cell into a
 * fixed-size Stored record, puts inline text into pooled blocks and shared text in as an index,
 * and charges every cell and byte of text against the WorkbookLimits it was given. Cells that
 * arrive in row and column order build the row index directly; the first one out of order switches
 * to a per-cell row list that finish sorts. After finish, SheetCells::at finds a cell within its
 * row and value decodes the record back into a CellValue.
 */
#include <borelith/excel/sheet_cells.h>

#include <algorithm>
#include <string_view>
#include <bit>
#include <limits>

namespace borelith::excel {
namespace {

// Each text pool block reserves at least 1 MiB (1,048,576 bytes); a longer text gets a block of
// its own length.
constexpr std::size_t kPoolBlock = 1 << 20;

}  // namespace

// Decodes the record at index i; the text kinds read their text back through stored_text.
CellValue SheetCells::value(std::size_t i) const {
  const Stored& s = cells_[i];
  CellValue v;
  v.kind = s.kind;
  switch (s.kind) {
    case CellKind::Empty: break;
    case CellKind::Integer: v.integer = static_cast<std::int64_t>(s.payload); break;
    case CellKind::Float: v.number = std::bit_cast<double>(s.payload); break;
    case CellKind::Boolean: v.boolean = s.payload != 0; break;
    case CellKind::Error: v.error = static_cast<CellError>(s.payload); break;
    case CellKind::DateTimeSerial:
      v.number = std::bit_cast<double>(s.payload);
      v.date1904 = (s.flags & kDate1904) != 0;
      v.duration = (s.flags & kDuration) != 0;
      v.time_of_day = (s.flags & kTimeOfDay) != 0;
      break;
    case CellKind::Text:
    case CellKind::DateTimeIso:
    case CellKind::DurationIso:
      v.text = stored_text(s);
      break;
  }
  return v;
}

// `column` counts from the sheet's first column: with first_column_ 2, column 0 looks for stored
// column 2. Every row holds at least one cell, so row.first is always a valid index. An absent
// cell reads as an Empty value.
CellValue SheetCells::at(const Row& row, std::uint32_t column) const {
  const std::uint32_t absolute = column + first_column_;
  // Most often asked for: the row's first cell (the tag column).
  if (cells_[row.first].column == absolute) return value(row.first);
  const auto begin = cells_.begin() + row.first;
  const auto end = begin + row.count;
  const auto it = std::lower_bound(begin, end, absolute, [](const Stored& s, std::uint32_t c) { return s.column < c; });
  if (it == end || it->column != absolute) return CellValue{};
  return value(static_cast<std::size_t>(it - cells_.begin()));
}

std::string limit_refusal(std::string_view what, std::uint64_t allowance, std::string_view bomb) {
  return "the workbook holds more than " + std::to_string(allowance) + " " + std::string(what) +
         ", far more than an AGS4 workbook of its size needs; refused as a likely " + std::string(bomb);
}

// The allowance is recomputed from the compressed bytes read so far, while the amount used (old
// allowance minus old room) is carried over: with an allowance of 100 and room 30 (70 used), a new
// allowance of 150 leaves room 80.
bool WorkbookLimits::take_past_room(Count& count, std::uint64_t n) {
  const bool text = &count == &text_;
  const std::uint64_t allowance = text ? std::max(text_floor_, compressed() * kTextPerCompressedByte)
                                       : std::max(cell_floor_, compressed() / kCompressedBytesPerCell);
  // What was taken never passes the allowance of its time, and no
  // allowance shrinks.
  count.room = allowance - (count.allowance - count.room);
  count.allowance = allowance;
  if (n <= count.room) {
    count.room -= n;
    return true;
  }
  // Which count ran out is told by its address, and that picks the refusal message.
  if (text) refusal_ = limit_refusal("bytes of text", allowance, "decompression bomb");
  else if (&count == &cells_) refusal_ = limit_refusal("non-empty cells", allowance, "cell bomb");
  else refusal_ = limit_refusal("shared strings", allowance, "decompression bomb");
  return false;
}

SheetCellsBuilder::SheetCellsBuilder(std::shared_ptr<const SharedStrings> shared, WorkbookLimits* limits)
    : limits_(limits) {
  sheet_.shared_ = std::move(shared);
}

// Without a limit breach, a false from the builder came from a 32-bit cap on text length or cell
// count.
std::string SheetCellsBuilder::refusal() const {
  if (over_limits_) return limits_->refusal();
  return "the sheet holds more cells or text than can be read";
}

// Returns false when the cell cannot be kept; an Empty cell stores nothing and counts toward no
// limit or column range.
bool SheetCellsBuilder::add(std::uint32_t row, std::uint32_t column, const CellValue& value) {
  SheetCells::Stored s{};
  s.column = static_cast<std::uint16_t>(column);
  s.kind = value.kind;
  switch (value.kind) {
    case CellKind::Empty: return true;
    case CellKind::Integer: s.payload = static_cast<std::uint64_t>(value.integer); break;
    case CellKind::Float: s.payload = std::bit_cast<std::uint64_t>(value.number); break;
    case CellKind::Boolean: s.payload = value.boolean ? 1 : 0; break;
    case CellKind::Error: s.payload = static_cast<std::uint64_t>(value.error); break;
    case CellKind::DateTimeSerial:
      s.payload = std::bit_cast<std::uint64_t>(value.number);
      s.flags = static_cast<std::uint8_t>((value.date1904 ? SheetCells::kDate1904 : 0) |
                                          (value.duration ? SheetCells::kDuration : 0) |
                                          (value.time_of_day ? SheetCells::kTimeOfDay : 0));
      break;
    case CellKind::Text:
    case CellKind::DateTimeIso:
    case CellKind::DurationIso: return add_text(row, column, value.text, value.kind);
  }
  return push(row, s);
}

bool SheetCellsBuilder::add_text(std::uint32_t row, std::uint32_t column, std::string_view text, CellKind kind) {
  // An empty text is kept as no cell at all, like an Empty value.
  if (text.empty()) return true;
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  if (limits_ != nullptr && !limits_->take_text(text.size())) {
    over_limits_ = true;
    return false;
  }
  SheetCells::Stored s{};
  // The payload packs the pool block's index in the high 32 bits and the offset inside it in the
  // low 32 bits: block 2, offset 500 gives (2 << 32) | 500.
  s.payload = store_text(text);
  s.length = static_cast<std::uint32_t>(text.size());
  s.column = static_cast<std::uint16_t>(column);
  s.kind = kind;
  return push(row, s);
}

bool SheetCellsBuilder::add_shared(std::uint32_t row, std::uint32_t column, std::size_t index) {
  const std::size_t length = sheet_.shared_->at(index).size();
  if (length == 0) return true;
  // The text is held once but written out for every cell that names it, so
  // each naming counts as much text as an inline one: a workbook of a few
  // kilobytes cannot name one long text into gigabytes of output.
  if (limits_ != nullptr && !limits_->take_text(length)) {
    over_limits_ = true;
    return false;
  }
  SheetCells::Stored s{};
  s.column = static_cast<std::uint16_t>(column);
  s.kind = CellKind::Text;
  s.flags = SheetCells::kSharedText;
  // For shared text the payload is the shared string's index and kSharedText marks it, so no text
  // is copied into the pool.
  s.payload = index;
  return push(row, s);
}

std::uint64_t SheetCellsBuilder::store_text(std::string_view text) {
  auto& pool = sheet_.pool_;
  // A text goes whole into the last block when it fits, else into a new
  // block (of its own size when it is larger than a block).
  if (pool.empty() || pool.back().size() + text.size() > pool.back().capacity()) {
    pool.emplace_back();
    pool.back().reserve(std::max(kPoolBlock, text.size()));
  }
  const std::uint64_t at = (std::uint64_t{pool.size() - 1} << 32) | pool.back().size();
  pool.back() += text;
  return at;
}

bool SheetCellsBuilder::push(std::uint32_t row, SheetCells::Stored cell) {
  auto& cells = sheet_.cells_;
  auto& rows = sheet_.rows_;
  // Row::first is 32-bit, so the cell count is held below that range.
  if (cells.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  if (limits_ != nullptr && !limits_->take_cell()) {
    over_limits_ = true;
    return false;
  }
  if (ordered_) {
    // A cell extends the last row only when its column is greater than the previous one; a
    // repeated or lower column in the same row, or a lower row, leaves the ordered path.
    if (!rows.empty() && row == rows.back().row && cell.column > last_column_) {
      ++rows.back().count;
    } else if (rows.empty() || row > rows.back().row) {
      rows.push_back(SheetCells::Row{row, static_cast<std::uint32_t>(cells.size()), 1});
    } else {
      // The first cell out of order: from here on rows are kept per cell.
      ordered_ = false;
      // Each row expands into one entry per stored cell so row_of_ lines up with cells; the cell
      // that broke the order is then recorded below like every later one.
      for (const SheetCells::Row& r : rows) row_of_.insert(row_of_.end(), r.count, r.row);
      rows.clear();
    }
    last_column_ = cell.column;
  }
  if (!ordered_) row_of_.push_back(row);
  // The range's columns, taken as cells come: a pass over the cells once
  // they are all stored would fetch them back from memory.
  min_column_ = std::min(min_column_, cell.column);
  max_column_ = std::max(max_column_, cell.column);
  cells.push_back(cell);
  return true;
}

SheetCells SheetCellsBuilder::finish() && {
  auto& cells = sheet_.cells_;
  auto& rows = sheet_.rows_;
  if (!ordered_) {
    // Sort by place, keeping the cell given last for each place.
    std::vector<std::uint32_t> order(cells.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so cells at one place keep their order of arrival and the last one ends each run:
    // cells given as (row 2, col 1), (row 1, col 3), (row 2, col 1) sort to second, first, third;
    // the first is skipped, and rows 1 and 2 get one cell each.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return row_of_[a] != row_of_[b] ? row_of_[a] < row_of_[b] : cells[a].column < cells[b].column;
    });
    std::deque<SheetCells::Stored> sorted;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::uint32_t i = order[k];
      if (k + 1 < order.size()) {
        const std::uint32_t j = order[k + 1];
        if (row_of_[j] == row_of_[i] && cells[j].column == cells[i].column) continue;
      }
      if (rows.empty() || rows.back().row != row_of_[i])
        rows.push_back(SheetCells::Row{row_of_[i], static_cast<std::uint32_t>(sorted.size()), 0});
      ++rows.back().count;
      sorted.push_back(cells[i]);
    }
    // The store now holds only the kept cells in place order, so the per-cell row list is no
    // longer needed.
    cells = std::move(sorted);
    row_of_.clear();
  }
  // A sheet of no cells leaves the column range unset. The width counts both ends: columns 3 to 7
  // give 5.
  if (!cells.empty()) {
    sheet_.first_column_ = min_column_;
    sheet_.width_ = max_column_ - min_column_ + 1;
  }
  return std::move(sheet_);
}

}  // namespace borelith::excel
