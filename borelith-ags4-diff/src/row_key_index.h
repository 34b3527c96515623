// Pairing rows by key: the row key of a DATA row, a keyed hash of it, and
// the index of b's rows by key with a first-in, first-out queue per key.
//
// The hash is SipHash-1-3 under a key drawn at random for each index, so a
// document cannot be built to put many keys on one hash value and make the
// pairing quadratic.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <borelith/parse/parsed_file.h>

namespace borelith::diff_detail {

// SipHash with c compression and d finalisation rounds over bytes fed in
// pieces; the digest is that of the pieces laid end to end.
template <int C, int D>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ull),
        v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull),
        v3_(k1 ^ 0x7465646279746573ull) {}

  void update(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0 && (length_ & 7) != 0) {
      push_byte(*p++);
      --n;
    }
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);  // little-endian words
      compress(word);
      length_ += 8;
    }
    while (n > 0) {
      push_byte(*p++);
      --n;
    }
  }

  std::uint64_t finish() {
    const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56);
    compress(last);
    v2_ ^= 0xff;
    for (int i = 0; i < D; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static_assert(std::endian::native == std::endian::little, "words are read in host order");

  void push_byte(char c) {
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * (length_ & 7));
    ++length_;
    if ((length_ & 7) == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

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

// The random hash key of one index.
struct KeyHashSeed {
  std::uint64_t k0 = 0, k1 = 0;
  static KeyHashSeed random();
};

// b's rows by key. Rows that share a key queue up in b's order; each lookup
// takes the queue's first row.
class RowKeyIndex {
 public:
  RowKeyIndex(const RowKeyReader& b, KeyHashSeed seed);

  // The index of the first b row not yet taken whose key equals the key of
  // `row` as `reader` reads it (a row of the other document), taken off its
  // queue; none when there is none left.
  std::optional<std::uint32_t> take(const RowKeyReader& reader, const ParsedRow& row);
  bool taken(std::uint32_t b_row) const { return taken_[b_row] != 0; }

 private:
  std::uint64_t hash(const RowKeyReader& reader, const ParsedRow& row) const;
  bool same_key(const RowKeyReader& reader, const ParsedRow& row, std::uint32_t b_row) const;

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  const RowKeyReader& b_;
  KeyHashSeed seed_;
  std::vector<std::uint64_t> hashes_;  // per b row
  std::vector<std::uint32_t> next_;    // per b row: the next row of its key
  std::vector<std::uint32_t> front_;   // per first row of a key: the queue's first row not taken
  std::vector<std::uint32_t> back_;    // per first row of a key: the queue's last row
  std::vector<std::uint8_t> taken_;
  std::vector<std::uint32_t> slots_;   // open addressing: first row of a key, plus one; 0 empty
};

}  // namespace borelith::diff_detail
