// The KEY order of a group's rows as a permutation, worked out from the
// sort keys of the KEY cells (their byte order is the order the cells
// compare in): rows are never moved, only their indices.
//
// The rows go in order one key column at a time, most significant first;
// only rows whose earlier key cells are all equal are ordered by the next
// column. A large run of rows is sorted by its sort keys eight bytes at a
// time with radix sorts (linear in the bytes it looks at, whatever the
// document); a small run is sorted directly. Either way rows with equal
// keys keep their order. Every step works from lists of pending work, never
// by recursion, so that no input can exhaust the stack.
#include <borelith/parse/text.h>

#include "row_order_internal.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace borelith {

void append_key_cell_sort_key(std::string& out, std::string_view cell, bool numeric) {
  // Filled cells before blank ones; in a numeric column numbers (by value)
  // before other texts. A natural sort key starts with 1 or 2.
  if (is_blank(cell)) {
    out.push_back('\x03');
    return;
  }
  if (numeric) {
    const KeyDecimal d = parse_key_decimal(cell);
    if (d.number) {
      out.push_back('\x01');
      append_decimal_sort_key(out, d.negative, d.digits, d.exponent);
      return;
    }
    out.push_back('\x02');
  }
  append_natural_sort_key(out, cell);
}

namespace {

// Runs up to this many rows are sorted directly.
constexpr std::size_t kSmallRun = 48;

// Eight bytes of a key from `offset`, most significant first (zeros past
// its end).
std::uint64_t word_at(std::string_view key, std::size_t offset) {
  unsigned char bytes[8] = {};
  if (offset < key.size()) std::memcpy(bytes, key.data() + offset, std::min<std::size_t>(8, key.size() - offset));
  std::uint64_t word = 0;
  for (const unsigned char b : bytes) word = word << 8 | b;
  return word;
}

// Sorts entries[b, e) by their words, equal words in their order: a radix
// sort a byte at a time, least significant first, over the bytes in which
// some words differ; a short stretch by comparison.
template <class Entry>
void sort_by_word(std::vector<Entry>& entries, std::size_t b, std::size_t e) {
  const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(b);
  const auto end = entries.begin() + static_cast<std::ptrdiff_t>(e);
  if (e - b <= 256) {
    std::stable_sort(begin, end, [](const Entry& x, const Entry& y) { return x.word < y.word; });
    return;
  }
  std::uint64_t all = ~std::uint64_t{0}, any = 0;
  for (auto it = begin; it != end; ++it) {
    all &= it->word;
    any |= it->word;
  }
  std::vector<Entry> other(e - b);
  Entry* from = &*begin;
  Entry* to = other.data();
  for (int shift = 0; shift < 64; shift += 8) {
    if (((all ^ any) >> shift & 0xFF) == 0) continue;  // every word has the same byte here
    std::size_t start[257] = {};
    for (std::size_t i = 0; i < e - b; ++i) ++start[(from[i].word >> shift & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (std::size_t i = 0; i < e - b; ++i) to[start[from[i].word >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != &*begin) std::copy(from, from + (e - b), begin);
}

class KeyPermutation {
 public:
  KeyPermutation(std::size_t count, const std::vector<bool>& numeric, const KeyCells& cells)
      : numeric_(numeric), cells_(cells), order_(count) {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
  }

  std::vector<std::size_t> run() && {
    // Runs of rows still to order, each by key columns from `column` on.
    struct Run {
      std::size_t begin, end, column;
    };
    std::vector<Run> pending{{0, order_.size(), 0}};
    while (!pending.empty()) {
      const Run run = pending.back();
      pending.pop_back();
      const std::size_t m = run.end - run.begin;
      if (m < 2 || run.column == numeric_.size()) continue;
      // Rows already in order (most are) are found so without keeping
      // their keys; others are read again and sorted.
      if (!in_order_as_read(run.begin, run.end, run.column)) {
        read_keys(run.begin, run.end, run.column);
        if (m <= kSmallRun) {
          sort_directly();
        } else {
          sort_by_bytes();
        }
        // Put the rows in the order found.
        moved_.resize(m);
        for (std::size_t i = 0; i < m; ++i) moved_[i] = order_[run.begin + positions_[i]];
        std::copy(moved_.begin(), moved_.end(), order_.begin() + static_cast<std::ptrdiff_t>(run.begin));
      }
      // Rows whose keys are equal so far go on to the next column.
      for (std::size_t first = 0, i = 1; i <= m; ++i) {
        if (i < m && same_[i]) continue;
        if (i - first >= 2) pending.push_back({run.begin + first, run.begin + i, run.column + 1});
        first = i;
      }
    }
    return std::move(order_);
  }

 private:
  std::string_view key(std::size_t i) const {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }

  // The cell of column k of the row at position i of order_, its sort key
  // appended to `out`, the rows a little ahead fetched ahead where the order
  // is not the rows' own (the first column is read in the rows' own order).
  void append_key(std::string& out, std::size_t i, std::size_t e, std::size_t k) {
    constexpr std::size_t kFar = 16, kNear = 8;
    if (cells_.prefetch && k > 0) {
      if (i + kFar < e) cells_.prefetch(order_[i + kFar], false);
      if (i + kNear < e) cells_.prefetch(order_[i + kNear], true);
    }
    append_key_cell_sort_key(out, cells_.cell(order_[i], k), numeric_[k]);
  }

  // Whether the keys of column k of order_[b, e) are in order, each read
  // and compared with the one before, none kept; then same_ tells which
  // equal the one before.
  bool in_order_as_read(std::size_t b, std::size_t e, std::size_t k) {
    same_.assign(e - b, 0);
    previous_.clear();
    append_key(previous_, b, e, k);
    for (std::size_t i = b + 1; i < e; ++i) {
      current_.clear();
      append_key(current_, i, e, k);
      const int c = current_.compare(previous_);
      if (c < 0) return false;
      same_[i - b] = c == 0;
      previous_.swap(current_);
    }
    return true;
  }

  // The keys of column k of order_[b, e), key(i) for the row at b + i.
  void read_keys(std::size_t b, std::size_t e, std::size_t k) {
    bytes_.clear();
    starts_.assign(1, 0);
    // The first column is read in the rows' own order; later ones in an
    // order found, which the CPU cannot foresee.
    for (std::size_t i = b; i < e; ++i) {
      append_key(bytes_, i, e, k);
      starts_.push_back(bytes_.size());
    }
    positions_.resize(e - b);
    std::iota(positions_.begin(), positions_.end(), std::size_t{0});
  }

  void sort_directly() {
    std::stable_sort(positions_.begin(), positions_.end(),
                     [&](std::size_t x, std::size_t y) { return key(x) < key(y); });
    same_.assign(positions_.size(), 0);
    for (std::size_t i = 1; i < positions_.size(); ++i) same_[i] = key(positions_[i]) == key(positions_[i - 1]);
  }

  // A large run: its positions sorted by their keys eight bytes at a time
  // (those every key shares skipped), each time a radix sort that keeps
  // equal words in their order; only positions whose bytes so far are equal
  // go on to the next eight. Equal words are equal keys once a key ends in
  // them: no key is the start of another.
  void sort_by_bytes() {
    const std::size_t m = positions_.size();
    const std::string_view first = key(0);
    std::size_t shared = first.size();
    for (std::size_t i = 1; i < m && shared > 0; ++i) {
      const std::string_view k = key(i);
      std::size_t n = 0;
      for (const std::size_t limit = std::min(shared, k.size()); n < limit && first[n] == k[n];) ++n;
      shared = n;
    }
    entries_.resize(m);
    for (std::size_t i = 0; i < m; ++i) entries_[i] = {0, i};
    struct Task {
      std::size_t begin, end, offset;
    };
    // Within a stretch of equal bytes so far, same_ marks the positions
    // whose word equals the one before.
    same_.assign(m, 0);
    std::vector<Task> pending{{0, m, shared}};
    while (!pending.empty()) {
      const Task task = pending.back();
      pending.pop_back();
      for (std::size_t i = task.begin; i < task.end; ++i) entries_[i].word = word_at(key(entries_[i].position), task.offset);
      sort_by_word(entries_, task.begin, task.end);
      for (std::size_t run = task.begin, i = task.begin + 1; i <= task.end; ++i) {
        if (i < task.end && entries_[i].word == entries_[run].word) {
          same_[i] = 1;
          continue;
        }
        if (i < task.end) same_[i] = 0;
        if (i - run >= 2 && key(entries_[run].position).size() > task.offset + 8)
          pending.push_back({run, i, task.offset + 8});
        run = i;
      }
    }
    for (std::size_t i = 0; i < m; ++i) positions_[i] = entries_[i].position;
  }

  const std::vector<bool>& numeric_;
  const KeyCells& cells_;
  std::vector<std::size_t> order_;
  // The run being ordered: its keys, and its positions in the order found.
  std::string bytes_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> positions_;
  std::vector<unsigned char> same_;  // per position in the order found: its key equals the one before
  std::string previous_, current_;   // two keys read in order
  std::vector<std::size_t> moved_;
  struct Entry {
    std::uint64_t word;
    std::size_t position;
  };
  std::vector<Entry> entries_;
};

}  // namespace

std::vector<std::size_t> key_permutation(std::size_t count, const std::vector<bool>& numeric, const KeyCells& cells) {
  return KeyPermutation(count, numeric, cells).run();
}

}  // namespace borelith
