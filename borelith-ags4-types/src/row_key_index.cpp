/*
 * Maps heading names to their column positions, reads a row's key fields through a reader bound to
 * one parsed group, and draws a random seed for key hashing.
 */
#include <borelith/types/row_key_index.h>

#include <random>

namespace borelith {

HeadingPositions heading_positions(std::span<const std::string> headings) {
  HeadingPositions positions;
  // insert_or_assign lets a repeated heading keep its last position: headings {A, B, A} map A to
  // 2.
  for (std::uint32_t i = 0; i < headings.size(); ++i) positions.insert_or_assign(headings[i], i);
  return positions;
}

RowKeyReader::RowKeyReader(const ParsedGroup& group, std::vector<std::uint32_t> columns)
    : group_(&group), text_(*group.text), spans_(group.spans.data()), columns_(std::move(columns)) {}

std::vector<std::string> RowKeyReader::owned_key(const ParsedRow& row) const {
  std::vector<std::string> key;
  const std::uint32_t n = size(row);
  key.reserve(n);
  // Each key field becomes an owned std::string, so the key holds its own copies of the field
  // texts.
  for (std::uint32_t i = 0; i < n; ++i) key.emplace_back(field(row, i));
  return key;
}

KeyHashSeed KeyHashSeed::random() {
  std::random_device device;
  KeyHashSeed seed;
  // Each 64-bit half joins two device draws, the first shifted into the upper 32 bits.
  seed.k0 = (static_cast<std::uint64_t>(device()) << 32) | device();
  seed.k1 = (static_cast<std::uint64_t>(device()) << 32) | device();
  return seed;
}

}  // namespace borelith
