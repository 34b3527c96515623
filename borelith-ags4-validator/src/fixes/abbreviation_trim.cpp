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
#include <unordered_set>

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
    bool all_present = true;
    for (const std::string& h : k.key_headings) {
      const auto c = heading_column(*g, h);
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

struct TupleHash {
  std::size_t operator()(const std::vector<std::string_view>& t) const {
    std::size_t h = t.size();
    for (std::string_view s : t) h = h * 1000003u ^ std::hash<std::string_view>{}(s);
    return h;
  }
};

// True when rewriting the key cells by `accepted` leaves fewer distinct key
// tuples than the group had.
bool merges_rows(const KeyedGroup& k, const TrimPlan& accepted) {
  bool touched = false;
  for (const std::string& h : k.key_headings) {
    auto it = accepted.lower_bound({h, std::string()});
    if (it != accepted.end() && it->first.first == h) touched = true;
  }
  if (!touched) return false;
  const ParsedGroup& g = *k.group;
  std::unordered_set<std::vector<std::string_view>, TupleHash> before, after;
  std::vector<std::string_view> tuple, rewritten;
  for (const ParsedRow& row : g.rows) {
    tuple.clear();
    rewritten.clear();
    for (std::size_t i = 0; i < k.columns.size(); ++i) {
      const std::string_view cell = cell_text(g, row, k.columns[i]).value_or(std::string_view());
      tuple.push_back(cell);
      const auto it = accepted.find({k.key_headings[i], std::string(cell)});
      rewritten.push_back(it == accepted.end() ? cell : std::string_view(it->second));
    }
    before.insert(tuple);
    after.insert(rewritten);
  }
  return after.size() < before.size();
}

}  // namespace

void plan_abbreviation_trims(const ParsedFile& doc, const FindingsMap& findings, const DictView& view,
                             const LineTexts& lines, std::vector<FixRecord>& ledger) {
  if (!findings_under(findings, "AGS Format Rule 16")) return;
  const std::optional<AbbrDefinitions> defs = abbr_definitions(doc);
  if (!defs) return;
  const TrimPlan plan = trim_plan(doc, *defs);
  if (plan.empty()) return;

  const FileDictOverlay overlay = file_dict_overlay(doc);
  const std::vector<KeyedGroup> keyed = keyed_groups(doc, view.with_document(overlay));
  TrimPlan accepted;
  for (const auto& [key, trimmed] : plan) {
    const auto [it, inserted] = accepted.emplace(key, trimmed);
    for (const KeyedGroup& k : keyed) {
      if (merges_rows(k, accepted)) {
        accepted.erase(it);
        break;
      }
    }
  }

  // The cells each trim rewrites, trim by trim; their lines are cut once.
  std::vector<CellAt> at;
  std::vector<std::size_t> first_of;  // per trim: its first entry of `at`
  for (const auto& [key, trimmed] : accepted) {
    const auto& [heading, value] = key;
    first_of.push_back(at.size());
    for (const std::string& code : doc.group_order) {
      const ParsedGroup* g = doc.group(code);
      if (g == nullptr) continue;
      const auto c = heading_column(*g, heading);
      if (!c) continue;
      for (const ParsedRow& row : g->rows) {
        const auto v = cell_text(*g, row, *c);
        if (v && *v == value) at.push_back({row.line, *c});
      }
    }
  }
  first_of.push_back(at.size());
  std::vector<std::optional<LineCell>> cells = line_cells(lines, at);

  std::string_view named;  // the last heading a label named in full
  std::size_t trim = 0;
  for (const auto& [key, trimmed] : accepted) {
    const auto& [heading, value] = key;
    std::vector<FixEdit> edits;
    const std::string new_text = escape_quotes(trimmed);
    for (std::size_t i = first_of[trim]; i < first_of[trim + 1]; ++i) {
      if (auto& cell = cells[i]) {
        edits.push_back(FixEdit{at[i].line, cell->start, cell->end, std::move(cell->text), new_text});
      }
    }
    ++trim;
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
