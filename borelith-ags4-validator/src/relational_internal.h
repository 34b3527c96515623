// The phases of the relational rule module (Rules 10 and 11) and what they
// share. check_relational (rules/relational.cpp) runs the KEY and REQUIRED
// checks and the parent links group by group, then the record links once.
#pragma once

#include "lookup_indexes_internal.h"

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/findings.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith::detail {

// How often each tuple of cells occurs among a group's rows, the rows laid
// out flat, `width` texts per row (row_tuples). Tuples are compared element
// by element, exactly. Open addressing over one array of slots, so that a
// lookup costs one probe into memory in the common case; it keeps views
// into `cells`, which must outlive it.
class TupleCounts {
 public:
  TupleCounts(std::span<const std::string_view> cells, std::size_t width);

  // How many rows hold the same tuple as row `row`.
  std::uint32_t count_of_row(std::size_t row) const { return counts_[first_[row]]; }
  // How many rows hold `tuple` (of `width` texts).
  std::uint32_t count_of(std::span<const std::string_view> tuple) const;

 private:
  // 8 bytes, so that a large group's table stays small.
  struct Slot {
    std::uint32_t tag = 0;   // high half of the tuple's hash
    std::uint32_t rows = 0;  // 0: empty; else 1 + the first row holding the tuple
  };
  std::span<const std::string_view> row_cells(std::size_t row) const { return cells_.subspan(row * width_, width_); }
  std::size_t find(std::span<const std::string_view> tuple, std::uint64_t hash) const;

  std::span<const std::string_view> cells_;
  std::size_t width_;
  std::vector<Slot> slots_;              // a power of two, at most half full
  std::vector<std::uint32_t> first_;     // per row: the first row holding its tuple
  std::vector<std::uint32_t> counts_;    // per first row: how many rows hold its tuple
};

// The cells of every DATA row at `columns`, laid out row after row,
// `columns.size()` texts per row; a missing cell is the empty text.
std::vector<std::string_view> row_tuples(const ParsedGroup& group, std::span<const std::uint32_t> columns);

// A cell-level location naming the 0-based row's 1-based DATA row number.
Location row_location(std::size_t row_index);

// The texts joined with "|" between neighbours.
std::string join_cells(std::span<const std::string_view> cells);

// Rule 10c and its warning and FYI for one group: every child row has its
// row in the declared parent group. `view` already carries the document's
// DICT definitions; `cache` holds the parents indexed so far in this call.
void check_parent_links(const ParsedFile& doc, const ParsedGroup& child, const DictView& view,
                        const CheckOptions& options, KeyIndexCache& cache, FindingsMap& map);

// Rules 11a, 11b and 11c: the TRAN delimiter and concatenator, and every
// record link of the document. Reads no dictionary and no option.
void check_record_links(const ParsedFile& doc, FindingsMap& map);

}  // namespace borelith::detail
