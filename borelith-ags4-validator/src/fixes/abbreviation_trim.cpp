// Rule 16 repair: an abbreviation cell that fails only because a defined
// code carries white space around it (" D", "B + D") is rewritten to its bare
// form in every cell holding exactly that value under the same heading.
// A value with a part that stays undefined is left alone, and so is a
// rewrite that would give two rows of a group the same KEY values.
#include "fixes_internal.h"
#include "lookup_indexes_internal.h"
#include "repeated_text_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>
#include <borelith/reference/file_dict_overlay.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace borelith::detail {
namespace {

// (heading, value) -> the trimmed value, in byte order of heading, then value.
using TrimPlan = std::map<std::pair<std::string, std::string>, std::string>;

// The trimmed form of `value` under `heading`, when trimming its parts makes
// every part defined and changes something.
std::optional<std::string> trimmed_value(std::string_view heading, std::string_view value,
                                         const AbbrDefinitions& defs) {
  std::vector<std::string_view> parts;
  if (defs.concatenator) {
    parts = split_by(value, *defs.concatenator);
  } else {
    parts.push_back(value);
  }
  bool changed = false;
  for (std::string_view& part : parts) {
    if (part.empty() || defs.contains(heading, part)) continue;
    const std::string_view t = trim_white_space(part);
    if (t.empty() || !defs.contains(heading, t)) return std::nullopt;
    part = t;
    changed = true;
  }
  if (!changed) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += *defs.concatenator;
    out += parts[i];
  }
  return out;
}

TrimPlan trim_plan(const ParsedFile& doc, const AbbrDefinitions& defs) {
  TrimPlan plan;
  // Every (heading, value) looked at; a value examined once gives the same
  // answer when it recurs.
  std::set<std::pair<std::string_view, std::string_view>> examined;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    for (std::uint32_t c = 0; c < g->types.size() && c < g->headings.size(); ++c) {
      if (trim_white_space(g->types[c]) != "PA") continue;
      const std::string& h = g->headings[c];
      for (const ParsedRow& row : g->rows) {
        const auto v = cell_text(*g, row, c);
        if (!v) continue;
        if (!examined.emplace(h, *v).second) continue;
        if (auto n = trimmed_value(h, *v, defs)) plan.emplace(std::make_pair(h, std::string(*v)), std::move(*n));
      }
    }
  }
  return plan;
}

// The trims of a plan in its order, each found by its heading and value.
class Trims {
 public:
  explicit Trims(const TrimPlan& plan) : table_(plan.size()), key_(hash_key()) {
    for (const auto& [key, trimmed] : plan) {
      const auto& [heading, value] = key;
      const auto id = static_cast<std::uint32_t>(trims_.size());
      trims_.push_back({heading, value, trimmed});
      table_.find_or_insert(hash(heading, value), [](std::uint32_t) { return false; }, id);  // keys are unique
      if (headings_.empty() || headings_.back() != heading) headings_.push_back(heading);
    }
    accepted_.assign(trims_.size(), false);
  }

  std::size_t size() const { return trims_.size(); }
  std::string_view heading(std::uint32_t t) const { return trims_[t].heading; }
  std::string_view value(std::uint32_t t) const { return trims_[t].value; }
  std::string_view trimmed(std::uint32_t t) const { return trims_[t].trimmed; }
  bool accepted(std::uint32_t t) const { return accepted_[t]; }
  void set_accepted(std::uint32_t t, bool accepted) { accepted_[t] = accepted; }
  // The headings of the trims, each once.
  std::span<const std::string> headings() const { return headings_; }

  // The trim of `value` under `heading`; none when the plan has none.
  std::optional<std::uint32_t> find(std::string_view heading, std::string_view value) const {
    return table_.find(hash(heading, value),
                       [&](std::uint32_t t) { return trims_[t].heading == heading && trims_[t].value == value; });
  }
  // The cell as the accepted trims leave it under `heading`.
  std::string_view rewritten(std::string_view heading, std::string_view cell) const {
    const std::optional<std::uint32_t> t = find(heading, cell);
    return t && accepted_[*t] ? std::string_view(trims_[*t].trimmed) : cell;
  }

 private:
  struct Trim {
    std::string_view heading, value, trimmed;
  };
  std::uint64_t hash(std::string_view heading, std::string_view value) const {
    return combine_hash(text_hash(heading, key_), text_hash(value, key_));
  }

  std::vector<Trim> trims_;
  std::vector<std::string> headings_;  // in byte order, as the plan has them
  std::vector<bool> accepted_;
  KeyTable table_;
  std::uint64_t key_;
};

// A group whose rows a trim could merge: its KEY columns, all present.
struct KeyedGroup {
  const ParsedGroup* group;
  std::vector<std::string> key_headings;
  std::vector<std::uint32_t> columns;
};

