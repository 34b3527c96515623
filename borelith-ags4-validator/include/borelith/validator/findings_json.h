// Findings as they leave the engine: the JSON object of one finding, the
// check document {"file", "findings"} pretty-printed, NDJSON with one finding
// per line, and the per-tier counts with the verdict derived from them.
//
// Every form follows the map's order: keys in byte order, findings in push
// order. JSON text escapes only '"', '\' and characters below U+0020;
// non-ASCII characters and '/' are written as they are.
#pragma once

#include <borelith/validator/findings.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace borelith {

// "line" (null when absent), "group", "desc", then "target", "field_index",
// "heading", "data_row", "char_span" when set, and "severity" for warnings
// and FYIs only.
nlohmann::ordered_json finding_to_value(const Finding& finding);

// The findings object: rule key -> array of finding objects.
nlohmann::ordered_json findings_object(const FindingsMap& map);

// {"file": source_name, "findings": {...}}.
nlohmann::ordered_json findings_document(std::string_view source_name, const FindingsMap& map);

// The check document with a two-space indent and no final line break.
std::string findings_to_json(std::string_view source_name, const FindingsMap& map);

// One compact object per finding, "rule" first, each line ended by "\n";
// the empty text for an empty map.
std::string findings_to_ndjson(const FindingsMap& map);

// Compact JSON text of any value these functions build.
std::string compact_json_text(const nlohmann::ordered_json& value);

struct TierCounts {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t fyi = 0;
  bool warnings_as_errors = false;

  std::uint64_t total() const { return errors + warnings + fyi; }
  // No errors, and no warnings either when they count as errors.
  bool valid() const { return errors == 0 && (!warnings_as_errors || warnings == 0); }
  int exit_status() const { return valid() ? 0 : 1; }
};

TierCounts count_by_tier(const FindingsMap& map, bool warnings_as_errors);

}  // namespace borelith
