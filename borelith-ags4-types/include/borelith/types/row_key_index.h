// Rows by key, as the revision diff and the merge pair them (row_pairing.h)
// and the recode and the check index them: where each heading is read, a
// keyed hash of a row's key fields, and an open-addressing table of row ids
// by key whose owner compares the keys.
//
// The hash is SipHash-1-3 under a key drawn at random for each diff or
// merge, so a document cannot be built to put many keys on one hash value
// and make the pairing quadratic.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/prefetch.h>

namespace borelith {

// SipHash with C compression and D finalisation rounds of `bytes` under the
// 128-bit key (k0, k1).
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  static_assert(std::endian::native == std::endian::little, "words are read in host order");
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
  const auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  const auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  };
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, bytes.data() + i, 8);
    compress(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
  }
  compress(last);
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Heading name to its position in a HEADING row; a name given more than
// once maps to its last position.
using HeadingPositions = std::unordered_map<std::string_view, std::uint32_t>;
HeadingPositions heading_positions(std::span<const std::string> headings);

// How one group reads a row's key: the fields of the key columns (a field
// the row is too short for reads as the empty text), or, unkeyed, all the
// row's fields.
class RowKeyReader {
 public:
  // `columns`: the key columns, in key order; empty reads unkeyed.
  RowKeyReader(const ParsedGroup& group, std::vector<std::uint32_t> columns);

  const ParsedGroup& group() const { return *group_; }
  std::uint32_t size(const ParsedRow& row) const {
    return columns_.empty() ? row.count : static_cast<std::uint32_t>(columns_.size());
  }
  std::string_view field(const ParsedRow& row, std::uint32_t i) const {
    const std::uint32_t column = columns_.empty() ? i : columns_[i];
    if (column >= row.count) return {};
    const Span s = spans_[row.first + column];
    return text_.substr(s.start, s.end - s.start);
  }
  std::vector<std::string> owned_key(const ParsedRow& row) const;

 private:
  const ParsedGroup* group_;
  std::string_view text_;
  const Span* spans_;
  std::vector<std::uint32_t> columns_;
};

// The random hash key of one diff or merge.
struct KeyHashSeed {
  std::uint64_t k0 = 0, k1 = 0;
  static KeyHashSeed random();
};

// The hash of a key: its fields in order, each after its length, so that
// field boundaries count.
class KeyHasher {
 public:
  explicit KeyHasher(KeyHashSeed seed) : seed_(seed) {}

  // `field(i)` gives field i of the n fields as a string_view.
  template <class Field>
  std::uint64_t hash(std::uint32_t n, Field field) {
    scratch_.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string_view f = field(i);
      const auto size = static_cast<std::uint32_t>(f.size());
      const char length[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                              static_cast<char>(size >> 24)};
      scratch_.append(length, 4);
      scratch_.append(f);
    }
    return siphash<1, 3>(seed_.k0, seed_.k1, scratch_);
  }

 private:
  KeyHashSeed seed_;
  std::string scratch_;  // the key being hashed
};

// Ids (below 2^32 - 1) by key. The table keeps only each key's hash and id;
// its owner holds the keys and tells, through `same(id)`, whether the key
// stored under an id equals the one looked up.
class KeyTable {
 public:
  // Room for `ids` keys; the table never grows.
  explicit KeyTable(std::size_t ids) : slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * ids))) {}

  // The id stored under the key hashed to `h`, or none.
  template <class Same>
  std::optional<std::uint32_t> find(std::uint64_t h, Same same) const {
    const Slot& slot = slots_[slot_for(h, same)];
    if (slot.id == 0) return std::nullopt;
    return slot.id - 1;
  }
  // The same; when there is none, `id` is stored under the key.
  template <class Same>
  std::optional<std::uint32_t> find_or_insert(std::uint64_t h, Same same, std::uint32_t id) {
    Slot& slot = slots_[slot_for(h, same)];
    if (slot.id != 0) return slot.id - 1;
    slot = {static_cast<std::uint32_t>(h >> 32), id + 1};
    return std::nullopt;
  }
  // Starts fetching the slot where the key hashed to `h` is looked up first,
  // so that a loop over many keys can ask for it a few keys ahead.
  void prefetch(std::uint64_t h) const { prefetch_line(&slots_[h & (slots_.size() - 1)]); }

 private:
  // The upper half of a key's hash and its id plus one (0: an empty slot).
  // Small slots keep the table's random reads few.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t id = 0;
  };

  // The position of the key's slot, or of the empty slot where it would go.
  // At most half full, so that probe runs stay short.
  template <class Same>
  std::size_t slot_for(std::uint64_t h, Same& same) const {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == 0 || (slot.tag == tag && same(slot.id - 1))) return i;
    }
  }

  std::vector<Slot> slots_;  // open addressing, linear probing
};

}  // namespace borelith