std::vector<KeyedGroup> keyed_groups(const ParsedFile& doc, const DictView& view) {
  std::vector<KeyedGroup> out;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    KeyedGroup k{g, headings_with_status(view, code, "KEY"), {}};
    if (k.key_headings.empty()) continue;
    const NameIndex headings(g->headings);
    bool all_present = true;
    for (const std::string& h : k.key_headings) {
      const auto c = headings.find(h);
      if (!c) {
        all_present = false;
        break;
      }
      k.columns.push_back(*c);
    }
    if (all_present) out.push_back(std::move(k));
  }
  return out;
}

// A KEY cell a trim rewrites: the class of rows holding it, and which KEY
// heading of the group it is under.
struct Hit {
  std::uint32_t trim;
  std::uint32_t group;  // in the keyed groups
  std::uint32_t row_class;
  std::uint32_t key;
};

// The KEY tuples of a keyed group's rows as the trims accepted so far
// rewrite them. Rows holding the same tuple as they stand form a class and
// are rewritten alike, so the group keeps one tuple per class: a trim that
// would give two classes one tuple would make two rows Rule 10a duplicates
// that were not. A tuple's hash is the sum of one hash per KEY cell, so that
// a trim moves each class whose cell it rewrites in constant time and the
// rows are read once, not once per trim.
class RewrittenKeys {
 public:
  // `keys`: the KEY headings of `k` some trim is under. Appends to `hits`
  // the cells of its classes that a trim rewrites, as group `group`.
  RewrittenKeys(const KeyedGroup& k, std::span<const std::uint32_t> keys, const Trims& trims, std::uint32_t group,
                std::vector<Hit>& hits)
      : k_(&k), trims_(&trims), key_(hash_key()) {
    const ParsedGroup& g = *k.group;
    const TupleCounts held(g, k.columns);
    std::uint64_t steps = 0;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
      if (held.first_of_row(r) != r) continue;
      const auto c = static_cast<std::uint32_t>(rows_.size());
      rows_.push_back(static_cast<std::uint32_t>(r));
      std::uint64_t h = 0;
      for (std::uint32_t i = 0; i < k.columns.size(); ++i) h += term(i, cell(c, i));
      hashes_.push_back(h);
      classes_.emplace(h, c);
      for (const std::uint32_t i : keys) {
        if (const auto t = trims.find(k.key_headings[i], cell(c, i))) hits.push_back(Hit{*t, group, c, i});
      }
      steps += keys.size();
    }
    work_steps += steps;
  }

  // Rewrites the classes of `hits` (the cells of one trim in this group,
  // the trim marked accepted): false, and nothing rewritten, when one of
  // them would then hold another class's tuple.
  bool trim(std::span<const Hit> hits) {
    move(hits, true);
    for (const Hit& hit : hits) {
      const auto [from, to] = classes_.equal_range(hashes_[hit.row_class]);
      for (auto it = from; it != to; ++it) {
        if (it->second != hit.row_class && same_tuple(it->second, hit.row_class)) {
          move(hits, false);
          return false;
        }
      }
    }
    return true;
  }
  // Takes back a trim made.
  void untrim(std::span<const Hit> hits) { move(hits, false); }

 private:
  std::string_view cell(std::uint32_t c, std::uint32_t i) const {
    const ParsedGroup& g = *k_->group;
    return cell_text(g, g.rows[rows_[c]], k_->columns[i]).value_or(std::string_view());
  }
  std::uint64_t term(std::uint32_t i, std::string_view text) const { return combine_hash(text_hash(text, key_), i); }

  // Each class of `hits` leaves the table under its tuple's hash and comes
  // back under the hash with the trim's cells rewritten (or, not
  // `forward`, put back).
  void move(std::span<const Hit> hits, bool forward) {
    for (const Hit& hit : hits) erase(hit.row_class);
    for (const Hit& hit : hits) {
      const std::uint64_t step = term(hit.key, trims_->trimmed(hit.trim)) - term(hit.key, trims_->value(hit.trim));
      hashes_[hit.row_class] += forward ? step : -step;
    }
    for (const Hit& hit : hits) {
      if (!holds(hit.row_class)) classes_.emplace(hashes_[hit.row_class], hit.row_class);
    }
    work_steps += hits.size();
  }
  void erase(std::uint32_t c) {
    const auto [from, to] = classes_.equal_range(hashes_[c]);
    for (auto it = from; it != to; ++it) {
      if (it->second == c) {
        classes_.erase(it);
        return;
      }
    }
  }
  bool holds(std::uint32_t c) const {
    const auto [from, to] = classes_.equal_range(hashes_[c]);
    return std::any_of(from, to, [&](const auto& entry) { return entry.second == c; });
  }
  bool same_tuple(std::uint32_t a, std::uint32_t b) const {
    work_steps += k_->columns.size();
    for (std::uint32_t i = 0; i < k_->columns.size(); ++i) {
      const std::string& heading = k_->key_headings[i];
      if (trims_->rewritten(heading, cell(a, i)) != trims_->rewritten(heading, cell(b, i))) return false;
    }
    return true;
  }

  const KeyedGroup* k_;
  const Trims* trims_;
  std::uint64_t key_;
  std::vector<std::uint32_t> rows_;    // per class: its first row
  std::vector<std::uint64_t> hashes_;  // per class: the hash of its tuple as rewritten
  std::unordered_multimap<std::uint64_t, std::uint32_t> classes_;  // the classes by that hash
};

