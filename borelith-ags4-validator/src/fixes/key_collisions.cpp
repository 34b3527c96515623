// A safe fix never makes two DATA rows Rule 10a duplicates that were not:
// "1.5" and "1.50" under 2DP are two rows, and reformatting the first would
// make them one KEY twice (and a merge of the result would fold them). Any
// fix whose edits would give a row the KEY cells of another row is risky,
// left to the caller who asks for risky fixes, and its label says which
// rows.
//
// Each row whose KEY cells some safe fix edits is read with every safe fix
// made; its KEY tuple then, hashed per group, is looked up among the tuples
// the rows hold as they are and among the other edited rows' tuples. A row
// whose new tuple meets one held by a row Rule 10a does not call its
// duplicate makes every fix that edits its KEY cells risky. A fix made
// risky leaves every other row it edits as it was: the fixes of those rows'
// KEY cells go with it, so that no row is left half fixed in a state that
// was never looked up. The work is linear in the edits and in the rows of
// the groups whose KEY cells they edit; no two rows are compared as a pair.
#include "fixes_internal.h"
#include "lookup_indexes_internal.h"

#include <borelith/reference/file_dict_overlay.h>
#include <borelith/types/row_key_index.h>

#include <algorithm>
#include <map>

namespace borelith::detail {
namespace {

// An edit of a safe fix.
struct EditAt {
  std::uint32_t line;
  std::size_t fix;  // the fix's position in the ledger
  const FixEdit* edit;
};

// A DATA row whose KEY cells a safe fix edits. Its cells and fixes are kept
// in its group's lists.
struct TouchedRow {
  std::uint32_t row;  // its position among the group's rows
  std::uint32_t line;
  std::size_t after;               // where its KEY cells with every safe fix made begin
  std::size_t fixes, fixes_end;    // the fixes that edit its KEY cells
  bool changed = false;            // those cells are not what the row holds
};

// A group Rule 10a judges for duplicates, and its touched rows.
struct KeyedGroup {
  const ParsedGroup* group = nullptr;
  std::vector<std::uint32_t> columns;  // of its KEY headings, in their order
  std::vector<bool> key_field;         // by field of a record, the row tag's being 0
  std::vector<TouchedRow> rows;
  std::vector<std::string> after;  // the touched rows' KEY cells, one tuple after another
  std::vector<std::size_t> fixes;  // the touched rows' fixes, one list after another
  std::size_t next_row = 0;        // rows before it start before every line still to come

