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
#include <unordered_map>
#include <vector>

namespace borelith::detail {

// A cell-level location naming the 0-based row's 1-based DATA row number.
Location row_location(std::size_t row_index);

// The texts joined with "|" between neighbours.
std::string join_cells(std::span<const std::string_view> cells);

// The column of each heading of the groups one call checks, each HEADING
// row indexed the first time a check asks for it and kept for the call: a
// parent's serves every child.
class HeadingColumns {
 public:
  const NameIndex& of(const ParsedGroup& group);

 private:
  std::unordered_map<const ParsedGroup*, NameIndex> indexes_;
};

// Rule 10c and its warning and FYI for one group: every child row has its
// row in the declared parent group. `view` already carries the document's
// DICT definitions; `cache` holds the parents indexed so far in this call,
// `ancestry` the parents looked up so far in it and `columns` the HEADING
// rows indexed so far.
void check_parent_links(const ParsedFile& doc, const ParsedGroup& child, const DictView& view,
                        const CheckOptions& options, KeyIndexCache& cache, GroupAncestry& ancestry,
                        HeadingColumns& columns, FindingsMap& map);

// Rules 11a, 11b and 11c: the TRAN delimiter and concatenator, and every
// record link of the document. Reads no dictionary and no option.
void check_record_links(const ParsedFile& doc, FindingsMap& map);

}  // namespace borelith::detail
