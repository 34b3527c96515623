#include <borelith/emit/merged_group.h>

#include <limits>

namespace borelith {

bool MergedRows::append(std::span<const std::optional<std::string_view>> cells) {
  std::uint64_t total = 0;
  for (const auto& cell : cells) total += cell ? cell->size() : 0;
  if (total > std::numeric_limits<std::uint32_t>::max()) return false;
  row_first_.push_back(ends_.size());
  row_start_.push_back(text_.size());
  std::uint32_t end = 0;
  for (const auto& cell : cells) {
    if (cell) {
      text_.append(*cell);
      end += static_cast<std::uint32_t>(cell->size());
    }
    ends_.push_back(end);
    absent_.push_back(!cell);
  }
  return true;
}

void MergedRows::reserve(std::size_t rows, std::size_t cells, std::size_t text_bytes) {
  row_first_.reserve(rows);
  row_start_.reserve(rows);
  ends_.reserve(cells);
  absent_.reserve(cells);
  text_.reserve(text_bytes);
}

std::optional<std::string_view> MergedRows::cell(std::size_t row, std::size_t column) const {
  const std::uint64_t first = first_cell(row);
  const std::uint64_t i = first + column;
  if (absent_[i]) return std::nullopt;
  const std::uint32_t begin = column == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(row_start_[row] + begin, ends_[i] - begin);
}

std::vector<std::optional<std::string_view>> MergedRows::row(std::size_t row) const {
  std::vector<std::optional<std::string_view>> cells;
  const std::size_t n = row_size(row);
  cells.reserve(n);
  for (std::size_t k = 0; k < n; ++k) cells.push_back(cell(row, k));
  return cells;
}

bool MergedRows::operator==(const MergedRows& other) const {
  if (size() != other.size()) return false;
  for (std::size_t r = 0; r < size(); ++r) {
    if (row(r) != other.row(r)) return false;
  }
  return true;
}

}  // namespace borelith
