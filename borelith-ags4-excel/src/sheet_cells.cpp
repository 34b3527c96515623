#include <borelith/excel/sheet_cells.h>

#include <algorithm>
#include <string_view>
#include <bit>
#include <limits>

namespace borelith::excel {
namespace {

constexpr std::uint8_t kDate1904 = 1;
constexpr std::uint8_t kDuration = 2;
constexpr std::uint8_t kShared = 4;  // the text is in the shared strings
constexpr std::size_t kPoolBlock = 1 << 20;

}  // namespace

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
      break;
    case CellKind::Text:
    case CellKind::DateTimeIso:
    case CellKind::DurationIso:
      v.text = (s.flags & kShared) != 0
                   ? shared_->at(s.payload)
                   : std::string_view(pool_[s.payload >> 32]).substr(s.payload & 0xFFFFFFFF, s.length);
      break;
  }
  return v;
}

CellValue SheetCells::at(const Row& row, std::uint32_t column) const {
  const auto begin = cells_.begin() + row.first;
  const auto end = begin + row.count;
  const std::uint32_t absolute = column + first_column_;
  const auto it = std::lower_bound(begin, end, absolute, [](const Stored& s, std::uint32_t c) { return s.column < c; });
  if (it == end || it->column != absolute) return CellValue{};
  return value(static_cast<std::size_t>(it - cells_.begin()));
}

SheetCellsBuilder::SheetCellsBuilder(std::shared_ptr<const SharedStrings> shared) {
  sheet_.shared_ = std::move(shared);
}

bool SheetCellsBuilder::add(std::uint32_t row, std::uint32_t column, const CellValue& value) {
  SheetCells::Stored s{};
  s.row = row;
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
      s.flags = static_cast<std::uint8_t>((value.date1904 ? kDate1904 : 0) | (value.duration ? kDuration : 0));
      break;
    case CellKind::Text:
    case CellKind::DateTimeIso:
    case CellKind::DurationIso:
      if (value.text.empty()) return true;
      if (value.text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
      s.payload = store_text(value.text);
      s.length = static_cast<std::uint32_t>(value.text.size());
      break;
  }
  return push(s);
}

bool SheetCellsBuilder::add_shared(std::uint32_t row, std::uint32_t column, std::size_t index) {
  if (sheet_.shared_->at(index).empty()) return true;
  SheetCells::Stored s{};
  s.row = row;
  s.column = static_cast<std::uint16_t>(column);
  s.kind = CellKind::Text;
  s.flags = kShared;
  s.payload = index;
  return push(s);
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

bool SheetCellsBuilder::push(SheetCells::Stored cell) {
  auto& cells = sheet_.cells_;
  if (cells.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  if (ordered_ && !cells.empty()) {
    const SheetCells::Stored& last = cells.back();
    ordered_ = cell.row > last.row || (cell.row == last.row && cell.column > last.column);
  }
  cells.push_back(cell);
  return true;
}

SheetCells SheetCellsBuilder::finish() && {
  auto& cells = sheet_.cells_;
  if (!ordered_) {
    // Cells arrived out of order or twice: sort by place, keeping the
    // cell given last for each place.
    std::stable_sort(cells.begin(), cells.end(), [](const SheetCells::Stored& a, const SheetCells::Stored& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i + 1 < cells.size() && cells[i + 1].row == cells[i].row && cells[i + 1].column == cells[i].column)
        continue;
      cells[out++] = cells[i];
    }
    cells.resize(out);
  }
  std::uint32_t min_column = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t max_column = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const SheetCells::Stored& c = cells[i];
    min_column = std::min<std::uint32_t>(min_column, c.column);
    max_column = std::max<std::uint32_t>(max_column, c.column);
    if (sheet_.rows_.empty() || sheet_.rows_.back().row != c.row)
      sheet_.rows_.push_back(SheetCells::Row{c.row, static_cast<std::uint32_t>(i), 0});
    ++sheet_.rows_.back().count;
  }
  if (!cells.empty()) {
    sheet_.first_column_ = min_column;
    sheet_.width_ = max_column - min_column + 1;
  }
  return std::move(sheet_);
}

}  // namespace borelith::excel
