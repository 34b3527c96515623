#include "lookup_indexes_internal.h"

#include <borelith/reference/recode.h>
#include <borelith/reference/standard_tables.h>

#include <algorithm>

namespace borelith::detail {

std::optional<std::uint32_t> heading_column(const ParsedGroup& group, std::string_view name) {
  const std::optional<std::size_t> index = heading_index(group.headings, name);
  if (!index) return std::nullopt;
  return static_cast<std::uint32_t>(*index);
}

const KeyIndex& parent_key_index(KeyIndexCache& cache, std::string_view code, const ParsedGroup& group,
                                 const std::vector<std::string>& key_headings) {
  if (auto it = cache.find(code); it != cache.end()) return it->second;
  std::vector<std::optional<std::uint32_t>> columns;
  columns.reserve(key_headings.size());
  for (const std::string& name : key_headings) columns.push_back(heading_column(group, name));
  KeyIndex index;
  index.reserve(group.rows.size());
  std::vector<std::string_view> tuple;
  for (const ParsedRow& row : group.rows) {
    tuple.clear();
    for (const auto& col : columns) {
      std::optional<std::string_view> cell = col ? cell_text(group, row, *col) : std::nullopt;
      tuple.push_back(cell.value_or(std::string_view()));
    }
    index.insert(tuple);
  }
  return cache.emplace(std::string(code), std::move(index)).first->second;
}

bool AbbrDefinitions::contains(std::string_view heading, std::string_view code) const {
  const std::pair<std::string_view, std::string_view> wanted{heading, code};
  return std::binary_search(pairs.begin(), pairs.end(), wanted);
}

std::optional<AbbrDefinitions> abbr_definitions(const ParsedFile& doc) {
  const ParsedGroup* abbr = doc.group("ABBR");
  if (abbr == nullptr) return std::nullopt;
  const auto hdng = heading_column(*abbr, "ABBR_HDNG");
  const auto code = heading_column(*abbr, "ABBR_CODE");
  if (!hdng || !code) return std::nullopt;
  AbbrDefinitions defs;
  defs.pairs.reserve(abbr->rows.size());
  for (const ParsedRow& row : abbr->rows) {
    const auto h = cell_text(*abbr, row, *hdng);
    const auto c = cell_text(*abbr, row, *code);
    if (h && c) defs.pairs.emplace_back(*h, *c);
  }
  std::sort(defs.pairs.begin(), defs.pairs.end());
  defs.pairs.erase(std::unique(defs.pairs.begin(), defs.pairs.end()), defs.pairs.end());
  defs.concatenator = tran_rcon(doc);
  return defs;
}

void add_standard_heading_names(HeadingNameSet& names, DictVersion edition) {
  for (const auto& entry : STANDARD_HEADING_ORDER) {
    if (const HeadingOrderVariant* v = variant_with_bit(entry, edition.bit())) {
      for (std::string_view name : v->headings) names.insert(name);
    }
  }
}

void add_custom_heading_names(HeadingNameSet& names, const CustomDictOverlay& overlay) {
  for (const auto& [group, list] : overlay.order_additions) {
    for (const std::string& name : list) names.insert(name);
  }
}

std::unordered_set<std::string, TextHash, std::equal_to<>> known_heading_set(const DictView& view,
                                                                             std::string_view group) {
  std::unordered_set<std::string, TextHash, std::equal_to<>> out;
  for (std::string_view name : known_group_headings(view, group)) out.emplace(name);
  return out;
}

void note_unit_first_use(std::string_view unit, std::string place, FirstUseMap& map) {
  if (unit.empty() || unit == "UNIT") return;
  if (map.find(unit) != map.end()) return;
  map.emplace(std::string(unit), std::move(place));
}

}  // namespace borelith::detail
