// The abbreviation recode fix: the caller's `recode` and `on_code_case`
// carried out on one document as text edits. Rewrites that would give rows
// of a group the same key are set aside, pass by pass, until the rest
// collide nowhere.
#include <borelith/validator/autofix.h>

#include "fixes_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>
#include <borelith/platform/json_text.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace borelith {
namespace {

// A rewrite target of one heading, as one text: the heading, a NUL (which
// no heading holds) and the target.
std::string target_key(std::string_view heading, std::string_view target) {
  std::string key;
  key.reserve(heading.size() + 1 + target.size());
  key.append(heading);
  key.push_back('\0');
  key.append(target);
  return key;
}

using TargetSet = std::unordered_set<std::string>;

// `plan` without every rewrite (h, c -> t) whose heading and target are set
// aside.
RecodeMap drop_skipped_rewrites(const RecodeMap& plan, const TargetSet& skipped) {
  RecodeMap out;
  for (const auto& entry : plan) {
    const std::string& heading = entry.first;
    CodeMap kept;
    for (const auto& [code, target] : entry.second) {
      if (!skipped.contains(target_key(heading, target))) kept.emplace_hint(kept.end(), code, target);  // in key order
    }
    if (!kept.empty()) out.emplace(heading, std::move(kept));
  }
  return out;
}

// Every code of `plan` sent to each heading's target, in byte order.
std::unordered_map<std::string, std::vector<std::string>> codes_by_target(const RecodeMap& plan) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (const auto& [heading, codes] : plan) {
    for (const auto& [code, target] : codes) out[target_key(heading, target)].push_back(code);
  }
  return out;
}

// Passes in which the collisions found are set aside one by one; a document
// whose set-aside rewrites keep uncovering new collisions past them has every
// rewrite of each heading still colliding set aside at once, so the passes
// stay a few whatever the document.
constexpr std::size_t kCollisionPasses = 16;

// The DATA row's line and that line's text.
struct RowText {
  std::uint32_t line;
  std::string_view text;
};

std::optional<std::uint32_t> row_line(const ParsedFile& doc, std::string_view group, std::uint32_t row_index) {
  const ParsedGroup* g = doc.group(group);
  if (g == nullptr || row_index >= g->rows.size()) return std::nullopt;
  return g->rows[row_index].line;
}

std::optional<RowText> row_text(const ParsedFile& doc, const detail::LineTexts& lines, std::string_view group,
                                std::uint32_t row_index) {
  const auto line = row_line(doc, group, row_index);
  if (!line) return std::nullopt;
  const auto text = lines.at(*line);
  if (!text) return std::nullopt;
  return RowText{*line, *text};
}

}  // namespace

