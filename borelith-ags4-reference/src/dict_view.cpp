/*
 * Answers group, heading, heading order, abbreviation and ancestry lookups against a DictView,
 * which combines one edition of the standard tables with an optional custom overlay and an
 * optional document. A custom entry wins when present; on a miss a standalone overlay answers
 * nothing, while a layered one, or no overlay, falls back to the standard variant for the view's
 * edition. Headings and parents recorded by the document are consulted after the dictionary's,
 * adding only names not already listed. GroupAncestry gives each group met a node holding depth,
 * component top and a binary-lifting table, which node_of fills before is_ancestor compares two
 * nodes.
 */
#include <borelith/reference/dict_view.h>

#include <algorithm>

#include <borelith/platform/ascii_text.h>
#include <borelith/platform/unicode.h>

namespace borelith {
namespace {

// Only ASCII letters change case; the copy lets status text be matched against an uppercase word.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = borelith::ascii_upper(c);
  return out;
}

// The standard abbreviation entries of one heading: the keys that start with
// the heading and the separator, a contiguous run of the sorted table.
std::span<const StandardEntry<AbbreviationVariant>> abbreviation_run(std::string_view heading) {
  StandardTable<AbbreviationVariant> table = STANDARD_ABBREVIATIONS;
  // A heading that itself holds the separator could match entries of another heading, so it gets
  // no run.
  if (heading.find(kKeySeparator) != std::string_view::npos) return {};
  auto lo = std::lower_bound(table.begin(), table.end(), heading, [](const auto& e, std::string_view h) {
    return detail::compare_composite(e.key, h, {}) < 0;
  });
  auto hi = lo;
  // Requiring a key longer than the heading keeps the separator index in range.
  while (hi != table.end() && hi->key.size() > heading.size() && hi->key.starts_with(heading) &&
         hi->key[heading.size()] == kKeySeparator) {
    ++hi;
  }
  return {lo, hi};
}

}  // namespace

bool HeadingOrder::contains(std::string_view name) const {
  return std::find(begin(), end(), name) != end();
}

std::vector<std::string_view> HeadingOrder::to_vector() const { return {begin(), end()}; }

std::optional<GroupDef> group_def(const DictView& view, std::string_view group) {
  if (view.custom != nullptr) {
    auto it = view.custom->groups.find(group);
    if (it != view.custom->groups.end()) return it->second.view();
    // A standalone overlay replaces the standard tables, so a miss here is final.
    if (!view.custom->layered) return std::nullopt;
  }
  if (const GroupVariant* v = find_variant(STANDARD_GROUPS, group, view.edition)) return v->def;
  return std::nullopt;
}

std::optional<HeadingDef> heading_def(const DictView& view, std::string_view group, std::string_view heading) {
  if (view.custom != nullptr) {
    auto it = view.custom->headings.find(heading_key(group, heading));
    if (it != view.custom->headings.end()) return it->second.view();
    if (!view.custom->layered) return std::nullopt;
  }
  if (const HeadingVariant* v = find_heading_variant(group, heading, view.edition)) return v->def;
  return std::nullopt;
}

HeadingOrder group_heading_order(const DictView& view, std::string_view group) {
  std::span<const std::string_view> standard;
  // A standalone overlay's order is only its own additions; otherwise the standard order comes
  // first, then the additions.
  if (view.custom == nullptr || view.custom->layered) {
    if (const HeadingOrderVariant* v = find_variant(STANDARD_HEADING_ORDER, group, view.edition)) {
      standard = v->headings;
    }
  }
  std::span<const std::string> added;
  if (view.custom != nullptr) {
    auto it = view.custom->order_additions.find(group);
    if (it != view.custom->order_additions.end()) added = it->second;
  }
  return {standard, added};
}

