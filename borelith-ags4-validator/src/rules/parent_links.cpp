// Rule 10c: every DATA row of a child group has a row in the parent group the
// dictionary declares, with the same texts under the parent's KEY headings.
// With it come a warning for rows whose parent KEY cells are all blank (they
// claim no parent) and an FYI naming another group whose whole KEY set the
// child carries, a link Rule 10c itself never checks.
#include "relational_internal.h"
#include "repeated_text_internal.h"

#include <borelith/parse/text.h>
#include <borelith/reference/file_dict_overlay.h>

#include <algorithm>
#include <array>
#include <map>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule10c = "AGS Format Rule 10c";
constexpr std::string_view kWarning10c = "Warning (Related to Rule 10c)";
constexpr std::string_view kFyi10c = "FYI (Related to Rule 10c)";

// Groups that stand at the top of the tree or beside it: never checked.
constexpr std::array<std::string_view, 11> kExempt = {"PROJ", "TRAN", "ABBR", "DICT", "UNIT", "TYPE",
                                                      "LOCA", "FILE", "LBSG", "PREM", "STND"};

struct DeclaredParent {
  enum class Kind { Undefined, None, Named } kind;
  std::string code;  // Named only
};

// The dictionary's parent when the dictionary defines the group; otherwise
// the one its DICT GROUP row declares ("-" and "" meaning none).
DeclaredParent declared_parent(const DictView& view, std::string_view code) {
  using K = DeclaredParent::Kind;
  if (const std::optional<GroupDef> def = group_def(view, code)) {
    if (def->parent.empty()) return {K::None, {}};
    return {K::Named, std::string(def->parent)};
  }
  const std::optional<std::string_view> recorded = view.document ? overlay_parent(*view.document, code) : std::nullopt;
  if (!recorded) return {K::Undefined, {}};
  if (recorded->empty() || *recorded == "-") return {K::None, {}};
  return {K::Named, std::string(*recorded)};
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

void check_rule_10c(const ParsedFile& doc, const ParsedGroup& child, const DeclaredParent& declared,
                    const CheckOptions& options, RelationalState& state, FindingsMap& map) {
  const std::string& c = child.code;
  switch (declared.kind) {
    case DeclaredParent::Kind::Undefined:
      push_error_text(map, kRule10c, std::nullopt, c,
                      "Could not check parent entries: group not defined in the standard dictionary or DICT group.");
      return;
    case DeclaredParent::Kind::None:
      push_error_text(map, kRule10c, std::nullopt, c, "Parent group is left blank in the dictionary.");
      return;
    case DeclaredParent::Kind::Named:
      break;
  }
  const std::string& p = declared.code;
  const ParsedGroup* parent = doc.group(p);
  if (parent == nullptr) {
    push_error(map, kRule10c, std::nullopt, c, "Parent group " + p + " is not in the file.");
    return;
  }
  const std::vector<std::string>& parent_keys = state.keys.of(p);
  if (parent_keys.empty()) {
    push_error(map, kRule10c, std::nullopt, c, "No KEY fields are defined in the parent group (" + p + ").");
    return;
  }
  const NameIndex in_child(state.keys.of(c));
  std::vector<std::string> not_in_child;
  for (const std::string& name : parent_keys) {
    if (!in_child.contains(name)) not_in_child.push_back(name);
  }
  if (!not_in_child.empty()) {
    push_error(map, kRule10c, std::nullopt, c,
               join_names(not_in_child) + " defined as KEY field(s) in the parent group (" + p +
                   ") but not in the child group.");
    return;
  }

  const NameIndex& child_columns = state.columns.of(child);
  const NameIndex& parent_columns = state.columns.of(*parent);
  std::vector<std::optional<std::uint32_t>> columns;
  bool missing = false;
  for (const std::string& name : parent_keys) {
    columns.push_back(child_columns.find(name));
    missing = missing || !columns.back() || !parent_columns.find(name);
  }
  if (missing) {
    if (child.heading_line) {
      push_error(map, kRule10c, *child.heading_line, c,
                 "Could not check parent entries: KEY fields missing in " + c + " or " + p + " (see Rule 10a).");
    }
    return;
  }

  const KeyIndex& index = parent_key_index(state.parents, p, *parent, parent_keys, parent_columns);
  // The parent and its KEY headings as the findings of rows name them: in
  // full by the first of each kind, cut in the rest.
  std::string short_keys;
  for (const std::string& name : parent_keys) {
    if (!short_keys.empty()) short_keys += ", ";
    short_keys += repeated_text(name, false);
  }
  const std::string short_parent = repeated_text(p, false);
  bool warned = false, reported = false;
  // Child rows come in runs under one parent: a tuple equal to the row
  // before's has its answer already.
  std::vector<std::string_view> tuple, before;
  bool before_found = false;
  for (std::size_t r = 0; r < child.rows.size(); ++r) {
    const ParsedRow& row = child.rows[r];
    tuple.clear();
    for (const auto& col : columns) tuple.push_back(cell_text(child, row, *col).value_or(std::string_view()));
    if (std::all_of(tuple.begin(), tuple.end(), is_blank)) {
      if (options.include_warnings) {
        push_finding(map, kWarning10c, row.line, c,
                     "Parentage not checked: every " + (warned ? short_parent : p) + " key field on this row (" +
                         (warned ? short_keys : join_names(parent_keys)) +
                         ") is empty, so the row claims no parent; a standalone record and a blanked key look the "
                         "same here.",
                     row_location(r), Severity::Warning);
        warned = true;
      }
      continue;
    }
    if (tuple != before) {
      before_found = index.contains(tuple);
      before = tuple;
    }
    if (before_found) continue;
    push_finding(map, kRule10c, row.line, c,
                 "No parent entry in " + (reported ? short_parent : p) + " for KEY combination: " + join_cells(tuple),
                 row_location(r), Severity::Error);
    reported = true;
  }
}

// Another group whose whole KEY set the child carries, though it is neither
// the child nor one of its ancestors: those cells name a row of that group
// too, and nothing checks that the row exists.
void note_undeclared_owners(const ParsedGroup& child, const DeclaredParent& declared, RelationalState& state,
                            FindingsMap& map) {
  if (declared.kind != DeclaredParent::Kind::Named) return;
  const std::vector<std::string>& child_keys = state.keys.of(child.code);
  if (child_keys.empty()) return;
  const NameIndex in_child(child_keys);

  std::map<std::string, std::vector<std::string>, std::less<>> owners;  // byte order of the code
  for (const std::string& name : child_keys) {
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos) continue;
    std::string owner = name.substr(0, underscore);
    if (state.ancestry.is_ancestor(owner, child.code)) continue;
    owners[std::move(owner)].push_back(name);
  }
  std::vector<std::string> kept;
  for (const auto& [owner, names] : owners) {
    const std::vector<std::string>& owner_keys = state.keys.of(owner);
    if (owner_keys.empty()) continue;
    if (!std::all_of(owner_keys.begin(), owner_keys.end(),
                     [&](const std::string& k) { return in_child.contains(k); })) {
      continue;
    }
    kept.push_back(owner);
  }
  const std::string& c = child.code;
  const std::string& p = declared.code;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string& owner = kept[i];
    bool more_specific_kept = false;
    for (std::size_t j = 0; j < kept.size() && !more_specific_kept; ++j) {
      more_specific_kept = j != i && state.ancestry.is_ancestor(owner, kept[j]);
    }
    if (more_specific_kept) continue;
    Location loc;
    loc.target = LocationTarget::Group;
    push_finding(map, kFyi10c, child.heading_line, c,
                 c + " keys on " + join_names(owners.find(owner)->second) + ", owned by " + owner +
                     ", while declaring " + p + " as its parent. Every KEY field of " + owner + " is present in " + c +
                     ", so those cells identify an " + owner + " row too \u2014 and Rule 10c checks the declared " +
                     p + " link only, so nothing verifies that row exists.",
                 std::move(loc), Severity::Fyi);
  }
}

}  // namespace

void check_parent_links(const ParsedFile& doc, const ParsedGroup& child, const DictView& view,
                        const CheckOptions& options, RelationalState& state, FindingsMap& map) {
  if (std::find(kExempt.begin(), kExempt.end(), child.code) != kExempt.end()) return;
  const DeclaredParent declared = declared_parent(view, child.code);
  check_rule_10c(doc, child, declared, options, state, map);
  if (options.include_fyi) note_undeclared_owners(child, declared, state, map);
}

}  // namespace borelith::detail
