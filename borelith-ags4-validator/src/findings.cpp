#include <borelith/validator/findings.h>

#include "repeated_text_internal.h"

namespace borelith {
namespace {

std::vector<Finding>& list_of(FindingsMap& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), std::vector<Finding>{}).first;
  return it->second;
}

// The group a finding names. Every finding of a group's rows names it, so
// a code longer than any a finding repeats in full (no group of the
// standard's, only a hostile one) is named by its first characters and
// "…", the same in every finding, which keeps the findings of its rows
// together and linear in the input.
std::string group_named(std::string_view code) { return detail::repeated_text(code, false); }

}  // namespace

void push_error(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group,
                std::string message) {
  list_of(map, key).push_back(Finding{line, group_named(group), std::move(message), Location{}, Severity::Error});
}

void push_error_text(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line,
                     std::string_view group, std::string_view message) {
  push_error(map, key, line, group, std::string(message));
}

void push_finding(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group,
                  std::string message, Location location, Severity severity) {
  list_of(map, key).push_back(
      Finding{line, group_named(group), std::move(message), std::move(location), severity});
}

void push_finding_text(FindingsMap& map, std::string_view key, std::uint32_t line, std::string_view group,
                       std::string_view message, Location location, Severity severity) {
  push_finding(map, key, line, group, std::string(message), std::move(location), severity);
}

}  // namespace borelith