std::optional<std::string_view> abbreviation_def(const DictView& view, std::string_view heading,
                                                 std::string_view code) {
  // Only the standard table is searched, whatever the overlay holds; an entry without a variant
  // carrying the edition's bit counts as absent.
  const StandardEntry<AbbreviationVariant>* entry = find_composite_entry(STANDARD_ABBREVIATIONS, heading, code);
  if (entry == nullptr) return std::nullopt;
  if (const AbbreviationVariant* v = variant_with_bit(*entry, view.edition.bit())) return v->description;
  return std::nullopt;
}

std::vector<std::string_view> heading_abbreviation_codes(const DictView& view, std::string_view heading) {
  std::vector<std::string_view> codes;
  for (const auto& entry : abbreviation_run(heading)) {
    // Drops the heading and one separator byte, leaving only the code.
    if (variant_with_bit(entry, view.edition.bit())) codes.push_back(entry.key.substr(heading.size() + 1));
  }
  return codes;
}

std::vector<std::string_view> case_variant_codes(const DictView& view, std::string_view heading,
                                                 std::string_view code) {
  std::vector<std::string_view> kept;
  std::optional<std::string> lowered;
  // Keeps the standard codes equal to code, or equal to it after full lowercasing; code is lowered
  // at most once, and only when some standard code differs from it exactly.
  for (std::string_view standard : heading_abbreviation_codes(view, heading)) {
    if (standard == code) {
      kept.push_back(standard);
      continue;
    }
    if (!lowered) lowered = to_lower_full(code);
    if (to_lower_full(standard) == *lowered) kept.push_back(standard);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Splits the status on '+' and looks for a segment equal to KEY ignoring ASCII case:
// "Key+Required" gives true, "KEYED" gives false, and an empty status gives one empty segment and
// false.
bool status_has_key(std::string_view status) {
  std::size_t start = 0;
  while (true) {
    std::size_t plus = status.find('+', start);
    std::string_view segment = status.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (equals_ascii_nocase(segment, "KEY")) return true;
    if (plus == std::string_view::npos) return false;
    start = plus + 1;
  }
}

std::vector<std::string> headings_with_status(const DictView& view, std::string_view group, std::string_view word) {
  std::vector<std::string> out;
  for (std::string_view name : group_heading_order(view, group)) {
    std::optional<HeadingDef> def = heading_def(view, group, name);
    // Only the status is uppercased and matched as a substring, so word must be upper case; "REQ"
    // matches status "required".
    if (def && ascii_upper(def->status).find(word) != std::string::npos) out.emplace_back(name);
  }
  if (view.document != nullptr) {
    // The DICT names are distinct already; only the dictionary's can repeat them.
    const std::set<std::string, std::less<>> listed(out.begin(), out.end());
    for (const HeadingRow& row : overlay_group_headings(*view.document, group)) {
      if (ascii_upper(row.status).find(word) == std::string::npos) continue;
      if (!listed.contains(row.heading)) out.push_back(row.heading);
    }
  }
  return out;
}

// The result holds the group and every ancestor; a definition takes precedence over the document's
// recorded parent, "-" there means none, and a name already inserted stops the walk, so a cycle
// ends it.
std::set<std::string> group_ancestor_set(const DictView& view, std::string_view group) {
  std::set<std::string> seen;
  std::string current(group);
  while (seen.insert(current).second) {
    std::string_view next;
    if (std::optional<GroupDef> def = group_def(view, current)) {
      next = def->parent;
    } else {
      std::optional<std::string_view> recorded =
          view.document ? overlay_parent(*view.document, current) : std::nullopt;
      if (!recorded) break;
      next = *recorded == "-" ? std::string_view() : *recorded;
    }
    if (next.empty()) break;
    current = std::string(next);
  }
  return seen;
}

std::optional<std::string> GroupAncestry::parent_of(std::string_view code) const {
  std::string_view next;
  if (std::optional<GroupDef> def = group_def(view_, code)) {
    next = def->parent;
  } else {
    std::optional<std::string_view> recorded = view_.document ? overlay_parent(*view_.document, code) : std::nullopt;
    if (!recorded || *recorded == "-") return std::nullopt;
    next = *recorded;
  }
  if (next.empty()) return std::nullopt;
  return std::string(next);
}

// up_[id][k] is the node 2^k steps up, built from the parent's row, so the parent must be added
// first; roots and cycle members point at themselves, so longer jumps stay put.
void GroupAncestry::add(std::uint32_t id, std::uint32_t parent, Node node) {
  nodes_[id] = node;
  up_[id][0] = parent;
  for (int k = 1; k < kLevels; ++k) up_[id][k] = up_[up_[id][k - 1]][k - 1];
}

std::uint32_t GroupAncestry::node_of(std::string_view code) {
  if (auto it = ids_.find(code); it != ids_.end()) return it->second;
  // Walk up to a known group, a group without parent, or a group met
  // before on this walk (a cycle), naming each new group on the way.
  std::vector<std::uint32_t> path;
  std::optional<std::string> next(code);
  std::uint32_t reached = 0;
  enum { Top, Known, Cycle } end;
  for (;;) {
    // New ids are consecutive, so this walk's ids start at path.front(); the first name is always
    // fresh because of the lookup above.
    auto [it, fresh] = ids_.try_emplace(std::move(*next), static_cast<std::uint32_t>(nodes_.size()));
    if (!fresh) {
      reached = it->second;
      end = reached >= path.front() ? Cycle : Known;  // ids from path.front() on are this walk's
      break;
    }
    path.push_back(it->second);
    nodes_.emplace_back();
    up_.emplace_back();
    next = parent_of(it->first);
    if (!next) {
      end = Top;
      break;
    }
  }
  // Fill in from the far end, each group after its parent.
  std::size_t tree_end = path.size();  // path[0, tree_end) hang below the end
  if (end == Top) {
    const std::uint32_t top = path.back();
    add(top, top, Node{0, top, false});
    tree_end = path.size() - 1;
  } else if (end == Cycle) {
    // path[first, size) is the cycle; each member reaches all the others.
    const std::size_t first = reached - path.front();
    for (std::size_t i = first; i < path.size(); ++i) add(path[i], path[i], Node{0, reached, true});
    tree_end = first;
  }
  // Runs backwards so each parent is filled before its child; the last path entry's parent is the
  // node reached, except after Top, where the loop stops short of it.
  for (std::size_t i = tree_end; i-- > 0;) {
    const std::uint32_t parent = i + 1 < path.size() ? path[i + 1] : reached;
    const Node& p = nodes_[parent];
    add(path[i], parent, Node{p.depth + 1, p.top, false});
  }
  return path.front();
}

bool GroupAncestry::is_ancestor(std::string_view ancestor, std::string_view group) {
  if (ancestor == group) return true;
  // Different tops mean different components, hence false.
  const std::uint32_t a = node_of(ancestor), g = node_of(group);
  const Node &na = nodes_[a], &ng = nodes_[g];
  if (na.top != ng.top) return false;
  // Every group of a component ending in a cycle reaches the whole cycle;
  // otherwise the ancestor sits on the group's path up, nearer the top.
  if (na.on_cycle) return true;
  if (ng.on_cycle || na.depth >= ng.depth) return false;
  std::uint32_t v = g;
  // Climbs the depth difference in binary: a difference of 3 takes up_[v][0], then up_[v][1].
  for (std::uint32_t steps = ng.depth - na.depth, k = 0; steps != 0; steps >>= 1, ++k) {
    if (steps & 1) v = up_[v][k];
  }
  return v == a;
}

// Like headings_with_status without the filter: dictionary order first, then the document's
// unlisted headings in its order.
std::vector<std::string_view> known_group_headings(const DictView& view, std::string_view group) {
  HeadingOrder order = group_heading_order(view, group);
  std::vector<std::string_view> out = order.to_vector();
  if (view.document != nullptr) {
    // The DICT names are distinct already; only the dictionary's can repeat them.
    const std::set<std::string_view> listed(out.begin(), out.end());
    for (const HeadingRow& row : overlay_group_headings(*view.document, group)) {
      if (!listed.contains(row.heading)) out.push_back(row.heading);
    }
  }
  return out;
}

}  // namespace borelith
