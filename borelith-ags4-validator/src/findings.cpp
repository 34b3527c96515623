#include <borelith/validator/findings.h>

namespace borelith {
namespace {

std::vector<Finding>& list_of(FindingsMap& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), std::vector<Finding>{}).first;
  return it->second;
}

}  // namespace

void push_error(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group,
                std::string message) {
  list_of(map, key).push_back(Finding{line, std::string(group), std::move(message), Location{}, Severity::Error});
}

void push_error_text(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line,
                     std::string_view group, std::string_view message) {
  push_error(map, key, line, group, std::string(message));
}

void push_finding(FindingsMap& map, std::string_view key, std::optional<std::uint32_t> line, std::string_view group,
                  std::string message, Location location, Severity severity) {
  list_of(map, key).push_back(
      Finding{line, std::string(group), std::move(message), std::move(location), severity});
}

void push_finding_text(FindingsMap& map, std::string_view key, std::uint32_t line, std::string_view group,
                       std::string_view message, Location location, Severity severity) {
  push_finding(map, key, line, group, std::string(message), std::move(location), severity);
}

}  // namespace borelith
