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

// The KEY headings of each group one call asks about (headings_with_status
// under the call's view), listed the first time and kept for the call: a
// parent's serve every child, and an owner's every child keyed on it.
class KeyHeadings {
 public:
  explicit KeyHeadings(const DictView& view) : view_(view) {}
  const std::vector<std::string>& of(std::string_view code);

 private:
  const DictView& view_;
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> lists_;
};

// What one call keeps of the groups it checks, each part built the first
// time a check asks for it.
struct RelationalState {
  explicit RelationalState(const DictView& view) : ancestry(view), keys(view) {}

  KeyIndexCache parents;   // the parents' KEY indexes
  GroupAncestry ancestry;  // the parents looked up
  HeadingColumns columns;  // the HEADING rows indexed
  KeyHeadings keys;        // the KEY headings listed
};

// Rule 10c and its warning and FYI for one group: every child row has its
// row in the declared parent group. `view` already carries the document's
// DICT definitions, and `state` is the call's.
void check_parent_links(const ParsedFile& doc, const ParsedGroup& child, const DictView& view,
                        const CheckOptions& options, RelationalState& state, FindingsMap& map);

// Rules 11a, 11b and 11c: the TRAN delimiter and concatenator, and every
// record link of the document. Reads no dictionary and no option.
void check_record_links(const ParsedFile& doc, FindingsMap& map);

}  // namespace borelith::detail
