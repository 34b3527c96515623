// Assembly of the overlay a custom dictionary puts in front of (or in place
// of) the standard tables, and the byte string its fingerprint is taken over.
#include <borelith/reference/custom_dict.h>

namespace borelith {
namespace {

// A parent counts as defined when the custom dictionary defines it as a group, or, for a layered
// dictionary only, when the standard tables of the edition define it; a standalone dictionary must
// define every parent itself.
bool parent_is_defined(const LoadedCustomDictionary& dictionary, const DictView& standard, std::string_view parent) {
  if (dictionary.definitions.groups.find(parent) != dictionary.definitions.groups.end()) return true;
  return dictionary.layered && group_def(standard, parent).has_value();
}

void store_group(CustomDictOverlay& overlay, const LoadedCustomDictionary& dictionary, const DictView& standard,
                 const std::string& code, const DictGroup& group) {
  // Only a layered dictionary sees standard groups; otherwise the group is stored exactly as
  // given, with a missing parent or description stored as an empty string.
  std::optional<GroupDef> base = dictionary.layered ? group_def(standard, code) : std::nullopt;
  if (!base) {
    overlay.groups[code] = {group.parent.value_or(""), group.description.value_or("")};
    return;
  }
  // Layered over a standard group: keep the definition only where it departs.
  CustomGroupDef merged{group.parent ? *group.parent : std::string(base->parent),
                        group.description ? *group.description : std::string(base->description)};
  // A layered group whose merged fields all equal the standard ones adds nothing, so restating a
  // standard group leaves the overlay and its digest input unchanged.
  if (merged.parent != base->parent || merged.description != base->description) {
    overlay.groups[code] = std::move(merged);
  }
}

void store_headings(CustomDictOverlay& overlay, const LoadedCustomDictionary& dictionary, const DictView& standard,
                    const std::string& code, const DictGroup& group) {
  // Headings that the standard order does not list are collected here in the order the group gives
  // them.
  std::vector<std::string> additions;
  for (const DictHeading& h : group.headings) {
    // An empty unit counts as no unit, so in a layered heading it falls back to the standard unit,
    // and in a new heading it is stored as an empty string.
    const bool has_unit = h.unit && !h.unit->empty();
    std::optional<HeadingDef> base = dictionary.layered ? heading_def(standard, code, h.name) : std::nullopt;
    if (base) {
      // Type and status always come from the custom heading; only unit and an empty description
      // fall back to the standard values.
      CustomHeadingDef merged{h.type, has_unit ? *h.unit : std::string(base->unit), h.status,
                              h.description.empty() ? std::string(base->description) : h.description};
      if (merged.type != base->type || merged.unit != base->unit || merged.status != base->status ||
          merged.description != base->description) {
        overlay.headings[heading_key(code, h.name)] = std::move(merged);
      }
      continue;  // the standard order already lists it
    }
    // A heading unknown to the standard tables, or any heading of a standalone dictionary, is
    // stored as given and appended to the group's order additions.
    overlay.headings[heading_key(code, h.name)] = {h.type, has_unit ? *h.unit : std::string(), h.status,
                                                   h.description};
    additions.push_back(h.name);
  }
  // A group with no new headings gets no order_additions entry at all.
  if (!additions.empty()) overlay.order_additions[code] = std::move(additions);
}

// The separator terminates the field, so an empty field still leaves its separator.
void append_field(std::string& out, std::string_view text, char separator) {
  out.append(text);
  out.push_back(separator);
}

}  // namespace

// The first group whose non-empty parent is undefined ends assembly with UnknownParent and no
// overlay; an empty parent means none and is not checked.
Expected<CustomDictOverlay, CustomDictError> assemble_custom_overlay(const LoadedCustomDictionary& dictionary) {
  const DictView standard{dictionary.edition};
  CustomDictOverlay overlay;
  for (const auto& [code, group] : dictionary.definitions.groups) {
    if (group.parent && !group.parent->empty() && !parent_is_defined(dictionary, standard, *group.parent)) {
      return unexpected(CustomDictError{CustomDictError::UnknownParent{code, *group.parent}});
    }
    store_group(overlay, dictionary, standard, code, group);
    store_headings(overlay, dictionary, standard, code, group);
  }
  overlay.edition = dictionary.edition;
  overlay.layered = dictionary.layered;
  return overlay;
}

// Builds edition text, one layered flag byte, then G records for groups, H records for headings
// and O records for order additions, each field closed by a separator, in the iteration order of
// the overlay's containers.
std::string custom_overlay_digest_input(const CustomDictOverlay& overlay) {
  constexpr char kUnit = '\x1f', kRecord = '\x1e', kName = '\x1d';
  std::string out(overlay.edition.text());
  // The flag byte keeps a layered and a standalone overlay with the same entries from producing
  // the same string.
  out.push_back(overlay.layered ? '\x01' : '\x00');
  for (const auto& [code, def] : overlay.groups) {
    out.push_back('G');
    append_field(out, code, kUnit);
    append_field(out, def.parent, kUnit);
    append_field(out, def.description, kRecord);
  }
  for (const auto& [key, def] : overlay.headings) {
    out.push_back('H');
    append_field(out, key, kUnit);
    append_field(out, def.type, kUnit);
    append_field(out, def.unit, kUnit);
    append_field(out, def.status, kUnit);
    append_field(out, def.description, kRecord);
  }
  for (const auto& [code, names] : overlay.order_additions) {
    out.push_back('O');
    append_field(out, code, kUnit);
    // Each added heading name ends with kName, and the whole list ends with one kRecord.
    for (const std::string& name : names) append_field(out, name, kName);
    out.push_back(kRecord);
  }
  return out;
}

}  // namespace borelith
