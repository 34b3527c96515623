// Small indexes that rules and fixes build once per document and then ask
// many times: parent key tuples, the ABBR definitions, known heading names,
// and where each unit was first used. Nothing here pushes findings.
//
// Views (std::string_view) point into the document's shared text or into
// the dictionary tables and overlays; an index must not outlive them.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/edition.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace borelith::detail {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct KeyTupleHash {
  std::size_t operator()(const std::vector<std::string_view>& t) const {
    std::size_t h = t.size();
    for (std::string_view s : t) h = h * 1000003u ^ std::hash<std::string_view>{}(s);
    return h;
  }
};

// The column of `name`: the position of the first heading equal to it byte
// for byte; none when no heading is.
std::optional<std::uint32_t> heading_column(const ParsedGroup& group, std::string_view name);

// The KEY tuples of a group's DATA rows, one text per KEY heading in the
// caller's order; equal tuples collapse. Membership is exact (no trimming).
using KeyIndex = std::unordered_set<std::vector<std::string_view>, KeyTupleHash>;

// Group code -> its KeyIndex, for one run over one document.
using KeyIndexCache = std::unordered_map<std::string, KeyIndex, TextHash, std::equal_to<>>;

// The cached index of `code`, or a new one built from the group's rows: per
// KEY heading the cell under its first exact HEADING match, the empty text
// when the heading is missing or the row too short. Once cached, later calls
// return it unchanged whatever headings they pass.
const KeyIndex& parent_key_index(KeyIndexCache& cache, std::string_view code, const ParsedGroup& group,
                                 const std::vector<std::string>& key_headings);

// The abbreviations the document's ABBR group defines.
struct AbbrDefinitions {
  // TRAN_RCON of TRAN's first DATA row; none when missing or empty.
  std::optional<std::string_view> concatenator;
  // (ABBR_HDNG, ABBR_CODE) as stored, sorted by heading then code, unique.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;

  bool contains(std::string_view heading, std::string_view code) const;
};

// None without an ABBR group or without its ABBR_HDNG or ABBR_CODE heading.
std::optional<AbbrDefinitions> abbr_definitions(const ParsedFile& doc);

// TRAN_RCON comes from borelith/reference/recode.h (tran_rcon).

using HeadingNameSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

// Every heading name any standard group lists for the edition, borrowed
// names (LOCA_ID in a test group) included.
void add_standard_heading_names(HeadingNameSet& names, DictVersion edition);

// Every heading name of the custom overlay's heading-order additions.
void add_custom_heading_names(HeadingNameSet& names, const CustomDictOverlay& overlay);

// The group's known headings (dictionary order, then the document's DICT
// declarations) as owned names.
std::unordered_set<std::string, TextHash, std::equal_to<>> known_heading_set(const DictView& view,
                                                                             std::string_view group);

// Unit -> the place it was first met, in byte order of the unit.
using FirstUseMap = std::map<std::string, std::string, std::less<>>;

// Records `place` for `unit` unless the unit is empty, is "UNIT", or is
// already recorded.
void note_unit_first_use(std::string_view unit, std::string place, FirstUseMap& map);

}  // namespace borelith::detail
