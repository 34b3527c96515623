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

// A DATA row whose KEY cells a safe fix edits.
struct TouchedRow {
  std::uint32_t row;  // its position among the group's rows
  std::uint32_t line;
  std::vector<std::string> after;  // its KEY cells with every safe fix made
  bool changed = false;            // `after` is not what the row holds
  std::vector<std::size_t> fixes;  // the fixes that edit its KEY cells
};

// A group Rule 10a judges for duplicates, and its touched rows.
struct KeyedGroup {
  const ParsedGroup* group = nullptr;
  std::vector<std::uint32_t> columns;  // of its KEY headings, in their order
  std::vector<bool> key_field;         // by field of a record, the row tag's being 0
  std::vector<TouchedRow> rows;
};

// The KEY columns of `g` as Rule 10a reads them; none when it has no KEY
// heading or lacks one (then it judges no duplicates).
std::optional<KeyedGroup> keyed_group(const ParsedGroup& g, const DictView& view) {
  const std::vector<std::string> names = headings_with_status(view, g.code, "KEY");
  if (names.empty()) return std::nullopt;
  KeyedGroup k;
  k.group = &g;
  for (const std::string& name : names) {
    const auto column = heading_column(g, name);
    if (!column) return std::nullopt;
    k.columns.push_back(*column);
  }
  k.key_field.assign(*std::max_element(k.columns.begin(), k.columns.end()) + 2, false);
  for (std::uint32_t c : k.columns) k.key_field[c + 1] = true;
  return k;
}

// The KEY cells of a record's text.
std::vector<std::string> key_cells(const RecordFields& fields, const KeyedGroup& k) {
  std::vector<std::string> cells;
  cells.reserve(k.columns.size());
  for (std::uint32_t c : k.columns) cells.push_back(fields.field(c + 1));
  return cells;
}

bool holds(const ParsedGroup& g, const ParsedRow& row, const KeyedGroup& k, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < k.columns.size(); ++i) {
    if (cell_text(g, row, k.columns[i]).value_or(std::string_view()) != cells[i]) return false;
  }
  return true;
}

// A fix whose KEY cells only a render can tell (one with an edit that may
// cut the record anew) is rendered alone at most this often per record;
// past it such a fix counts as editing them.
constexpr std::size_t kRenders = 16;

// Row `row` of a keyed group, starting on the line whose text is `text`, as
// the safe fixes of `edits` (all on that line, in ledger order) leave it:
// the fixes that edit its KEY cells and its KEY cells then; none when no fix
// edits them.
std::optional<TouchedRow> touched_row(const std::vector<FixRecord>& ledger, std::span<const EditAt> edits,
                                      std::string_view text, const KeyedGroup& k, std::uint32_t row) {
  // The fixes, each with its edits on this line.
  std::vector<std::size_t> positions;
  std::vector<FixRecord> fixes;
  for (const EditAt& e : edits) {
    if (positions.empty() || positions.back() != e.fix) {
      positions.push_back(e.fix);
      fixes.push_back(FixRecord{ledger[e.fix].kind, {}, {}, std::nullopt, false, {}});
    }
    fixes.back().edits.push_back(*e.edit);
  }
  const RecordFields fields(text);
  TouchedRow t{row, edits.front().line, {}, false, {}};
  std::optional<std::vector<std::string>> before;  // read when first asked for
  std::size_t renders = 0;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    bool keys = false, recuts = false;
    for (const FixEdit& e : fixes[i].edits) {
      const RecordFields::Place p = fields.place(e);
      if (!p.made) continue;
      if (!p.field) {
        recuts = true;
      } else if (*p.field < k.key_field.size() && k.key_field[*p.field]) {
        keys = true;
      }
    }
    if (!keys && recuts) {
      if (renders == kRenders) {
        keys = true;
      } else {
        ++renders;
        if (!before) before = key_cells(fields, k);
        keys = key_cells(RecordFields(render_record(text, {fixes[i]})), k) != *before;
      }
    }
    if (keys) t.fixes.push_back(positions[i]);
  }
  if (t.fixes.empty()) return std::nullopt;
  const std::string rendered = render_record(text, std::move(fixes));
  t.after = key_cells(RecordFields(rendered), k);
  return t;
}

