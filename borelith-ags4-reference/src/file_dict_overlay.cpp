#include <borelith/reference/file_dict_overlay.h>

#include <algorithm>

namespace borelith {

void overlay_insert_row(FileDictOverlay& overlay, const DictRowCells& row) {
  if (!row.group.empty() && !row.heading.empty()) {
    auto it = overlay.headings.find(row.group);
    if (it == overlay.headings.end()) it = overlay.headings.emplace(std::string(row.group), std::vector<HeadingRow>{}).first;
    std::vector<HeadingRow>& rows = it->second;
    bool known = std::any_of(rows.begin(), rows.end(), [&](const HeadingRow& r) { return r.heading == row.heading; });
    if (!known) {
      rows.push_back({std::string(row.heading), std::string(row.status), std::string(row.data_type),
                      std::string(row.unit), std::string(row.description)});
    }
  }
  if (row.dict_type == "GROUP" && !row.group.empty() && overlay.parents.find(row.group) == overlay.parents.end()) {
    overlay.parents.emplace(std::string(row.group), std::string(row.parent));
  }
}

std::optional<std::string_view> overlay_parent(const FileDictOverlay& overlay, std::string_view code) {
  auto it = overlay.parents.find(code);
  if (it == overlay.parents.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::span<const HeadingRow> overlay_group_headings(const FileDictOverlay& overlay, std::string_view code) {
  auto it = overlay.headings.find(code);
  if (it == overlay.headings.end()) return {};
  return it->second;
}

}  // namespace borelith