// Accepts the trims in plan order, each unless it would give two rows of a
// keyed group the same KEY where they had not.
void accept_trims(const ParsedFile& doc, const DictView& view, Trims& trims) {
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const std::vector<KeyedGroup> keyed = keyed_groups(doc, view.with_document(overlay));
  // The groups keyed on a trimmed heading; no trim touches the others.
  const NameIndex trimmed_headings(trims.headings());
  std::vector<Hit> hits;
  std::vector<RewrittenKeys> groups;
  std::vector<std::uint32_t> keys;
  for (const KeyedGroup& k : keyed) {
    keys.clear();
    for (std::uint32_t i = 0; i < k.key_headings.size(); ++i) {
      if (trimmed_headings.contains(k.key_headings[i])) keys.push_back(i);
    }
    if (!keys.empty()) groups.emplace_back(k, keys, trims, static_cast<std::uint32_t>(groups.size()), hits);
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.trim, a.group, a.row_class, a.key) < std::tie(b.trim, b.group, b.row_class, b.key);
  });
  auto next = hits.begin();
  std::vector<std::span<const Hit>> made;  // the trim's cells in the groups trimmed so far
  for (std::uint32_t t = 0; t < trims.size(); ++t) {
    trims.set_accepted(t, true);
    made.clear();
    // The trim's cells, group by group.
    while (next != hits.end() && next->trim == t) {
      auto end = next;
      while (end != hits.end() && end->trim == t && end->group == next->group) ++end;
      const std::span<const Hit> in_group(&*next, static_cast<std::size_t>(end - next));
      next = end;
      if (groups[in_group.front().group].trim(in_group)) {
        made.push_back(in_group);
        continue;
      }
      for (const auto& undone : made) groups[undone.front().group].untrim(undone);
      trims.set_accepted(t, false);
      while (next != hits.end() && next->trim == t) ++next;
      break;
    }
  }
}

}  // namespace

void plan_abbreviation_trims(const ParsedFile& doc, const FindingsMap& findings, const DictView& view,
                             const LineTexts& lines, std::vector<FixRecord>& ledger) {
  if (!findings_under(findings, "AGS Format Rule 16")) return;
  const std::optional<AbbrDefinitions> defs = abbr_definitions(doc);
  if (!defs) return;
  const TrimPlan plan = trim_plan(doc, *defs);
  if (plan.empty()) return;
  Trims trims(plan);
  accept_trims(doc, view, trims);

  // The cells each accepted trim rewrites, found column by column: under
  // the first column of a trimmed heading, every cell holding an accepted
  // trim's value. Their lines are cut once.
  std::vector<std::pair<std::uint32_t, CellAt>> found;  // (trim, cell)
  const NameIndex trimmed_headings(trims.headings());
  std::uint64_t steps = 0;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    const NameIndex headings(g->headings);
    for (std::uint32_t c = 0; c < g->headings.size(); ++c) {
      const std::string& heading = g->headings[c];
      if (!trimmed_headings.contains(heading) || headings.find(heading) != c) continue;
      steps += g->rows.size();
      for (const ParsedRow& row : g->rows) {
        const auto v = cell_text(*g, row, c);
        if (!v) continue;
        if (const auto t = trims.find(heading, *v); t && trims.accepted(*t)) found.push_back({*t, {row.line, c}});
      }
    }
  }
  work_steps += steps;
  // Trim by trim, each trim's cells in the order of the groups and rows.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CellAt> at;
  at.reserve(found.size());
  for (const auto& f : found) at.push_back(f.second);
  std::vector<std::optional<LineCell>> cells = line_cells(lines, at);

  std::string_view named;  // the last heading a label named in full
  std::size_t i = 0;
  for (std::uint32_t t = 0; t < trims.size(); ++t) {
    if (!trims.accepted(t)) continue;
    const std::string_view heading = trims.heading(t), value = trims.value(t), trimmed = trims.trimmed(t);
    std::vector<FixEdit> edits;
    const std::string new_text = escape_quotes(trimmed);
    for (; i < found.size() && found[i].first == t; ++i) {
      if (auto& cell = cells[i]) {
        edits.push_back(FixEdit{at[i].line, cell->start, cell->end, std::move(cell->text), new_text});
      }
    }
    if (edits.empty()) continue;
    const std::uint32_t line = edits.front().line;
    // The plan runs heading by heading: each names its heading in full once.
    std::string label = label_trim_abbreviation(value, trimmed, repeated_text(heading, heading != named),
                                                edits.size());
    named = heading;
    ledger.push_back(make_fix(FixKind::TrimAbbreviation, std::move(label), line, false, std::move(edits)));
  }
}

}  // namespace borelith::detail
