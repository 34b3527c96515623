/*
 * Builds, once, the registry of all standard groups and answers lookups against it. build_registry
 * orders the union group entries by their depth in the parent chain, then by code, and turns them
 * into descriptors. The GroupRegistry constructor indexes those descriptors by code. GROUPS()
 * holds the single instance. The free functions look up groups, walk parent chains and pick out
 * key headings through that instance.
 */
#include <borelith/reference/group_registry.h>

#include <algorithm>
#include <tuple>

#include <borelith/reference/dict_view.h>
#include <borelith/reference/standard_tables.h>

namespace borelith {

GroupRegistry::GroupRegistry(std::vector<GroupDescriptor> groups) : groups_(std::move(groups)) {
  index_.reserve(groups_.size());
  // With a duplicate code, insert_or_assign leaves the index pointing at the last descriptor
  // carrying it.
  for (std::size_t i = 0; i < groups_.size(); ++i) index_.insert_or_assign(groups_[i].code, i);
}

const GroupDescriptor* GroupRegistry::find(std::string_view code) const {
  auto it = index_.find(code);
  // The pointer is into groups_ and stays valid for as long as the registry lives.
  return it == index_.end() ? nullptr : &groups_[it->second];
}

const GroupRegistry& GROUPS() {
  // A function-local static: one build under concurrent first use, and a
  // build that throws leaves the registry unbuilt for the next access.
  static const GroupRegistry registry(detail::build_registry());
  return registry;
}

const GroupDescriptor* registry_group(std::string_view code) { return GROUPS().find(code); }

// The chain starts with the group itself and then follows its parents. It is empty for an unknown
// code and stops at the first parent the registry lacks.
std::vector<const GroupDescriptor*> ancestor_chain(std::string_view code) {
  std::vector<const GroupDescriptor*> chain;
  const GroupRegistry& registry = GROUPS();
  for (const GroupDescriptor* g = registry.find(code); g != nullptr;
       g = g->parent ? registry.find(*g->parent) : nullptr) {
    chain.push_back(g);
  }
  return chain;
}

// Returns the group's key headings that its direct parent also has as keys. It is empty when there
// is no parent or the parent is not in the registry.
std::set<std::string> inherited_key_names(const GroupDescriptor& group) {
  if (!group.parent) return {};
  const GroupDescriptor* parent = registry_group(*group.parent);
  if (parent == nullptr) return {};
  std::vector<std::string_view> parent_keys = group_key_headings(*parent);
  std::set<std::string> out;
  for (std::string_view name : group_key_headings(group)) {
    if (std::find(parent_keys.begin(), parent_keys.end(), name) != parent_keys.end()) out.emplace(name);
  }
  return out;
}

std::vector<std::string_view> group_key_headings(const GroupDescriptor& group) {
  std::vector<std::string_view> out;
  for (const DictHeading& h : group.headings) {
    if (status_has_key(h.status)) out.push_back(h.name);
  }
  return out;
}

// Counts parent links while each parent is itself in the map. For example, if A's parent is B, B's
// parent is C, and C has none, then depth(A) is 2. A parent code missing from the map ends the
// count there.
unsigned detail::group_depth(const ParentMap& parents, std::string_view code) {
  unsigned count = 0;
  std::string_view current = code;
  while (true) {
    auto it = parents.find(current);
    if (it == parents.end() || it->second.empty()) return count;
    if (parents.find(it->second) == parents.end()) return count;
    // Caps the count at 65, so the loop ends even when the parent links form a cycle.
    if (++count == 65) return 65;
    current = it->second;
  }
}

std::vector<GroupDescriptor> detail::build_registry() {
  std::vector<UnionGroupEntry> entries(union_group_entries().begin(), union_group_entries().end());
  ParentMap parents;
  for (const UnionGroupEntry& e : entries) parents.insert_or_assign(e.code, e.parent);
  std::vector<std::pair<unsigned, const UnionGroupEntry*>> order;
  order.reserve(entries.size());
  for (const UnionGroupEntry& e : entries) order.emplace_back(group_depth(parents, e.code), &e);
  // Sorting by depth first puts every parent before its children, and ties are ordered by code.
  // The stable sort keeps input order for entries with equal depth and code.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second->code) < std::tie(b.first, b.second->code);
  });

  std::vector<GroupDescriptor> out;
  out.reserve(order.size());
  for (const auto& [depth, e] : order) {
    GroupDescriptor g{std::string(e->code), std::string(e->description), std::nullopt, {}};
    // An empty parent string becomes nullopt, which ancestor_chain and inherited_key_names read as
    // "no parent".
    if (!e->parent.empty()) g.parent = std::string(e->parent);
    g.headings.reserve(e->headings.size());
    for (const UnionHeading& h : e->headings) {
      DictHeading d{std::string(h.name), std::string(h.def.status), std::string(h.def.type), std::nullopt,
                    std::string(h.def.description)};
      if (!h.def.unit.empty()) d.unit = std::string(h.def.unit);
      g.headings.push_back(std::move(d));
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace borelith
