// The AGS4 standard dictionary of the five built-in editions as constant
// tables, and the walk that unites a group's definitions over the editions.
//
// Each table maps a text key to its variants; a variant carries the
// EditionMask of the editions that define the key with exactly that content.
// The masks of one key's variants never share a bit, so at most one variant
// answers for an edition. Keys are sorted by byte order; composite keys join
// two codes with the unit separator 0x1F. The tables are generated from the
// published dictionary files (tools/gen_dictionary.py) and are constant data:
// no start-up step, no allocation, safe to read from any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/reference/edition.h>

namespace borelith {

inline constexpr char kKeySeparator = '\x1f';

// A group's definition: parent code (empty text: a root) and description
// (the group's "contents" text). Borrowed from a table or an overlay.
struct GroupDef {
  std::string_view parent;
  std::string_view description;
};

// A heading's definition, fields in this order. An empty unit means none.
struct HeadingDef {
  std::string_view type;
  std::string_view unit;
  std::string_view status;
  std::string_view description;
};

struct GroupVariant {
  EditionMask mask;
  GroupDef def;
};

struct HeadingOrderVariant {
  EditionMask mask;
  std::span<const std::string_view> headings;  // dictionary order
};

struct HeadingVariant {
  EditionMask mask;
  HeadingDef def;
};

struct AbbreviationVariant {
  EditionMask mask;
  std::string_view description;
};

template <class V>
struct StandardEntry {
  std::string_view key;
  std::span<const V> variants;  // never empty
};

// Entries in ascending byte order of key.
template <class V>
using StandardTable = std::span<const StandardEntry<V>>;

// group code -> parent and description (174 keys)
extern const StandardTable<GroupVariant> STANDARD_GROUPS;
// group code -> heading names in dictionary order (174 keys)
extern const StandardTable<HeadingOrderVariant> STANDARD_HEADING_ORDER;
// group 0x1F heading -> TYPE, UNIT, status, description (3,503 keys)
extern const StandardTable<HeadingVariant> STANDARD_HEADINGS;
// heading 0x1F code -> description (3,471 keys)
extern const StandardTable<AbbreviationVariant> STANDARD_ABBREVIATIONS;

// The entry of `key`, or null.
template <class V>
const StandardEntry<V>* find_entry(StandardTable<V> table, std::string_view key) {
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (table[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < table.size() && table[lo].key == key ? &table[lo] : nullptr;
}

// The variant of an entry that holds `bit`, or null.
template <class V>
const V* variant_with_bit(const StandardEntry<V>& entry, EditionMask bit) {
  for (const V& v : entry.variants) {
    if (v.mask & bit) return &v;
  }
  return nullptr;
}

// The variant of `key` for `edition`, or null when the table does not hold
// the key or no variant is valid in the edition.
template <class V>
const V* find_variant(StandardTable<V> table, std::string_view key, DictVersion edition) {
  const StandardEntry<V>* entry = find_entry(table, key);
  return entry ? variant_with_bit(*entry, edition.bit()) : nullptr;
}

// The editions an entry is defined in: the OR of its variants' masks.
template <class V>
EditionMask entry_mask(const StandardEntry<V>& entry) {
  EditionMask m = 0;
  for (const V& v : entry.variants) m |= v.mask;
  return m;
}

// group, 0x1F, heading.
std::string heading_key(std::string_view group, std::string_view heading);

namespace detail {
// Compares `key` with first, 0x1F, second, byte by byte (<0, 0, >0).
int compare_composite(std::string_view key, std::string_view first, std::string_view second);
}  // namespace detail

// The entry of the composite key first, 0x1F, second, or null; looked up
// without assembling the key.
template <class V>
const StandardEntry<V>* find_composite_entry(StandardTable<V> table, std::string_view first,
                                             std::string_view second) {
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (detail::compare_composite(table[mid].key, first, second) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < table.size() && detail::compare_composite(table[lo].key, first, second) == 0 ? &table[lo] : nullptr;
}

// The STANDARD_HEADINGS entry of (group, heading), or null; and its variant
// for an edition.
inline const StandardEntry<HeadingVariant>* find_heading_entry(std::string_view group, std::string_view heading) {
  return find_composite_entry(STANDARD_HEADINGS, group, heading);
}
inline const HeadingVariant* find_heading_variant(std::string_view group, std::string_view heading,
                                                  DictVersion edition) {
  const StandardEntry<HeadingVariant>* entry = find_heading_entry(group, heading);
  return entry ? variant_with_bit(*entry, edition.bit()) : nullptr;
}

// One group united over the editions: parent and description of its newest
// variant, and its headings in union order (the newest edition's order, then
// headings only older editions list, in the order the next older edition
// lists them), each with the definition of the newest edition that defines
// it for the group. Texts are borrowed from the tables.
struct UnionHeading {
  std::string_view name;
  HeadingDef def;
};
struct UnionGroupEntry {
  std::string_view code;
  std::string_view parent;  // empty: a root
  std::string_view description;
  std::vector<UnionHeading> headings;
};

// The union entry of every group of STANDARD_GROUPS, in the table's key
// order. Throws std::logic_error on defective built-in data (a group without
// variants, or a heading ordered but not defined).
class UnionGroupEntries {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = UnionGroupEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = UnionGroupEntry;
    explicit iterator(std::size_t pos) : pos_(pos) {}
    UnionGroupEntry operator*() const;
    iterator& operator++() {
      ++pos_;
      return *this;
    }
    iterator operator++(int) { return iterator(pos_++); }
    bool operator==(const iterator&) const = default;

   private:
    std::size_t pos_;
  };
  iterator begin() const { return iterator(0); }
  iterator end() const { return iterator(STANDARD_GROUPS.size()); }
  std::size_t size() const { return STANDARD_GROUPS.size(); }
};
inline UnionGroupEntries union_group_entries() { return {}; }

}  // namespace borelith
