// What a validation reports: findings grouped under rule keys.
//
// Validation never fails on bad content; every problem becomes a Finding in
// the one FindingsMap of that validation. Producers of warning- and FYI-tier
// findings check the caller's include_warnings / include_fyi themselves
// before pushing: the map and the push operations never filter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borelith {

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Fyi = 2 };

enum class LocationTarget : std::uint8_t { Line = 0, Heading = 1, Cell = 2, Group = 3 };

struct Location {
  LocationTarget target = LocationTarget::Line;
  std::optional<std::uint32_t> field_index;  // 0-based, the row tag not counted
  std::optional<std::string> heading;
  std::optional<std::uint32_t> data_row;  // 1-based within the group
  // Character positions (Unicode scalar values) within the decoded record,
  // end exclusive.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> char_span;

  bool operator==(const Location&) const = default;
};

struct Finding {
  std::optional<std::uint32_t> line;  // none: about the document as a whole
  std::string group;                  // empty: about no group
  std::string desc;
  Location location;
  Severity severity = Severity::Error;

  bool operator==(const Finding&) const = default;
};

// Rule key -> findings in push order. Keys order by their bytes, so
// "AGS Format Rule 10a" comes before "AGS Format Rule 2". A key is present
// only once something was pushed under it.
using FindingsMap = std::map<std::string, std::vector<Finding>, std::less<>>;

// The four ways a producer adds a finding; each appends to the key's list.
void push_error(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group,
                std::string message);
void push_error_text(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line,
                     std::string_view group, std::string_view message);
void push_finding(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group,
                  std::string message, Location location, Severity severity);
void push_finding_text(FindingsMap& map, std::string_view key, std::uint32_t line, std::string_view group,
                       std::string_view message, Location location, Severity severity);

}  // namespace borelith