  std::span<const std::string> after_of(const TouchedRow& t) const {
    return std::span(after).subspan(t.after, columns.size());
  }
  std::span<const std::size_t> fixes_of(const TouchedRow& t) const {
    return std::span(fixes).subspan(t.fixes, t.fixes_end - t.fixes);
  }
};

// The KEY columns of `g` as Rule 10a reads them; none when it has no KEY
// heading or lacks one (then it judges no duplicates).
std::optional<KeyedGroup> keyed_group(const ParsedGroup& g, const DictView& view) {
  const std::vector<std::string> names = headings_with_status(view, g.code, "KEY");
  if (names.empty()) return std::nullopt;
  KeyedGroup k;
  k.group = &g;
  const NameIndex headings(g.headings);
  for (const std::string& name : names) {
    const auto column = headings.find(name);
    if (!column) return std::nullopt;
    k.columns.push_back(*column);
  }
  k.key_field.assign(*std::max_element(k.columns.begin(), k.columns.end()) + 2, false);
  for (std::uint32_t c : k.columns) k.key_field[c + 1] = true;
  return k;
}

// Appends the KEY cells of a record's text to `cells`.
void add_key_cells(std::string_view text, const KeyedGroup& k, std::vector<FieldSpan>& spans,
                   std::vector<std::string>& cells) {
  field_spans(text, spans);
  for (std::uint32_t c : k.columns) cells.push_back(c + 1 < spans.size() ? field_text(text, spans[c + 1]) : "");
}

// A fix whose KEY cells only a render can tell (one with an edit that may
// cut the record anew) is rendered alone at most this often per record;
// past it such a fix counts as editing them.
constexpr std::size_t kRenders = 16;

// What reading a row's record keeps between rows: storage to reuse.
struct Scratch {
  RecordFields fields;
  std::vector<std::pair<std::size_t, PlacedEdit>> in_keys;  // made edits inside KEY cells, with their fields
  std::vector<PlacedEdit> inside;
  std::vector<FieldSpan> spans;
  std::vector<std::string> before, cells;
};

// Adds to `k` row `row`, starting on the line whose text is `text`, as the
// safe fixes of `edits` (all on that line, in ledger order) leave it: the
// fixes that edit its KEY cells and its KEY cells then. Nothing when no fix
// edits them.
void add_touched_row(std::span<const EditAt> edits, std::string_view text, std::uint32_t row, KeyedGroup& k,
                     Scratch& s) {
  s.fields.read(text);
  s.in_keys.clear();
  const std::size_t first_fix = k.fixes.size();
  bool recut_keys = false;  // a fix that may cut the record anew edits a KEY cell
  bool before_read = false;
  std::size_t renders = 0;
  for (std::size_t i = 0; i < edits.size();) {
    // The edits of one fix.
    std::size_t j = i;
    bool keys = false, recuts = false;
    for (; j < edits.size() && edits[j].fix == edits[i].fix; ++j) {
      const RecordFields::Place p = s.fields.place(*edits[j].edit);
      if (!p.made) continue;
      if (!p.field) {
        recuts = true;
      } else if (*p.field < k.key_field.size() && k.key_field[*p.field]) {
        keys = true;
        s.in_keys.emplace_back(*p.field, PlacedEdit{p.begin, p.end, EditRef{0, edits[j].edit}});
      }
    }
    if (recuts && !keys) {
      // Read with this fix alone, has the record other KEY cells?
      if (renders == kRenders) {
        keys = true;
      } else {
        ++renders;
        if (!before_read) {
          s.before.clear();
          for (const std::uint32_t c : k.columns) s.before.push_back(s.fields.field(c + 1));
          before_read = true;
        }
        std::vector<EditRef> alone;
        for (std::size_t e = i; e < j; ++e) alone.push_back(EditRef{0, edits[e].edit});
        std::string rendered;
        apply_record_edits(text, std::move(alone), nullptr, rendered);
        s.cells.clear();
        add_key_cells(rendered, k, s.spans, s.cells);
        keys = s.cells != s.before;
      }
    }
    recut_keys = recut_keys || (keys && recuts);
    if (keys) k.fixes.push_back(edits[i].fix);
    i = j;
  }
  if (k.fixes.size() == first_fix) return;
  const TouchedRow t{row, edits.front().line, k.after.size(), first_fix, k.fixes.size()};
  if (recut_keys) {
    // The record as every fix leaves it, cut anew.
    std::vector<EditRef> all;
    for (const EditAt& e : edits) all.push_back(EditRef{e.fix, e.edit});
    std::string rendered;
    apply_record_edits(text, std::move(all), nullptr, rendered);
    add_key_cells(rendered, k, s.spans, k.after);
  } else {
    // Every fix that edits a KEY cell leaves each field where it is: each
    // KEY cell is read with the edits inside it made. A fix that may cut the
    // record anew but leaves the KEY cells as they are (a row quoted anew,
    // fields added at its end) stands aside: its edits lie outside every KEY
    // cell, or span the whole record and yield to the edits inside it. The
    // edits are sorted by cell (each cell's in ledger order), so that a row
    // whose every KEY cell is edited is not read once per KEY cell.
    std::stable_sort(s.in_keys.begin(), s.in_keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const std::uint32_t c : k.columns) {
      const FieldSpan f = c + 1 < s.fields.spans().size() ? s.fields.spans()[c + 1] : FieldSpan{};
      s.inside.clear();
      auto e = std::lower_bound(s.in_keys.begin(), s.in_keys.end(), std::size_t{c} + 1,
                                [](const auto& edit, std::size_t field) { return edit.first < field; });
      for (; e != s.in_keys.end() && e->first == std::size_t{c} + 1; ++e) {
        s.inside.push_back(PlacedEdit{e->second.begin - f.start, e->second.end - f.start, e->second.ref});
      }
      if (s.inside.empty()) {
        k.after.push_back(s.fields.field(c + 1));
        continue;
      }
      std::string cell;
      apply_placed_edits(text.substr(f.start, f.end - f.start), std::move(s.inside), nullptr, cell);
      k.after.push_back(s.fields.quoted(f) ? unescape_field(cell) : std::move(cell));
    }
  }
  k.rows.push_back(t);
  const ParsedRow& held = k.group->rows[row];
  const std::span<const std::string> after = k.after_of(k.rows.back());
  for (std::size_t i = 0; i < k.columns.size() && !k.rows.back().changed; ++i) {
    k.rows.back().changed = cell_text(*k.group, held, k.columns[i]).value_or(std::string_view()) != after[i];
  }
}

std::uint64_t tuple_hash(std::span<const std::string> cells, std::uint64_t key) {
  std::uint64_t h = cells.size();
  for (const std::string& c : cells) h = combine_hash(h, text_hash(c, key));
  return h;
}

// A touched row whose new KEY tuple another row holds, and that row's line.
struct Collision {
  std::size_t group;    // in the keyed groups
  std::size_t touched;  // in the group's touched rows
  std::uint32_t other_line;
};

// The changed rows of `k` that would repeat the KEY of a row Rule 10a does
// not call their duplicate: one the group holds (as it is), or another
// changed row of another class. A row's class is the first row holding its
// KEY as the rows are, so rows of one class are duplicates already.
void find_collisions(const KeyedGroup& k, std::size_t group, std::vector<Collision>& out) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < k.rows.size(); ++i) {
    if (k.rows[i].changed) changed.push_back(i);
  }
  if (changed.empty()) return;
  const ParsedGroup& g = *k.group;
  const TupleCounts held(g, k.columns);
  const auto after = [&](std::size_t c) { return k.after_of(k.rows[changed[c]]); };
  const auto class_of = [&](std::size_t c) { return held.first_of_row(k.rows[changed[c]].row); };
  // Each changed row's new tuple to the first changed row with the same one,
  // and per such first row one of another class, if any.
  KeyTable table(changed.size());
  const std::uint64_t key = hash_key();
  std::vector<std::size_t> first(changed.size());
  std::vector<std::optional<std::size_t>> other(changed.size());
  for (std::size_t c = 0; c < changed.size(); ++c) {
    const auto same = [&](std::uint32_t id) { return std::ranges::equal(after(id), after(c)); };
    first[c] = table.find_or_insert(tuple_hash(after(c), key), same, static_cast<std::uint32_t>(c)).value_or(c);
    if (class_of(first[c]) != class_of(c) && !other[first[c]]) other[first[c]] = c;
  }
  std::vector<std::string_view> tuple;
  for (std::size_t c = 0; c < changed.size(); ++c) {
    tuple.assign(after(c).begin(), after(c).end());
    std::optional<std::uint32_t> line;
    if (const auto row = held.first_with(tuple)) {
      line = g.rows[*row].line;
    } else if (const std::size_t f = first[c]; other[f]) {
      line = k.rows[changed[class_of(f) != class_of(c) ? f : *other[f]]].line;
    }
    if (line) out.push_back(Collision{group, changed[c], *line});
  }
}

}  // namespace

