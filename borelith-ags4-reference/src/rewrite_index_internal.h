// The rewrites of a RecodeMap found by heading and code in constant time.
// An ABBR group may hold tens of thousands of codes under one heading, and
// a tree lookup per row costs a cache miss per level; the map itself stays
// the one ordered source of the rewrites. The hash is keyed at random, so
// no set of codes can be built to collide.
#pragma once

#include <borelith/reference/recode.h>
#include <borelith/types/row_key_index.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borelith::detail {

class RewriteIndex {
 public:
  // Borrows `rewrites`, which must outlive the index and stay unchanged.
  explicit RewriteIndex(const RecodeMap& rewrites) : hasher_(KeyHashSeed::random()) {
    std::size_t count = 0;
    for (const auto& [heading, codes] : rewrites) count += codes.size();
    entries_.reserve(count);
    // Equal targets are found as one string: a letter-case set sends
    // thousands of spellings to one code, each a copy of its own in the
    // map, and the rows that look them up would otherwise read each copy
    // from wherever it lies.
    KeyTable distinct(count);
    std::vector<const std::string*> targets;
    for (const auto& [heading, codes] : rewrites) {
      for (const auto& entry : codes) {
        const std::string& target = entry.second;  // a plain reference, for the lambdas below
        const std::string* shared = &target;
        if (!targets.empty() && *targets.back() == target) {
          shared = targets.back();
        } else {
          const auto id = static_cast<std::uint32_t>(targets.size());
          const auto known = distinct.find_or_insert(
              hasher_.hash(1, [&](std::uint32_t) { return std::string_view(target); }),
              [&](std::uint32_t other) { return *targets[other] == target; }, id);
          if (known) {
            shared = targets[*known];
          } else {
            targets.push_back(&target);
          }
        }
        entries_.push_back({heading, entry.first, shared});
      }
    }
    table_.emplace(entries_.size());
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
      const Entry& e = entries_[id];
      table_->find_or_insert(hash(e.heading, e.code), [&](std::uint32_t other) { return same(other, e.heading, e.code); },
                             id);
    }
  }

  // The new code of `code` under `heading`, or none.
  const std::string* find(std::string_view heading, std::string_view code) const {
    return find_hashed(hash(heading, code), heading, code);
  }

  // find() of n (heading, code) pairs, `pair(i)` giving the i-th, into
  // `out`: all hashed first, then looked up with the table's slot fetched a
  // few pairs ahead, which hides most of a large table's cache misses.
  template <class Pair>
  void find_many(std::size_t n, Pair pair, std::vector<const std::string*>& out) const {
    constexpr std::size_t kAhead = 8;
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto [heading, code] = pair(i);
      hashes[i] = hash(heading, code);
    }
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) table_->prefetch(hashes[i + kAhead]);
      const auto [heading, code] = pair(i);
      out[i] = find_hashed(hashes[i], heading, code);
    }
  }

 private:
  struct Entry {
    std::string_view heading, code;
    const std::string* target;
  };
  const std::string* find_hashed(std::uint64_t h, std::string_view heading, std::string_view code) const {
    const auto id = table_->find(h, [&](std::uint32_t other) { return same(other, heading, code); });
    return id ? entries_[*id].target : nullptr;
  }
  std::uint64_t hash(std::string_view heading, std::string_view code) const {
    return hasher_.hash(2, [&](std::uint32_t i) { return i == 0 ? heading : code; });
  }
  bool same(std::uint32_t id, std::string_view heading, std::string_view code) const {
    return entries_[id].heading == heading && entries_[id].code == code;
  }

  mutable KeyHasher hasher_;  // its buffer only
  std::vector<Entry> entries_;
  std::optional<KeyTable> table_;
};

}  // namespace borelith::detail