Expected<AbbrFixOutcome, RecodeError> fix_abbr_codes(const ParsedFile& doc, const DictView& view,
                                                     const RecodeMap& recode, CodeCaseMode mode) {
  const std::span<const ParsedFile> docs(&doc, 1);
  auto planned = plan_recode(docs, view, recode, mode, /*with_notes=*/false);
  if (!planned) return unexpected(std::move(planned).error());
  const RecodeMap& plan = planned->rewrites;

  AbbrFixOutcome out;
  // The plan itself until a rewrite is set aside, then a filtered copy. A
  // rewrite set aside turns its cells back, so each pass asks again. Within
  // a pass every collision is settled in order, except those that need a
  // rewrite this pass has already set aside: they may be gone, and the next
  // pass tells.
  RecodeMap filtered;
  const RecodeMap* active = &plan;
  RecodeEdits edits;
  TargetSet skipped;
  std::unordered_map<std::string, std::vector<std::string>> codes_of;  // built at the first collision
  for (std::size_t pass = 1;; ++pass) {
    edits = recode_abbr_codes(docs, view, *active);
    if (edits.collisions.empty()) break;
    if (codes_of.empty()) codes_of = codes_by_target(plan);
    const bool whole_headings = pass > kCollisionPasses;
    TargetSet this_pass;
    std::unordered_set<std::string> whole;  // headings whose rewrites this pass sets aside
    bool appended = false;
    auto set_aside = [&](const std::string& heading, const std::string& target, const RecodeCollision& c) {
      std::string key = target_key(heading, target);
      if (skipped.contains(key)) return;
      out.skipped.push_back(RecodeSkip{heading, codes_of[key], target, c.group_code, c.key_values});
      this_pass.insert(key);
      skipped.insert(std::move(key));
      appended = true;
    };
    for (const RecodeCollision& c : edits.collisions) {
      std::vector<std::pair<const std::string*, const std::string*>> targets;  // heading, target
      bool maybe_gone = false;
      for (const auto& [heading, code] : c.code_pairs) {
        const auto h = active->find(heading);
        if (h == active->end()) continue;
        const auto t = h->second.find(code);
        if (t == h->second.end()) continue;
        maybe_gone = maybe_gone || this_pass.contains(target_key(heading, t->second));
        targets.emplace_back(&h->first, &t->second);
      }
      if (whole_headings) {
        for (const auto& [heading, target] : targets) {
          if (!whole.insert(*heading).second) continue;
          for (const auto& [from, to] : active->find(*heading)->second) set_aside(*heading, to, c);
        }
      } else if (!maybe_gone) {
        for (const auto& [heading, target] : targets) set_aside(*heading, *target, c);
      }
    }
    filtered = appended ? drop_skipped_rewrites(plan, skipped) : RecodeMap{};
    active = &filtered;
  }

  const detail::LineTexts lines(doc);
  std::vector<FixEdit> fix_edits;
  const std::uint64_t cells = detail::plan_recode_cells(doc, lines, edits.cell_rewrites, fix_edits);
  for (const AbbrRowDrop& d : edits.dropped_abbr_rows) {
    const auto row = row_text(doc, lines, "ABBR", d.row_index);
    if (!row) continue;
    fix_edits.push_back(FixEdit{row->line, 0, static_cast<std::uint32_t>(char_count(row->text)),
                                std::string(row->text), {}});
  }
  if (fix_edits.empty()) return out;

  const auto first = std::min_element(fix_edits.begin(), fix_edits.end(),
                                      [](const FixEdit& a, const FixEdit& b) { return a.line < b.line; });
  const std::uint32_t line = first->line;
  std::string label = detail::label_recode_abbreviation(*active, cells, edits.dropped_abbr_rows.size());
  out.record = detail::make_fix(FixKind::RecodeAbbreviation, std::move(label), line, false, std::move(fix_edits));
  return out;
}

namespace detail {

std::uint64_t plan_recode_cells(const ParsedFile& doc, const LineTexts& lines, std::span<const CellRewrite> rewrites,
                                std::vector<FixEdit>& edits) {
  std::vector<const CellRewrite*> placed;
  std::vector<CellAt> at;
  for (const CellRewrite& r : rewrites) {
    const std::optional<std::uint32_t> line = row_line(doc, r.group_code, r.row_index);
    if (!line) continue;
    placed.push_back(&r);
    at.push_back({*line, r.field_index});
  }
  std::vector<std::optional<LineCell>> cells = line_cells(lines, at);
  std::uint64_t outside_abbr = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!cells[i]) continue;
    const CellRewrite& r = *placed[i];
    LineCell& cell = *cells[i];
    edits.push_back(FixEdit{at[i].line, cell.start, cell.end, std::move(cell.text), escape_quotes(r.new_text)});
    if (r.group_code != "ABBR") ++outside_abbr;
  }
  return outside_abbr;
}

}  // namespace detail

std::string recode_skips_json(std::span<const RecodeSkip> skips) {
  std::string out = "[";
  auto texts = [&out](const std::vector<std::string>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out.push_back(',');
      append_json_string(out, list[i]);
    }
    out.push_back(']');
  };
  for (std::size_t i = 0; i < skips.size(); ++i) {
    const RecodeSkip& s = skips[i];
    if (i > 0) out.push_back(',');
    out.push_back('{');
    append_json_key(out, "heading");
    append_json_string(out, s.heading);
    out.push_back(',');
    append_json_key(out, "codes");
    texts(s.codes);
    out.push_back(',');
    append_json_key(out, "target");
    append_json_string(out, s.target);
    out.push_back(',');
    append_json_key(out, "group");
    append_json_string(out, s.group);
    out.push_back(',');
    append_json_key(out, "key");
    texts(s.key);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace borelith
