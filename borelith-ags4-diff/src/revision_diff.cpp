// The revision diff: groups by code, headings by name, rows paired as a
// merge pairs them (RowPairing: the very key texts first, then exact
// values), cells compared by text and exact typed value.
#include <borelith/diff/revision_delta.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/types/exact_value.h>
#include <borelith/types/row_key_index.h>
#include <borelith/types/row_pairing.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace borelith {
namespace {

// A heading both groups hold, with where each reads it and under which TYPE.
struct ComparedHeading {
  std::string_view name;
  std::uint32_t column_a, column_b;
  std::string_view type_a, type_b;
};

// The group's TYPE row entry for the column, else the dictionary's type for
// the heading in the view's edition, else "X".
std::string_view column_type(const ParsedGroup& g, std::uint32_t column, std::string_view name,
                             const DictView& view) {
  if (column < g.types.size()) return g.types[column];
  if (auto def = heading_def(view, g.code, name)) return def->type;
  return "X";
}

std::optional<std::string_view> field(const ParsedGroup& g, const ParsedRow& row, std::uint32_t column) {
  if (column >= row.count) return std::nullopt;
  const Span s = g.spans[row.first + column];
  return std::string_view(*g.text).substr(s.start, s.end - s.start);
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// a's rows as the pairing holds them.
struct HeldRows {
  const RowKeyReader& reader;
  std::uint32_t key_size(std::uint32_t r) const { return reader.size(reader.group().rows[r]); }
  std::string_view key(std::uint32_t r, std::uint32_t i) const { return reader.field(reader.group().rows[r], i); }
};

class GroupDiff {
 public:
  // `view_a` and `view_b`: the view, each with its document's DICT group.
  GroupDiff(const ParsedGroup& a, const ParsedGroup& b, const DictView& view, const DictView& view_a,
            const DictView& view_b, KeyHashSeed seed)
      : a_(a), b_(b), view_(view), view_a_(view_a), view_b_(view_b), seed_(seed) {}

  GroupDelta run() {
    delta_.code = b_.code;
    compare_headings();
    RowKeyReader key_a(a_, key_columns(a_index_));
    RowKeyReader key_b(b_, key_columns(b_index_));
    // Each pair is compared as it is made, while both rows are fresh in the
    // cache; the changed ones wait for their place in a's order.
    std::vector<std::pair<std::uint32_t, RowDelta>> changed;
    const std::vector<std::uint32_t> partner = pair_rows(key_a, key_b, [&](std::uint32_t ra, std::uint32_t rb) {
      if (auto d = compare_pair(key_a, a_.rows[ra], b_.rows[rb])) changed.emplace_back(ra, std::move(*d));
    });
    std::sort(changed.begin(), changed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    auto next_changed = changed.begin();
    std::vector<std::uint8_t> paired(b_.rows.size(), 0);
    for (std::uint32_t r = 0; r < a_.rows.size(); ++r) {
      const ParsedRow& row = a_.rows[r];
      if (partner[r] == kNone) {
        delta_.rows.push_back({RowDeltaKind::Removed, key_a.owned_key(row), row.line, std::nullopt, {}});
        ++delta_.removed;
        continue;
      }
      paired[partner[r]] = 1;
      if (next_changed != changed.end() && next_changed->first == r) {
        delta_.rows.push_back(std::move(next_changed++->second));
        ++delta_.changed;
      }
    }
    for (std::uint32_t r = 0; r < b_.rows.size(); ++r) {
      if (paired[r] != 0) continue;
      const ParsedRow& row = b_.rows[r];
      delta_.rows.push_back({RowDeltaKind::Added, key_b.owned_key(row), std::nullopt, row.line, {}});
      ++delta_.added;
    }
    return std::move(delta_);
  }

 private:
  // A heading both groups hold is compared column by column: the n-th of
  // b's columns under it with the n-th of a's, the side with fewer columns
  // standing in with its last one. A heading named once on each side is one
  // pair; one that a side repeats is compared at every column, so that no
  // column's change (a merge keeping only the last) goes unseen.
  void compare_headings() {
    a_index_ = heading_positions(a_.headings);
    b_index_ = heading_positions(b_.headings);
    const auto columns = [](const std::vector<std::string>& headings) {
      std::unordered_map<std::string_view, std::vector<std::uint32_t>> out;
      for (std::uint32_t i = 0; i < headings.size(); ++i) out[headings[i]].push_back(i);
      return out;
    };
    const auto a_columns = columns(a_.headings), b_columns = columns(b_.headings);
    std::unordered_map<std::string_view, std::uint32_t> seen;  // b's columns of a heading met so far
    for (std::uint32_t cb = 0; cb < b_.headings.size(); ++cb) {
      const std::string& h = b_.headings[cb];
      const auto in_a = a_columns.find(h);
      if (in_a == a_columns.end()) {
        delta_.headings_added.push_back(h);
        continue;
      }
      const std::vector<std::uint32_t>& ca = in_a->second;
      const std::vector<std::uint32_t>& in_b = b_columns.at(h);
      const std::uint32_t n = seen[h]++;
      compare_columns(h, ca[std::min<std::size_t>(n, ca.size() - 1)], cb);
      if (n + 1 == in_b.size()) {
        for (std::size_t extra = in_b.size(); extra < ca.size(); ++extra) compare_columns(h, ca[extra], cb);
      }
    }
    for (const std::string& h : a_.headings) {
      if (!b_index_.contains(h)) delta_.headings_removed.push_back(h);
    }
  }

  void compare_columns(std::string_view h, std::uint32_t ca, std::uint32_t cb) {
    compared_.push_back({h, ca, cb, column_type(a_, ca, h, view_), column_type(b_, cb, h, view_)});
  }

  // The KEY headings both documents declare, as the check reads them (the
  // dictionary's, and those each document's DICT group adds), that both
  // groups carry; their columns in `index`'s group. Sets key_headings on the
  // first call.
  std::vector<std::uint32_t> key_columns(const HeadingPositions& index) {
    if (!keys_settled_) {
      keys_settled_ = true;
      const std::vector<std::vector<std::string>> declared = {headings_with_status(view_a_, b_.code, "KEY"),
                                                              headings_with_status(view_b_, b_.code, "KEY")};
      for (std::string& k : key_headings_in_common(declared)) {
        if (a_index_.contains(k) && b_index_.contains(k)) delta_.key_headings.push_back(std::move(k));
      }
      delta_.keyed = !delta_.key_headings.empty();
    }
    std::vector<std::uint32_t> columns;
    for (const std::string& k : delta_.key_headings) columns.push_back(index.at(k));
    return columns;
  }

  // Per row of a, the row of b it pairs with (kNone: none), as rows pair in
  // a merge: by the very key texts first, then by value. `paired(a row, b
  // row)` is called for each pair as it is made.
  template <class Paired>
  std::vector<std::uint32_t> pair_rows(const RowKeyReader& key_a, const RowKeyReader& key_b, Paired paired) {
    const HeldRows held{key_a};
    RowPairing<HeldRows> pairing(held, key_forms(), a_.rows.size(), seed_);
    std::vector<std::string_view> key;
    const auto read = [&](const RowKeyReader& reader, const ParsedRow& row) {
      key.resize(reader.size(row));
      for (std::uint32_t i = 0; i < key.size(); ++i) key[i] = reader.field(row, i);
    };
    pairing.begin_round(0);
    for (std::uint32_t r = 0; r < a_.rows.size(); ++r) {
      read(key_a, a_.rows[r]);
      if (const auto first = pairing.find_or_add(key, r)) pairing.add_to(*first, r);
    }
    pairing.begin_round(1);
    std::vector<std::uint32_t> partner(a_.rows.size(), kNone);
    std::vector<std::uint32_t> waiting;  // b's rows that can only pair by value
    for (std::uint32_t r = 0; r < b_.rows.size(); ++r) {
      read(key_b, b_.rows[r]);
      std::uint32_t twin = pairing.expected_twin(key);
      if (twin == kNone) {
        const auto first = pairing.find(key);
        if (!first) continue;
        twin = pairing.twin(*first, key);
        if (twin == kNone) {
          if (pairing.first_open(*first) != kNone) waiting.push_back(r);
          continue;
        }
      }
      pairing.take(twin);
      partner[twin] = r;
      paired(twin, r);
    }
    for (std::uint32_t r : waiting) {
      read(key_b, b_.rows[r]);
      const std::uint32_t open = pairing.first_open(*pairing.find(key));
      if (open == kNone) continue;
      pairing.take(open);
      partner[open] = r;
      paired(open, r);
    }
    return partner;
  }

  // One form per KEY heading: its TYPE's reading when both groups read the
  // heading alike, so that a key reformatted between revisions ("0" and
  // "0.00" under 2DP) still pairs; else its texts byte for byte. Unkeyed
  // rows pair only when identical.
  std::vector<KeyForm> key_forms() const {
    std::vector<KeyForm> forms;
    for (const std::string& k : delta_.key_headings) {
      const std::uint32_t ca = a_index_.at(k), cb = b_index_.at(k);
      const std::string_view type_a = column_type(a_, ca, k, view_), type_b = column_type(b_, cb, k, view_);
      const bool alike = type_category(type_a).value_or(TypeCategory::String) ==
                         type_category(type_b).value_or(TypeCategory::String);
      forms.push_back(alike ? KeyForm(type_a) : KeyForm::verbatim());
    }
    return forms;
  }

  // The "changed" entry of a pair, or none when no cell changed.
  std::optional<RowDelta> compare_pair(const RowKeyReader& key_a, const ParsedRow& ra, const ParsedRow& rb) {
    std::vector<CellDelta> cells;
    for (const ComparedHeading& h : compared_) {
      const auto ta = field(a_, ra, h.column_a);
      const auto tb = field(b_, rb, h.column_b);
      if (ta == tb || cells_equivalent(ta, h.type_a, tb, h.type_b)) continue;
      cells.push_back({std::string(h.name), std::string(h.type_b), owned(ta), owned(tb)});
    }
    if (cells.empty()) return std::nullopt;
    return RowDelta{RowDeltaKind::Changed, key_a.owned_key(ra), ra.line, rb.line, std::move(cells)};
  }

  const ParsedGroup& a_;
  const ParsedGroup& b_;
  const DictView& view_;
  const DictView& view_a_;
  const DictView& view_b_;
  KeyHashSeed seed_;
  GroupDelta delta_;
  HeadingPositions a_index_, b_index_;  // a repeated heading: its last column
  std::vector<ComparedHeading> compared_;
  bool keys_settled_ = false;
};

}  // namespace

std::string_view row_delta_kind_text(RowDeltaKind kind) {
  switch (kind) {
    case RowDeltaKind::Added: return "added";
    case RowDeltaKind::Removed: return "removed";
    case RowDeltaKind::Changed: break;
  }
  return "changed";
}

RevisionDelta diff_documents(const ParsedFile& a, const ParsedFile& b, const DictView& view) {
  RevisionDelta delta;
  const KeyHashSeed seed = KeyHashSeed::random();
  const FileDictOverlay overlay_a = file_dict_overlay(a), overlay_b = file_dict_overlay(b);
  const DictView view_a = view.with_document(overlay_a), view_b = view.with_document(overlay_b);
  for (const std::string& code : b.group_order) {
    const ParsedGroup* gb = b.group(code);
    const ParsedGroup* ga = a.group(code);
    if (gb == nullptr) continue;
    if (ga == nullptr) {
      delta.groups_added.push_back(code);
      continue;
    }
    GroupDelta g = GroupDiff(*ga, *gb, view, view_a, view_b, seed).run();
    delta.total_added += g.added;
    delta.total_removed += g.removed;
    delta.total_changed += g.changed;
    if (g.added + g.removed + g.changed != 0 || !g.headings_added.empty() || !g.headings_removed.empty()) {
      delta.groups.push_back(std::move(g));
    }
  }
  for (const std::string& code : a.group_order) {
    if (a.group(code) != nullptr && b.group(code) == nullptr) delta.groups_removed.push_back(code);
  }
  return delta;
}

}  // namespace borelith
