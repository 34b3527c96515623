// The dictionary as one operation sees it, and the lookups over it.
//
// A DictView is the edition in force plus two optional layers: a custom
// dictionary (CustomDictOverlay) and the document's own DICT definitions
// (FileDictOverlay). Group, heading and heading-order lookups consult the
// custom overlay first; a replacing overlay hides the standard tables from
// them. Abbreviation lookups always answer from the standard table. Only
// headings_with_status, group_ancestor_set and known_group_headings read
// the document overlay.
//
// A view only borrows: the overlays must outlive it and every borrowed
// result taken from it. Views and overlays are read-only, so any number of
// threads may share them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/reference/edition.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/reference/standard_tables.h>

namespace borelith {

struct CustomGroupDef {
  std::string parent;  // empty: none
  std::string description;
  GroupDef view() const { return {parent, description}; }
};

struct CustomHeadingDef {
  std::string type;
  std::string unit;  // empty: none
  std::string status;
  std::string description;
  HeadingDef view() const { return {type, unit, status, description}; }
};

// A custom dictionary as the lookups consult it. Assembled against the
// standard tables of `edition`; owns all its texts.
struct CustomDictOverlay {
  std::map<std::string, CustomGroupDef, std::less<>> groups;      // group code
  std::map<std::string, CustomHeadingDef, std::less<>> headings;  // heading_key (group, heading)
  // group code -> headings appended to the group's order (never empty)
  std::map<std::string, std::vector<std::string>, std::less<>> order_additions;
  DictVersion edition = DictVersion::V4_2;
  // true: custom definitions in front of the standard tables; false: they
  // replace them (groups, headings and heading order only).
  bool layered = true;
};

struct DictView {
  DictVersion edition;
  const CustomDictOverlay* custom = nullptr;      // none: no custom dictionary
  const FileDictOverlay* document = nullptr;      // none: the empty overlay

  // A copy of this view that also reads `overlay` (which must outlive it).
  DictView with_document(const FileDictOverlay& overlay) const {
    DictView v = *this;
    v.document = &overlay;
    return v;
  }
};

// A group's heading order: the standard order (borrowed from the tables)
// followed by the custom overlay's additions (borrowed from the overlay).
class HeadingOrder {
 public:
  HeadingOrder() = default;
  HeadingOrder(std::span<const std::string_view> standard, std::span<const std::string> added)
      : standard_(standard), added_(added) {}

  std::size_t size() const { return standard_.size() + added_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const {
    return i < standard_.size() ? standard_[i] : std::string_view(added_[i - standard_.size()]);
  }
  bool contains(std::string_view name) const;
  std::vector<std::string_view> to_vector() const;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(const HeadingOrder* order, std::size_t pos) : order_(order), pos_(pos) {}
    std::string_view operator*() const { return (*order_)[pos_]; }
    iterator& operator++() {
      ++pos_;
      return *this;
    }
    iterator operator++(int) { return iterator(order_, pos_++); }
    bool operator==(const iterator& o) const { return pos_ == o.pos_; }

   private:
    const HeadingOrder* order_ = nullptr;
    std::size_t pos_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

 private:
  std::span<const std::string_view> standard_;
  std::span<const std::string> added_;
};

std::optional<GroupDef> group_def(const DictView& view, std::string_view group);
std::optional<HeadingDef> heading_def(const DictView& view, std::string_view group, std::string_view heading);
HeadingOrder group_heading_order(const DictView& view, std::string_view group);

// The standard description of `code` under `heading` in the view's edition.
std::optional<std::string_view> abbreviation_def(const DictView& view, std::string_view heading,
                                                 std::string_view code);
// The standard codes of `heading` in the view's edition, in byte order.
std::vector<std::string_view> heading_abbreviation_codes(const DictView& view, std::string_view heading);
// The standard codes of `heading` equal to `code`, exactly or after full
// Unicode lower-casing of both; sorted by byte order.
std::vector<std::string_view> case_variant_codes(const DictView& view, std::string_view heading,
                                                 std::string_view code);

// True when a "+"-separated segment of the status is "KEY" in any ASCII
// letter case (segments are not trimmed).
bool status_has_key(std::string_view status);

// The group's headings whose status, ASCII upper-cased, contains `word`
// (callers pass "KEY" or "REQUIRED"): first from the view's heading order,
// then headings only the document's DICT declares.
std::vector<std::string> headings_with_status(const DictView& view, std::string_view group, std::string_view word);

// The group, its parent, the parent's parent and so on. The document's DICT
// answers only for a code the view does not define; "-" counts as no parent.
std::set<std::string> group_ancestor_set(const DictView& view, std::string_view group);

// group_ancestor_set asked many times of one view: each group's parent is
// looked up once, and whether a group is among another's ancestors costs a
// number of steps that grows with the logarithm of the chain's length, so
// that a long chain of groups does not make a walk per question.
// Borrows the view; not for concurrent use.
class GroupAncestry {
 public:
  explicit GroupAncestry(const DictView& view) : view_(view) {}

  // True when `ancestor` is in group_ancestor_set(view, group).
  bool is_ancestor(std::string_view ancestor, std::string_view group);

 private:
  struct Node {
    std::uint32_t depth;  // steps up to the top: a group without parent, or a member of a cycle
    std::uint32_t top;    // the top, or the first member met of the cycle
    bool on_cycle;
  };
  static constexpr int kLevels = 32;
  std::uint32_t node_of(std::string_view code);
  std::optional<std::string> parent_of(std::string_view code) const;
  void add(std::uint32_t id, std::uint32_t parent, Node node);

  const DictView& view_;
  std::map<std::string, std::uint32_t, std::less<>> ids_;
  std::vector<Node> nodes_;
  // up_[v][k]: the ancestor 2^k steps above v, or the top when fewer.
  std::vector<std::array<std::uint32_t, kLevels>> up_;
};

// The view's heading order followed by headings only the document's DICT
// declares for the group.
std::vector<std::string_view> known_group_headings(const DictView& view, std::string_view group);

}  // namespace borelith
