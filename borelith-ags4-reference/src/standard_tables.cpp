/*
 * Builds group-and-heading keys joined by kKeySeparator, compares a key with such a pair without
 * building the string, and assembles a union view of each standard group over all its editions.
 * The union iterator takes parent and description from the variant with the highest edition bit,
 * gathers heading names from the heading-order variants, highest edition first and each name once,
 * then gives every heading the definition of its own highest-edition variant. It throws
 * std::logic_error when a group has no variant or an ordered heading has no entry.
 */
#include <borelith/reference/standard_tables.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace borelith {
namespace {

// Compares `key` with the concatenation of `pieces`, byte by byte.
int compare_with_pieces(std::string_view key, std::initializer_list<std::string_view> pieces) {
  for (std::string_view p : pieces) {
    std::size_t n = std::min(key.size(), p.size());
    int r = key.substr(0, n).compare(p.substr(0, n));
    if (r != 0) return r;
    // The key ran out inside this piece, so it is a proper prefix and sorts first: "AB" against
    // {"ABC"} matches two bytes, then returns -1.
    if (key.size() < p.size()) return -1;
    key.remove_prefix(n);
  }
  // Bytes left after every piece mean the key is longer than the concatenation and sorts after it.
  return key.empty() ? 0 : 1;
}

EditionMask newest_bit(EditionMask mask) {
  // bit_width gives one more than the index of the highest set bit: mask 0b0110 has width 3, so
  // the result is 1 << 2 = 0b0100. The mask must be nonzero.
  return static_cast<EditionMask>(1u << (std::bit_width(static_cast<unsigned>(mask)) - 1));
}

}  // namespace

int detail::compare_composite(std::string_view key, std::string_view first, std::string_view second) {
  // The separator goes in as a one-byte view, so the comparison follows heading_key's layout
  // without allocating.
  return compare_with_pieces(key, {first, std::string_view(&kKeySeparator, 1), second});
}

std::string heading_key(std::string_view group, std::string_view heading) {
  std::string key;
  key.reserve(group.size() + 1 + heading.size());
  key.append(group);
  key.push_back(kKeySeparator);
  key.append(heading);
  return key;
}

UnionGroupEntry UnionGroupEntries::iterator::operator*() const {
  const StandardEntry<GroupVariant>& group = STANDARD_GROUPS[pos_];
  const EditionMask mask = entry_mask(group);
  if (mask == 0) throw std::logic_error("standard group " + std::string(group.key) + " has no variant");
  const GroupVariant* newest = variant_with_bit(group, newest_bit(mask));

  UnionGroupEntry out{group.key, newest->def.parent, newest->def.description, {}};
  const StandardEntry<HeadingOrderVariant>* order = find_entry(STANDARD_HEADING_ORDER, group.key);
  // Walking bit indexes downward lets the highest edition set the order, with names found only in
  // lower editions appended after it.
  for (int index = static_cast<int>(DictVersion::ALL.size()) - 1; index >= 0; --index) {
    const EditionMask bit = static_cast<EditionMask>(1u << index);
    // A group with no heading-order entry ends up with no headings.
    if (!(mask & bit) || order == nullptr) continue;
    const HeadingOrderVariant* names = variant_with_bit(*order, bit);
    if (names == nullptr) continue;
    for (std::string_view name : names->headings) {
      bool seen = std::any_of(out.headings.begin(), out.headings.end(),
                              [&](const UnionHeading& h) { return h.name == name; });
      if (!seen) out.headings.push_back({name, {}});
    }
  }
  for (UnionHeading& h : out.headings) {
    const StandardEntry<HeadingVariant>* entry = find_heading_entry(group.key, h.name);
    if (entry == nullptr) {
      throw std::logic_error(std::string(group.key) + "." + std::string(h.name) + " is ordered but undefined");
    }
    h.def = variant_with_bit(*entry, newest_bit(entry_mask(*entry)))->def;
  }
  return out;
}

}  // namespace borelith
