// A document's own DICT definitions: for each group code the headings its
// DICT group declares, and the parent a DICT GROUP row gives.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <borelith/parse/parsed_file.h>

namespace borelith {

// One heading as a DICT row declares it; texts as written (no trimming, no
// case change, no validation). Absent cells are empty.
struct HeadingRow {
  std::string heading;      // DICT_HDNG
  std::string status;       // DICT_STAT
  std::string type;         // DICT_DTYP
  std::string unit;         // DICT_UNIT
  std::string description;  // DICT_DESC
};

// The eight cells of one DICT data row, in this order.
struct DictRowCells {
  std::string_view dict_type;  // DICT_TYPE
  std::string_view group;      // DICT_GRP
  std::string_view heading;    // DICT_HDNG
  std::string_view status;     // DICT_STAT
  std::string_view data_type;  // DICT_DTYP
  std::string_view unit;       // DICT_UNIT
  std::string_view parent;     // DICT_PGRP
  std::string_view description;  // DICT_DESC
};

// Owns all its texts; keys compared byte for byte.
struct FileDictOverlay {
  // group code -> headings in DICT row order, at most one per name
  std::map<std::string, std::vector<HeadingRow>, std::less<>> headings;
  // group code -> DICT_PGRP as written (may be empty or "-")
  std::map<std::string, std::string, std::less<>> parents;
  // Every (group, heading) pair of `headings`, so that a repeated
  // declaration is found without a scan of the group's list.
  std::set<std::pair<std::string, std::string>> declared;

  bool empty() const { return headings.empty() && parents.empty(); }
};

// The definitions of the document's DICT group, every DATA row in document
// order; empty without a DICT group or without a DICT_GRP heading. Missing
// columns and cells read as empty text. Never fails: malformed DICT content
// is the validation rules' business.
FileDictOverlay file_dict_overlay(const ParsedFile& document);

// Adds one DICT row (also used while a DICT group is being written). A row with a group and a heading declares that heading
// whatever its DICT_TYPE (the first declaration of a name wins); a row whose
// DICT_TYPE is exactly "GROUP" records the group's parent (the first GROUP
// row wins, even with an empty parent).
void overlay_insert_row(FileDictOverlay& overlay, const DictRowCells& row);

// The recorded parent text ("" and "-" returned as they are, callers read
// both as no parent), or none when no GROUP row named the code.
std::optional<std::string_view> overlay_parent(const FileDictOverlay& overlay, std::string_view code);

// The group's declared headings, or an empty list.
std::span<const HeadingRow> overlay_group_headings(const FileDictOverlay& overlay, std::string_view code);

}  // namespace borelith
