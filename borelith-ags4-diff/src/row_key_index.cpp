#include "row_key_index.h"

#include <bit>
#include <random>

namespace borelith::diff_detail {

RowKeyReader::RowKeyReader(const ParsedGroup& group, std::vector<std::uint32_t> columns)
    : group_(&group), text_(*group.text), spans_(group.spans.data()), columns_(std::move(columns)) {}

std::vector<std::string> RowKeyReader::owned_key(const ParsedRow& row) const {
  std::vector<std::string> key;
  const std::uint32_t n = size(row);
  key.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) key.emplace_back(field(row, i));
  return key;
}

KeyHashSeed KeyHashSeed::random() {
  std::random_device device;
  KeyHashSeed seed;
  seed.k0 = (static_cast<std::uint64_t>(device()) << 32) | device();
  seed.k1 = (static_cast<std::uint64_t>(device()) << 32) | device();
  return seed;
}

RowKeyIndex::RowKeyIndex(const RowKeyReader& b, KeyHashSeed seed) : b_(b), seed_(seed) {
  const auto& rows = b.group().rows;
  const std::size_t n = rows.size();
  hashes_.resize(n);
  next_.assign(n, kNone);
  front_.assign(n, kNone);
  back_.assign(n, kNone);
  taken_.assign(n, 0);
  slots_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * n)), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint64_t h = hash(b, rows[r]);
    hashes_[r] = h;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) {
        slots_[i] = r + 1;
        front_[r] = r;
        back_[r] = r;
        break;
      }
      const std::uint32_t first = slots_[i] - 1;
      if (hashes_[first] == h && same_key(b, rows[r], first)) {
        next_[back_[first]] = r;
        back_[first] = r;
        break;
      }
    }
  }
}

std::optional<std::uint32_t> RowKeyIndex::take(const RowKeyReader& reader, const ParsedRow& row) {
  const std::uint64_t h = hash(reader, row);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t first = slots_[i] - 1;
    if (hashes_[first] != h || !same_key(reader, row, first)) continue;
    const std::uint32_t r = front_[first];
    if (r == kNone) return std::nullopt;
    front_[first] = next_[r];
    taken_[r] = 1;
    return r;
  }
  return std::nullopt;
}

std::uint64_t RowKeyIndex::hash(const RowKeyReader& reader, const ParsedRow& row) const {
  SipHasher<1, 3> h(seed_.k0, seed_.k1);
  const std::uint32_t n = reader.size(row);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string_view f = reader.field(row, i);
    // Each field after its length, so that field boundaries count.
    const std::uint32_t size = static_cast<std::uint32_t>(f.size());
    const char length[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                            static_cast<char>(size >> 24)};
    h.update(std::string_view(length, 4));
    h.update(f);
  }
  return h.finish();
}

bool RowKeyIndex::same_key(const RowKeyReader& reader, const ParsedRow& row, std::uint32_t b_row) const {
  const ParsedRow& other = b_.group().rows[b_row];
  const std::uint32_t n = reader.size(row);
  if (n != b_.size(other)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (reader.field(row, i) != b_.field(other, i)) return false;
  }
  return true;
}

}  // namespace borelith::diff_detail