std::uint64_t tuple_hash(const std::vector<std::string>& cells, std::uint64_t key) {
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
  const auto class_of = [&](std::size_t c) { return held.first_of_row(k.rows[changed[c]].row); };
  // Each changed row's new tuple to the first changed row with the same one,
  // and per such first row one of another class, if any.
  KeyTable table(changed.size());
  const std::uint64_t key = hash_key();
  std::vector<std::size_t> first(changed.size());
  std::vector<std::optional<std::size_t>> other(changed.size());
  for (std::size_t c = 0; c < changed.size(); ++c) {
    const std::vector<std::string>& after = k.rows[changed[c]].after;
    const auto same = [&](std::uint32_t id) { return k.rows[changed[id]].after == after; };
    first[c] = table.find_or_insert(tuple_hash(after, key), same, static_cast<std::uint32_t>(c)).value_or(c);
    if (class_of(first[c]) != class_of(c) && !other[first[c]]) other[first[c]] = c;
  }
  std::vector<std::string_view> tuple;
  for (std::size_t c = 0; c < changed.size(); ++c) {
    const TouchedRow& t = k.rows[changed[c]];
    tuple.assign(t.after.begin(), t.after.end());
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

void keep_keys_apart(const ParsedFile& doc, const DictView& view, const LineTexts& lines,
                     std::vector<FixRecord>& ledger) {
  std::vector<EditAt> edits;
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    if (ledger[i].risk) continue;
    for (const FixEdit& e : ledger[i].edits) edits.push_back(EditAt{e.line, i, &e});
  }
  if (edits.empty()) return;
  std::stable_sort(edits.begin(), edits.end(), [](const EditAt& a, const EditAt& b) { return a.line < b.line; });

  // The keyed groups in the order their first touched row comes, and the
  // position of every group met there (none: not keyed).
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const DictView keys_view = view.with_document(overlay);
  std::vector<KeyedGroup> keyed;
  std::map<const ParsedGroup*, std::optional<std::size_t>> met;
  const auto& records = doc.group_records;
  for (std::size_t i = 0; i < edits.size();) {
    std::size_t j = i;
    while (j < edits.size() && edits[j].line == edits[i].line) ++j;
    const std::span<const EditAt> on_line(edits.data() + i, j - i);
    i = j;
    const std::uint32_t line = on_line.front().line;
    // The group of the GROUP row before the line, and its row there.
    const auto record = std::upper_bound(records.begin(), records.end(), line,
                                         [](std::uint32_t l, const GroupRecord& r) { return l < r.line; });
    if (record == records.begin()) continue;
    const ParsedGroup* g = doc.group(std::prev(record)->code);
    if (g == nullptr) continue;
    auto [at, fresh] = met.try_emplace(g);
    if (fresh) {
      if (std::optional<KeyedGroup> k = keyed_group(*g, keys_view)) {
        at->second = keyed.size();
        keyed.push_back(std::move(*k));
      }
    }
    if (!at->second) continue;
    const auto row = std::lower_bound(g->rows.begin(), g->rows.end(), line,
                                      [](const ParsedRow& r, std::uint32_t l) { return r.line < l; });
    const auto text = lines.at(line);
    if (row == g->rows.end() || row->line != line || !text) continue;
    KeyedGroup& k = keyed[*at->second];
    if (auto t = touched_row(ledger, on_line, *text, k, static_cast<std::uint32_t>(row - g->rows.begin()))) {
      t->changed = !holds(*g, *row, k, t->after);
      k.rows.push_back(std::move(*t));
    }
  }

  std::vector<Collision> collisions;
  for (std::size_t gi = 0; gi < keyed.size(); ++gi) find_collisions(keyed[gi], gi, collisions);
  if (collisions.empty()) return;

  // Every touched row by one number, and the touched rows of each fix.
  std::vector<const TouchedRow*> touched;
  std::vector<std::pair<std::size_t, std::size_t>> rows_of_fix;  // (fix, touched row)
  for (const KeyedGroup& k : keyed) {
    for (const TouchedRow& t : k.rows) {
      for (std::size_t f : t.fixes) rows_of_fix.emplace_back(f, touched.size());
      touched.push_back(&t);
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
    const TouchedRow& t = keyed[c.group].rows[c.touched];
    for (std::size_t f : t.fixes) make_risky(f, std::minmax(t.line, c.other_line));
  }
  while (!queue.empty()) {
    const std::size_t fix = queue.back();
    queue.pop_back();
    const auto [from, to] = std::equal_range(rows_of_fix.begin(), rows_of_fix.end(), std::make_pair(fix, std::size_t{0}),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = from; it != to; ++it) {
      for (std::size_t f : touched[it->second]->fixes) make_risky(f, *named[fix]);
    }
  }
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    if (!named[i]) continue;
    ledger[i].risk = true;
    ledger[i].label += label_repeated_key(named[i]->first, named[i]->second);
  }
}

}  // namespace borelith::detail
