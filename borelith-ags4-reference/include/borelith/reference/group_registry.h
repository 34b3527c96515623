// The union group registry GROUPS: every group of every built-in edition,
// each with the newest edition's definition and its headings united over all
// editions. It answers edition-independent questions: a group's headings,
// its KEY headings, its parent chain, the KEY headings it inherits.
//
// GROUPS is the dictionary's only process-wide state. It is built on first
// use (concurrent first callers wait for the one build) and never changed;
// afterwards it is read without locks. A build that fails on defective
// built-in data throws std::logic_error and leaves nothing behind: the next
// access builds again.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <borelith/reference/dict_heading.h>

namespace borelith {

struct GroupDescriptor {
  std::string code;
  std::string contents;               // the newest variant's description
  std::optional<std::string> parent;  // the newest variant's parent; none for a root
  std::vector<DictHeading> headings;  // union order
};

class GroupRegistry {
 public:
  explicit GroupRegistry(std::vector<GroupDescriptor> groups);
  GroupRegistry(const GroupRegistry&) = delete;
  GroupRegistry& operator=(const GroupRegistry&) = delete;

  // In registry order: ascending depth in the parent tree, then code.
  std::span<const GroupDescriptor> groups() const { return groups_; }
  std::size_t size() const { return groups_.size(); }
  const GroupDescriptor* find(std::string_view code) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<GroupDescriptor> groups_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// The registry, built on first access.
const GroupRegistry& GROUPS();

// The descriptor of `code`, or null when no edition defines the group.
const GroupDescriptor* registry_group(std::string_view code);

// The group, its parent, the parent's parent, ... up to a root; empty for a
// code that is not in the registry.
std::vector<const GroupDescriptor*> ancestor_chain(std::string_view code);

// The group's KEY headings that are also KEY headings of its direct parent.
std::set<std::string> inherited_key_names(const GroupDescriptor& group);

// The names of the group's KEY headings, in heading order.
std::vector<std::string_view> group_key_headings(const GroupDescriptor& group);

namespace detail {

// Code -> parent code (empty: none).
using ParentMap = std::map<std::string_view, std::string_view, std::less<>>;

// Steps from `code` up the parent links of `parents` while they lead to
// codes of the map; at most 65.
unsigned group_depth(const ParentMap& parents, std::string_view code);

// The registry's list, built from the union of the standard tables.
std::vector<GroupDescriptor> build_registry();

}  // namespace detail
}  // namespace borelith
