// One heading of a group as the registry and custom dictionaries carry it.
#pragma once

#include <optional>
#include <string>

namespace borelith {

struct DictHeading {
  std::string name;
  std::string status;  // one word or several joined by "+"
  std::string type;
  std::optional<std::string> unit;  // none: the heading has no unit
  std::string description;

  friend bool operator==(const DictHeading&, const DictHeading&) = default;
};

}  // namespace borelith