void keep_keys_apart(const ParsedFile& doc, const DictView& view, std::vector<FixRecord>& ledger) {
  std::vector<EditAt> edits;
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    if (ledger[i].risk) continue;
    for (const FixEdit& e : ledger[i].edits) edits.push_back(EditAt{e.line, i, &e});
  }
  if (edits.empty()) return;
  std::stable_sort(edits.begin(), edits.end(), [](const EditAt& a, const EditAt& b) { return a.line < b.line; });

  // The keyed groups in the order their first touched row comes, and the
  // place of every group met there among them (none: not keyed).
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const DictView keys_view = view.with_document(overlay);
  std::vector<KeyedGroup> keyed;
  std::map<const ParsedGroup*, std::optional<std::size_t>> met;
  // Lines come in order: the GROUP row before each, and its record, are
  // found by walking those along with them, and a group's row by searching
  // on from the last one found in it.
  const auto& records = doc.group_records;
  std::size_t record = 0, next_line = 0;  // in the GROUP rows and in the records
  std::optional<std::size_t> resolved;    // the GROUP row whose group `current` is
  std::optional<std::size_t> current;     // that group's place among the keyed groups, if it is one
  Scratch scratch;
  for (std::size_t i = 0; i < edits.size();) {
    std::size_t j = i;
    while (j < edits.size() && edits[j].line == edits[i].line) ++j;
    const std::span<const EditAt> on_line(edits.data() + i, j - i);
    i = j;
    const std::uint32_t line = on_line.front().line;
    if (records.empty() || records.front().line >= line) continue;
    while (record + 1 < records.size() && records[record + 1].line < line) ++record;
    if (resolved != record) {
      resolved = record;
      current.reset();
      if (const ParsedGroup* g = doc.group(records[record].code)) {
        auto [at, fresh] = met.try_emplace(g);
        if (fresh) {
          if (std::optional<KeyedGroup> k = keyed_group(*g, keys_view)) {
            at->second = keyed.size();
            keyed.push_back(std::move(*k));
          }
        }
        current = at->second;
      }
    }
    if (!current) continue;
    KeyedGroup& k = keyed[*current];
    const auto& rows = k.group->rows;
    const auto row = std::lower_bound(rows.begin() + k.next_row, rows.end(), line,
                                      [](const ParsedRow& r, std::uint32_t l) { return r.line < l; });
    k.next_row = static_cast<std::size_t>(row - rows.begin());
    while (next_line < doc.lines.size() && doc.lines[next_line].line < line) ++next_line;
    if (row == rows.end() || row->line != line || next_line == doc.lines.size() || doc.lines[next_line].line != line) {
      continue;
    }
    add_touched_row(on_line, record_text(doc, doc.lines[next_line]), static_cast<std::uint32_t>(k.next_row), k,
                    scratch);
  }

  std::vector<Collision> collisions;
  for (std::size_t gi = 0; gi < keyed.size(); ++gi) find_collisions(keyed[gi], gi, collisions);
  if (collisions.empty()) return;

  // Every touched row by one number, and the touched rows of each fix.
  std::vector<std::pair<const KeyedGroup*, const TouchedRow*>> touched;
  std::vector<std::pair<std::size_t, std::size_t>> rows_of_fix;  // (fix, touched row)
  for (const KeyedGroup& k : keyed) {
    for (const TouchedRow& t : k.rows) {
      for (std::size_t f : k.fixes_of(t)) rows_of_fix.emplace_back(f, touched.size());
      touched.emplace_back(&k, &t);
    }
  }
  std::sort(rows_of_fix.begin(), rows_of_fix.end());

  // Each risky fix with the two rows it names; a fix made risky takes the
  // fixes of every row it edits with it.
  std::vector<std::optional<std::pair<std::uint32_t, std::uint32_t>>> named(ledger.size());
  std::vector<std::size_t> queue;
  const auto make_risky = [&](std::size_t fix, std::pair<std::uint32_t, std::uint32_t> rows) {
    if (named[fix]) return;
    named[fix] = rows;
    queue.push_back(fix);
  };
  for (const Collision& c : collisions) {
    const KeyedGroup& k = keyed[c.group];
    const TouchedRow& t = k.rows[c.touched];
    for (std::size_t f : k.fixes_of(t)) make_risky(f, std::minmax(t.line, c.other_line));
  }
  while (!queue.empty()) {
    const std::size_t fix = queue.back();
    queue.pop_back();
    const auto [from, to] = std::equal_range(rows_of_fix.begin(), rows_of_fix.end(), std::make_pair(fix, std::size_t{0}),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = from; it != to; ++it) {
      const auto [k, t] = touched[it->second];
      for (std::size_t f : k->fixes_of(*t)) make_risky(f, *named[fix]);
    }
  }
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    if (!named[i]) continue;
    ledger[i].risk = true;
    ledger[i].label += label_repeated_key(named[i]->first, named[i]->second);
  }
}

}  // namespace borelith::detail
