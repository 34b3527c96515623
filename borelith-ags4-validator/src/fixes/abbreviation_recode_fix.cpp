// The abbreviation recode fix: the caller's `recode` and `on_code_case`
// carried out on one document as text edits. Rewrites that would give rows
// of a group the same key are set aside, one collision at a time, until the
// rest collide nowhere.
#include <borelith/validator/autofix.h>

#include "fixes_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>
#include <borelith/platform/json_text.h>

#include <algorithm>

namespace borelith {
namespace {

bool is_skipped(std::span<const RecodeSkip> skips, std::string_view heading, std::string_view target) {
  return std::any_of(skips.begin(), skips.end(),
                     [&](const RecodeSkip& s) { return s.heading == heading && s.target == target; });
}

// `plan` without every rewrite (h, c -> t) that a skip names by heading h
// and target t.
RecodeMap drop_skipped_rewrites(const RecodeMap& plan, std::span<const RecodeSkip> skips) {
  RecodeMap out;
  for (const auto& entry : plan) {
    const std::string& heading = entry.first;
    CodeMap kept;
    for (const auto& [code, target] : entry.second) {
      if (!is_skipped(skips, heading, target)) kept.emplace_hint(kept.end(), code, target);  // in key order
    }
    if (!kept.empty()) out.emplace(heading, std::move(kept));
  }
  return out;
}

// The DATA row's line and that line's text.
struct RowText {
  std::uint32_t line;
  std::string_view text;
};

std::optional<RowText> row_text(const ParsedFile& doc, const detail::LineTexts& lines, std::string_view group,
                                std::uint32_t row_index) {
  const ParsedGroup* g = doc.group(group);
  if (g == nullptr || row_index >= g->rows.size()) return std::nullopt;
  const std::uint32_t line = g->rows[row_index].line;
  const auto text = lines.at(line);
  if (!text) return std::nullopt;
  return RowText{line, *text};
}

}  // namespace

Expected<AbbrFixOutcome, RecodeError> fix_abbr_codes(const ParsedFile& doc, const DictView& view,
                                                     const RecodeMap& recode, CodeCaseMode mode) {
  const std::span<const ParsedFile> docs(&doc, 1);
  auto planned = plan_recode(docs, view, recode, mode, /*with_notes=*/false);
  if (!planned) return unexpected(std::move(planned).error());
  const RecodeMap& plan = planned->rewrites;

  AbbrFixOutcome out;
  // The plan itself until a rewrite is set aside, then a filtered copy.
  RecodeMap filtered;
  const RecodeMap* active = &plan;
  RecodeEdits edits;
  while (true) {
    edits = recode_abbr_codes(docs, view, *active);
    if (edits.collisions.empty()) break;
    const RecodeCollision& c = edits.collisions.front();
    bool appended = false;
    for (const auto& [heading, code] : c.code_pairs) {
      const auto h = active->find(heading);
      if (h == active->end()) continue;
      const auto t = h->second.find(code);
      if (t == h->second.end()) continue;
      const std::string& target = t->second;
      if (is_skipped(out.skipped, heading, target)) continue;
      RecodeSkip skip{heading, {}, target, c.group_code, c.key_values};
      for (const auto& [from, to] : h->second) {
        if (to == target) skip.codes.push_back(from);
      }
      out.skipped.push_back(std::move(skip));
      appended = true;
    }
    filtered = appended ? drop_skipped_rewrites(plan, out.skipped) : RecodeMap{};
    active = &filtered;
  }

  const detail::LineTexts lines(doc);
  std::vector<FixEdit> fix_edits;
  std::uint64_t cells = 0;
  for (const CellRewrite& r : edits.cell_rewrites) {
    const auto row = row_text(doc, lines, r.group_code, r.row_index);
    if (!row) continue;
    auto cell = detail::line_cell(row->text, r.field_index);
    if (!cell) continue;
    fix_edits.push_back(FixEdit{row->line, cell->start, cell->end, std::move(cell->text), escape_quotes(r.new_text)});
    if (r.group_code != "ABBR") ++cells;
  }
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
