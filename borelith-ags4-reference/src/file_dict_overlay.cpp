/*
 * Reads a parsed document's DICT group into an overlay that holds the user-declared headings of
 * each group and the parent of each group. file_dict_overlay finds the DICT columns by heading
 * name and passes every row to overlay_insert_row. That function keeps the first definition of
 * each (group, heading) pair and the first parent named by a GROUP row. overlay_parent and
 * overlay_group_headings are then lookups into those maps.
 */
#include <borelith/reference/file_dict_overlay.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace borelith {

FileDictOverlay file_dict_overlay(const ParsedFile& document) {
  FileDictOverlay overlay;
  const ParsedGroup* dict = document.group("DICT");
  // A document without a DICT group gives an empty overlay.
  if (dict == nullptr) return overlay;

  // Column of each DICT heading, first occurrence; none when missing.
  static constexpr std::string_view kHeadings[] = {"DICT_TYPE", "DICT_GRP",  "DICT_HDNG", "DICT_STAT",
                                                   "DICT_DTYP", "DICT_UNIT", "DICT_PGRP", "DICT_DESC"};
  std::optional<std::uint32_t> column[std::size(kHeadings)];
  for (std::size_t k = 0; k < std::size(kHeadings); ++k) {
    auto it = std::find(dict->headings.begin(), dict->headings.end(), kHeadings[k]);
    if (it != dict->headings.end()) column[k] = static_cast<std::uint32_t>(it - dict->headings.begin());
  }
  // Index 1 is DICT_GRP. Without it no row can name a group, so nothing is inserted.
  if (!column[1]) return overlay;

  for (const ParsedRow& row : dict->rows) {
    std::string_view cells[std::size(kHeadings)];
    for (std::size_t k = 0; k < std::size(kHeadings); ++k) {
      // Missing columns and missing cells both read as empty views, so a row can always be built.
      if (column[k]) cells[k] = cell_text(*dict, row, *column[k]).value_or(std::string_view());
    }
    overlay_insert_row(overlay, {cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7]});
  }
  return overlay;
}


void overlay_insert_row(FileDictOverlay& overlay, const DictRowCells& row) {
  if (!row.group.empty() && !row.heading.empty()) {
    auto it = overlay.headings.find(row.group);
    if (it == overlay.headings.end()) it = overlay.headings.emplace(std::string(row.group), std::vector<HeadingRow>{}).first;
    std::vector<HeadingRow>& rows = it->second;
    // The declared set removes duplicates: a later row repeating a (group, heading) pair is
    // ignored, and the first definition stands.
    if (overlay.declared.emplace(row.group, row.heading).second) {
      rows.push_back({std::string(row.heading), std::string(row.status), std::string(row.data_type),
                      std::string(row.unit), std::string(row.description)});
    }
  }
  // Only rows whose DICT_TYPE is exactly "GROUP" set a parent, and the first such row for a group
  // wins. An empty DICT_PGRP is stored as an empty parent.
  if (row.dict_type == "GROUP" && !row.group.empty() && overlay.parents.find(row.group) == overlay.parents.end()) {
    overlay.parents.emplace(std::string(row.group), std::string(row.parent));
  }
}

// Returns nullopt when no GROUP row named the code. Returns an empty view when that row gave no
// parent.
std::optional<std::string_view> overlay_parent(const FileDictOverlay& overlay, std::string_view code) {
  auto it = overlay.parents.find(code);
  if (it == overlay.parents.end()) return std::nullopt;
  return std::string_view(it->second);
}

// Returns an empty span for an unknown group. Otherwise the span points into the overlay, so it
// stays valid only while the overlay is unchanged.
std::span<const HeadingRow> overlay_group_headings(const FileDictOverlay& overlay, std::string_view code) {
  auto it = overlay.headings.find(code);
  if (it == overlay.headings.end()) return {};
  return it->second;
}

}  // namespace borelith
