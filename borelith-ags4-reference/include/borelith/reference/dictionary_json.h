// Read-only JSON views of the dictionary for hosts that do not link the
// engine's types: the union registry, the standard dictionary of one
// edition, and one edition's standard abbreviations, flat or nested. All are
// written compact, keys in the order declared here. Every call renders anew.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <borelith/platform/expected.h>
#include <borelith/reference/edition.h>
#include <borelith/reference/group_registry.h>

namespace borelith {

// The texts of these records are borrowed from the constant tables.
struct EditionHeading {
  std::string_view name;
  std::string_view status;
  std::string_view type;
  std::optional<std::string_view> unit;  // none: no "unit" key
  std::string_view description;          // always written
};

struct EditionGroup {
  std::string_view code;
  std::string_view contents;
  std::optional<std::string_view> parent;  // none: no "parent" key
  std::vector<EditionHeading> headings;    // the edition's heading order
};

struct EditionDictionary {
  std::string_view ags_edition;
  std::vector<EditionGroup> groups;  // ascending by code
};

enum class AbbreviationsShape { Flat, Nested };

struct AbbreviationRow {
  std::string_view heading;
  std::string_view code;
  std::string_view description;
};

struct AbbreviationEntry {
  std::string_view code;
  std::string_view description;
};

// Flat: rows ascending by heading, then code. Nested: one member per heading
// in ascending order, each with its entries in ascending code order.
using FlatAbbreviations = std::vector<AbbreviationRow>;
using NestedAbbreviations = std::vector<std::pair<std::string_view, std::vector<AbbreviationEntry>>>;
using AbbreviationsDto = std::variant<FlatAbbreviations, NestedAbbreviations>;

// [{"code":..,"contents":..,"parent":..|null,"headings":[{"name":..,
// "status":..,"type":..,"unit":.. (when present),"description":.. (when
// not empty)}]}, ...] in registry order.
std::string registry_to_json(const GroupRegistry& registry);

EditionDictionary dictionary_dto(DictVersion edition);
std::string to_json(const EditionDictionary& dictionary);

AbbreviationsDto abbreviations_dto(DictVersion edition, AbbreviationsShape shape);
std::string to_json(const AbbreviationsDto& abbreviations);

// "flat" or "nested", exactly; otherwise the message "unknown shape <text
// in quoted form (platform/unicode.h)>; expected flat|nested".
Expected<AbbreviationsShape, std::string> parse_abbreviations_shape(std::string_view text);

}  // namespace borelith
