// Findings as they leave the engine: the JSON object of one finding, the
// findings object (rule key -> findings), the check document
// {"file", "findings"} pretty-printed, NDJSON with one finding per line, and
// the per-tier counts with the verdict derived from them.
//
// Every form follows the map's order: keys in byte order, findings in push
// order. Strings are written by the platform's one JSON text writer (only
// '"', '\' and characters below U+0020 escaped; non-ASCII and '/' as they
// are); pretty text indents by two spaces and has no final line break.
#pragma once

#include <borelith/validator/findings.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace borelith {

// One finding, compact: "line" (null when absent), "group", "desc", then
// "target", "field_index", "heading", "data_row", "char_span" when set, and
// "severity" for warnings and FYIs only.
std::string finding_json(const Finding& finding);

// The findings object, compact (the "findings_json" of fixes and emits).
std::string findings_object_json(const FindingsMap& map);

// The check document {"file": source_name, "findings": {...}}, pretty.
std::string findings_to_json(std::string_view source_name, const FindingsMap& map);

// One compact object per finding, "rule" first, each line ended by "\n";
// the empty text for an empty map.
std::string findings_to_ndjson(const FindingsMap& map);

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
