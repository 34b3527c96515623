/*
 * Packs rows of optional text cells into blocks of kRowsPerBlock rows. Each block holds one text
 * buffer, per-cell end offsets counted from the row's first byte, per-cell absent flags, and each
 * row's first cell index and first text offset. append fills the last block and opens a new one at
 * each block boundary. Readers locate a row's block and rebuild views into its text, and
 * release_before empties whole blocks lying below a row.
 */
#include <borelith/emit/merged_group.h>

#include <borelith/platform/prefetch.h>

#include <algorithm>
#include <limits>

namespace borelith {

bool MergedRows::append(std::span<const std::optional<std::string_view>> cells) {
  if (size_ % kRowsPerBlock == 0) {
    if (!blocks_.empty()) {
      // A full block keeps exactly what it holds.
      Block& full = blocks_.back();
      full.text.shrink_to_fit();
      full.ends.shrink_to_fit();
      full.absent.shrink_to_fit();
    }
    blocks_.emplace_back();
  }
  Block& block = blocks_.back();
  std::uint64_t total = block.text.size();
  for (const auto& cell : cells) total += cell ? cell->size() : 0;
  // Offsets are 32-bit, so a row that would overflow the block's text size or cell count is
  // refused. A block opened just for that row is removed, which leaves size_ on a boundary so the
  // next append opens a block again.
  if (total > std::numeric_limits<std::uint32_t>::max() ||
      block.ends.size() + cells.size() > std::numeric_limits<std::uint32_t>::max()) {
    if (block.row_start.empty()) blocks_.pop_back();
    return false;
  }
  block.row_first.push_back(static_cast<std::uint32_t>(block.ends.size()));
  block.row_start.push_back(static_cast<std::uint32_t>(block.text.size()));
  // Ends run from the row's start: cells "ab", absent, "c" give ends 2, 2, 3. The absent flag is
  // what tells the empty middle cell apart from an empty string.
  std::uint32_t end = 0;
  for (const auto& cell : cells) {
    if (cell) {
      block.text.append(*cell);
      end += static_cast<std::uint32_t>(cell->size());
      text_bytes_ += cell->size();
      quotes_ += static_cast<std::size_t>(std::count(cell->begin(), cell->end(), '"'));
    }
    block.ends.push_back(end);
    block.absent.push_back(!cell);
  }
  cells_ += cells.size();
  ++size_;
  return true;
}

void MergedRows::release_before(std::size_t row) {
  for (std::size_t b = 0; b < blocks_.size() && (b + 1) * kRowsPerBlock <= row; ++b) blocks_[b] = Block{};
}

std::size_t MergedRows::row_size(std::size_t row) const {
  const auto [block, r] = locate(row);
  const std::size_t next = r + 1 < block->row_first.size() ? block->row_first[r + 1] : block->ends.size();
  return next - block->row_first[r];
}

std::optional<std::string_view> MergedRows::cell(std::size_t row, std::size_t column) const {
  const auto [block, r] = locate(row);
  const std::size_t i = block->row_first[r] + column;
  if (block->absent[i]) return std::nullopt;
  const std::uint32_t begin = column == 0 ? 0 : block->ends[i - 1];
  return std::string_view(block->text).substr(block->row_start[r] + begin, block->ends[i] - begin);
}

void MergedRows::prefetch_index(std::size_t row) const {
  const auto [block, r] = locate(row);
  prefetch_line(block->row_first.data() + r);
  prefetch_line(block->row_start.data() + r);
}

void MergedRows::prefetch_cells(std::size_t row) const {
  const auto [block, r] = locate(row);
  prefetch_line(block->ends.data() + block->row_first[r]);
  prefetch_line(block->text.data() + block->row_start[r]);
}

std::vector<std::optional<std::string_view>> MergedRows::row(std::size_t row) const {
  std::vector<std::optional<std::string_view>> cells;
  const std::size_t n = row_size(row);
  cells.reserve(n);
  for (std::size_t k = 0; k < n; ++k) cells.push_back(cell(row, k));
  return cells;
}

}  // namespace borelith
