/*
 * Builds and queries an index of one group's DATA rows by key. RowKeyReader reads a row's key
 * fields, and hash frames each field with its length before running SipHash-1-3 under a seed from
 * KeyHashSeed::random. The constructor gives each distinct key one slot in an open-addressed table
 * and chains the rows sharing it into a queue in row order. take first tries the row after the
 * last one it handed out, then probes the table, and pops the front of the matching queue. The
 * reader given to the constructor must outlive the index, since same_key reads its rows.
 */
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
  // Each 64-bit half joins two draws from the device, the first in the high bits.
  seed.k0 = (static_cast<std::uint64_t>(device()) << 32) | device();
  seed.k1 = (static_cast<std::uint64_t>(device()) << 32) | device();
  return seed;
}

RowKeyIndex::RowKeyIndex(const RowKeyReader& b, KeyHashSeed seed) : b_(b), seed_(seed) {
  const auto& rows = b.group().rows;
  const std::size_t n = rows.size();
  // Every per-row entry starts as kNone (or untaken); front_ and back_ are only read at the index
  // of a key's first row.
  first_.assign(n, kNone);
  next_.assign(n, kNone);
  taken_.assign(n, 0);
  front_.assign(n, kNone);
  back_.assign(n, kNone);
  // At most half full, so that probe runs stay short.
  slots_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * n)));
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint64_t h = hash(b, rows[r]);
    Slot& slot = find(b, rows[r], h);
    // An empty slot means this is the first row with this key: the slot keeps the hash's high 32
    // bits as a tag and stores r + 1, so that 0 stays free to mean empty.
    if (slot.first == 0) {
      slot = {static_cast<std::uint32_t>(h >> 32), r + 1};
      first_[r] = front_[r] = back_[r] = r;
    } else {
      // A later row with a known key joins the back of that key's queue; rows 0, 2 and 5 sharing a
      // key give front_[0] = 0, next_[0] = 2, next_[2] = 5 and back_[0] = 5.
      const std::uint32_t first = slot.first - 1;
      first_[r] = first;
      next_[back_[first]] = r;
      back_[first] = r;
    }
  }
}

std::optional<std::uint32_t> RowKeyIndex::take(const RowKeyReader& reader, const ParsedRow& row) {
  // Fast path for rows arriving in the same order: when the row after the last one taken is the
  // front of its own queue and has the same key, it is taken without hashing; expected_ past the
  // last row skips the check.
  if (expected_ < first_.size() && front_[first_[expected_]] == expected_ && same_key(reader, row, expected_)) {
    return take_front(first_[expected_]);
  }
  const Slot& slot = find(reader, row, hash(reader, row));
  // No slot means the key is unknown; a front of kNone means every row with that key has already
  // been taken.
  if (slot.first == 0 || front_[slot.first - 1] == kNone) return std::nullopt;
  return take_front(slot.first - 1);
}

std::uint32_t RowKeyIndex::take_front(std::uint32_t first) {
  const std::uint32_t r = front_[first];
  // Advancing the front retires the row from its queue, and setting expected_ to r + 1 primes the
  // fast path for the next lookup.
  front_[first] = next_[r];
  taken_[r] = 1;
  expected_ = r + 1;
  return r;
}

RowKeyIndex::Slot& RowKeyIndex::find(const RowKeyReader& reader, const ParsedRow& row, std::uint64_t h) {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  // Linear probing from the hash's low bits; because the table is at least twice the row count, an
  // empty slot always ends the loop. The tag check avoids comparing fields for most non-matching
  // slots.
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.first == 0 || (slot.tag == tag && same_key(reader, row, slot.first - 1))) return slot;
  }
}

std::uint64_t RowKeyIndex::hash(const RowKeyReader& reader, const ParsedRow& row) {
  // Each field after its length, so that field boundaries count.
  scratch_.clear();
  const std::uint32_t n = reader.size(row);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string_view f = reader.field(row, i);
    const std::uint32_t size = static_cast<std::uint32_t>(f.size());
    // The length goes in as four little-endian bytes, so the fields "AB","C" and "A","BC" hash
    // different byte strings.
    const char length[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                            static_cast<char>(size >> 24)};
    scratch_.append(length, 4);
    scratch_.append(f);
  }
  return siphash<1, 3>(seed_.k0, seed_.k1, scratch_);
}

bool RowKeyIndex::same_key(const RowKeyReader& reader, const ParsedRow& row, std::uint32_t b_row) const {
  const ParsedRow& other = b_.group().rows[b_row];
  const std::uint32_t n = reader.size(row);
  // Keys with different field counts never match, which matters for unkeyed rows of different
  // lengths.
  if (n != b_.size(other)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (reader.field(row, i) != b_.field(other, i)) return false;
  }
  return true;
}

}  // namespace borelith::diff_detail
