// One group across the inputs of a merge. Rows are folded in place: the
// merged rows hold views of the input texts (or of the recode edits' texts)
// until the group is done, and only then are the texts copied, once, into
// the merged group's compact rows.
#include <borelith/merge/group_merge.h>

#include <borelith/emit/emit_error.h>
#include <borelith/parse/parse_error.h>
#include <borelith/parse/text.h>
#include <borelith/reference/dict_view.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/exact_value.h>
#include <borelith/types/row_key_index.h>
#include <borelith/types/row_pairing.h>
#include <borelith/validator/duplicate_keys.h>

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

namespace borelith {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// An input row whose merged row is decided once the rest of its input has
// been looked up.
constexpr std::uint32_t kLater = kNone - 1;

// A text the merged document could never hold, refused as the emitter
// refuses an output beyond its span space.
MergeError too_large() {
  return MergeError::emit(EmitError::write_failed(ParseError::too_large().message()).message());
}

// One input that holds the group.
struct Present {
  std::size_t input;  // argument order
  const ParsedGroup* group;
  // Its headings, each once in order of first appearance: (union index,
  // position of the last occurrence).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> columns;
  std::vector<std::uint32_t> position;  // per union heading; kNone: lacking

  // The TYPE this input declares at a position; empty beyond its TYPE row.
  std::string_view type_at(std::uint32_t pos) const {
    return pos < group->types.size() ? std::string_view(group->types[pos]) : std::string_view();
  }
};

// A merged cell: a borrowed text and the present input (its slot) that
// wrote it; absent while `writer` is kNone, and then read as empty.
struct Cell {
  const char* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t writer = kNone;
  std::string_view text() const { return {data, size}; }
};

// A merged row: the present input (its slot) and row that made it, and,
// once another input row has written into it, the index of its own cells;
// and the last row of the input that reached it last (the pairing knows
// which input that was).
struct MergedRow {
  std::uint32_t slot;
  std::uint32_t row;
  std::uint32_t overlay;
  std::uint32_t last_row;
};

// Walks the rows the recode drops along the rows, which are visited by
// input and then row, the drops' own order.
class DropCursor {
 public:
  explicit DropCursor(const GroupRecodeEdits* edits) {
    if (edits != nullptr) drops_ = edits->dropped_rows;
  }

  bool dropped(std::size_t input, std::uint32_t row) {
    const auto at = std::make_tuple(input, row);
    while (next_ < drops_.size() && std::tie(drops_[next_].input_index, drops_[next_].row_index) < at) ++next_;
    return next_ < drops_.size() && std::tie(drops_[next_].input_index, drops_[next_].row_index) == at;
  }

 private:
  std::span<const AbbrRowDrop> drops_;
  std::size_t next_ = 0;
};

std::vector<std::string> owned(const std::set<std::string_view>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

class GroupMerge {
 public:
  GroupMerge(std::string_view code, std::span<const ParsedFile> inputs, std::span<const DictView> views,
             std::vector<MergeWarning>& warnings, std::vector<Revision>& revisions)
      : code_(code), views_(views), warnings_(warnings), revisions_(revisions) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (const ParsedGroup* g = inputs[i].group(code)) present_.push_back({i, g, {}, {}});
    }
  }

  Expected<MergedGroup, MergeError> run(TypeClashMode mode, const GroupRecodeEdits* edits) {
    if (edits != nullptr) {
      for (const CellRewrite& w : edits->rewrites) {
        if (w.new_text.size() >= kNone) return unexpected(too_large());
      }
      rewrites_ = edits->rewrites;
    }
    unite_headings();
    if (auto settled = settle_units_and_types(mode); !settled) return unexpected(std::move(settled).error());
    choose_key_columns();
    warn_repeated_headings(edits);
    fold_rows(edits);
    return finish();
  }

 private:
  std::size_t width() const { return headings_.size(); }

  // B. The heading union, in order of first appearance.
  void unite_headings() {
    std::unordered_map<std::string_view, std::uint32_t> index;
    for (const Present& p : present_) {
      for (const std::string& h : p.group->headings) {
        if (index.try_emplace(h, static_cast<std::uint32_t>(headings_.size())).second) headings_.push_back(h);
      }
    }
    for (Present& p : present_) {
      p.position.assign(width(), kNone);
      const HeadingPositions last = heading_positions(p.group->headings);
      for (const std::string& h : p.group->headings) {
        const std::uint32_t u = index.at(h);
        if (p.position[u] != kNone) continue;
        p.position[u] = last.at(h);
        p.columns.emplace_back(u, p.position[u]);
      }
    }
    union_index_ = std::move(index);
  }

  // C. One unit and one TYPE per heading, the unit first.
  Expected<void, MergeError> settle_units_and_types(TypeClashMode mode) {
    units_.resize(width());
    types_.resize(width());
    places_.assign(width(), kNotPromoted);
    for (std::uint32_t u = 0; u < width(); ++u) {
      std::set<std::string_view> units, types;
      bool unit_given = false;  // blank by some input: kept blank unless another gives one
      for (const Present& p : present_) {
        const std::uint32_t pos = p.position[u];
        if (pos == kNone) continue;
        unit_given = unit_given || pos < p.group->units.size();
        if (pos < p.group->units.size() && !p.group->units[pos].empty()) units.insert(p.group->units[pos]);
        if (pos < p.group->types.size() && !p.group->types[pos].empty()) types.insert(p.group->types[pos]);
      }
      if (units.size() > 1) return unexpected(clash(MergeError::Kind::UnitConflict, u, owned(units)));
      if (!units.empty()) {
        units_[u] = std::string(*units.begin());
      } else if (unit_given) {
        units_[u] = std::string();
      }
      if (types.size() == 1) types_[u] = *types.begin();
      if (types.size() > 1) {
        auto settled = settle_type_clash(mode, u, owned(types));
        if (!settled) return settled;
      }
    }
    return {};
  }

  Expected<void, MergeError> settle_type_clash(TypeClashMode mode, std::uint32_t u, std::vector<std::string> declared) {
    if (mode == TypeClashMode::Error) return unexpected(clash(MergeError::Kind::TypeConflict, u, std::move(declared)));
    if (mode == TypeClashMode::Promote) {
      std::uint64_t n = 0;
      bool numeric = true;
      for (const std::string& t : declared) {
        const auto places = decimal_places_of(t);
        numeric = numeric && places && *places <= kMaxPromotedPlaces;
        if (numeric) n = std::max(n, *places);
      }
      if (numeric) {
        types_[u] = std::to_string(n) + "DP";
        places_[u] = n;
        warnings_.push_back(type_promoted(code_, headings_[u], declared, n));
        return {};
      }
    }
    types_[u] = "X";
    std::size_t not_x = 0;
    for (const std::string& t : declared) not_x += t != "X" ? 1 : 0;
    if (not_x >= 2) warnings_.push_back(type_widened(code_, headings_[u], declared));
    return {};
  }

  // A UNIT or TYPE clash of heading `u` over the texts `declared`, with the
  // inputs whose UNIT or TYPE cell (at the heading's last position) holds
  // each.
  MergeError clash(MergeError::Kind kind, std::uint32_t u, std::vector<std::string> declared) const {
    MergeError e = MergeError::conflict(kind, std::string(code_), headings_[u], std::move(declared));
    e.declared_by.resize(e.declared.size());
    for (const Present& p : present_) {
      const std::vector<std::string>& row = kind == MergeError::Kind::UnitConflict ? p.group->units : p.group->types;
      const std::uint32_t pos = p.position[u];
      if (pos == kNone || pos >= row.size()) continue;
      const auto text = std::find(e.declared.begin(), e.declared.end(), row[pos]);
      if (text != e.declared.end()) e.declared_by[text - e.declared.begin()].push_back(p.input);
    }
    return e;
  }

  // D. The KEY headings every present input declares, as the check reads
  // them (the dictionary's, and those the input's own DICT group adds),
  // that the union holds; else every heading. KEY headings that only some
  // inputs declare, and that some input carries, are named in a warning.
  void choose_key_columns() {
    std::vector<std::vector<std::string>> declared;
    for (const Present& p : present_) declared.push_back(headings_with_status(views_[p.input], code_, "KEY"));
    const std::vector<std::string> common = key_headings_in_common(declared);
    for (const std::string& k : common) {
      if (const auto it = union_index_.find(k); it != union_index_.end()) key_.push_back(it->second);
    }
    keyed_ = !key_.empty();
    warn_differing_keys(declared, common);
    if (!keyed_) {
      for (std::uint32_t u = 0; u < width(); ++u) key_.push_back(u);
    }
  }
  void warn_differing_keys(const std::vector<std::vector<std::string>>& declared,
                           const std::vector<std::string>& common) {
    const std::set<std::string_view> shared(common.begin(), common.end());
    std::vector<DeclaredKey> differing;
    std::unordered_map<std::string_view, std::size_t> listed;  // heading -> its entry in differing
    for (std::size_t s = 0; s < declared.size(); ++s) {
      for (const std::string& k : declared[s]) {
        if (shared.contains(k) || !union_index_.contains(k)) continue;
        const auto [it, fresh] = listed.try_emplace(k, differing.size());
        if (fresh) differing.push_back({k, {}});
        differing[it->second].inputs.push_back(present_[s].input);
      }
    }
    if (differing.empty()) return;
    std::vector<std::string> paired;
    if (keyed_) {
      for (std::uint32_t u : key_) paired.push_back(headings_[u]);
    }
    warnings_.push_back(key_headings_differ(code_, differing, paired));
  }

  // The text of field `pos` of row `row` of a present input: the recode's
  // rewrite of it when there is one. Kept small, so that the loops over
  // rows inline it; the rewrites are looked up apart.
  std::string_view text_of(std::uint32_t slot, std::uint32_t row, std::uint32_t pos) const {
    const Present& p = present_[slot];
    if (!rewrites_.empty()) {
      if (const std::string* rewritten = rewrite_of(p.input, row, pos)) return *rewritten;
    }
    return cell_text(*p.group, p.group->rows[row], pos).value_or(std::string_view());
  }
  [[gnu::noinline]] const std::string* rewrite_of(std::size_t input, std::uint32_t row, std::uint32_t pos) const {
    const auto at = std::make_tuple(input, row, pos);
    const auto it = std::lower_bound(rewrites_.begin(), rewrites_.end(), at, [](const CellRewrite& w, const auto& k) {
      return std::tie(w.input_index, w.row_index, w.field_index) < k;
    });
    if (it != rewrites_.end() && std::tie(it->input_index, it->row_index, it->field_index) == at) return &it->new_text;
    return nullptr;
  }

  // Cell u of a merged row: its own cell once it has some, else the cell of
  // the input row that made it.
  Cell cell_of(const MergedRow& m, std::uint32_t u) const {
    if (m.overlay != kNone) return overlay_[std::size_t{m.overlay} * width() + u];
    const std::uint32_t pos = present_[m.slot].position[u];
    if (pos == kNone) return Cell{};
    const std::string_view text = text_of(m.slot, m.row, pos);
    return Cell{text.data(), static_cast<std::uint32_t>(text.size()), m.slot};
  }

  // Gives the merged row cells of its own, copied from the row that made it.
  Cell* own_cells(MergedRow& m) {
    if (m.overlay == kNone) {
      // Only rows a second input row reaches take cells of their own; once
      // the first does, room for every row that can still come.
      if (overlay_.empty()) overlay_.reserve((most_ - present_.front().group->rows.size() + 1) * width());
      const auto overlay = static_cast<std::uint32_t>(overlay_.size() / width());
      for (std::uint32_t u = 0; u < width(); ++u) overlay_.push_back(cell_of(m, u));
      m.overlay = overlay;
    }
    return &overlay_[std::size_t{m.overlay} * width()];
  }

  // A heading named more than once in an input is read at its last column;
  // a warning for each such heading whose other columns hold something else
  // (a cell compared as a revision compares it) in some row.
  void warn_repeated_headings(const GroupRecodeEdits* edits) {
    for (std::uint32_t s = 0; s < present_.size(); ++s) {
      const Present& p = present_[s];
      const std::vector<std::string>& names = p.group->headings;
      if (p.columns.size() == names.size()) continue;
      std::vector<std::vector<std::uint32_t>> earlier(width());  // per union heading: its columns before the last
      for (std::uint32_t pos = 0; pos < names.size(); ++pos) {
        const std::uint32_t u = union_index_.at(names[pos]);
        if (pos != p.position[u]) earlier[u].push_back(pos);
      }
      for (const auto& [u, last_column] : p.columns) {
        if (earlier[u].empty()) continue;
        const std::uint32_t last = last_column;
        std::uint64_t differing = 0;
        std::uint32_t first_line = 0;
        DropCursor drops(edits);
        for (std::uint32_t r = 0; r < p.group->rows.size(); ++r) {
          if (drops.dropped(p.input, r)) continue;
          const std::string_view kept = text_of(s, r, last);
          const bool differs = std::any_of(earlier[u].begin(), earlier[u].end(), [&](std::uint32_t pos) {
            return !cells_equivalent(text_of(s, r, pos), p.type_at(pos), kept, p.type_at(last));
          });
          if (differs && differing++ == 0) first_line = p.group->rows[r].line;
        }
        if (differing > 0) {
          warnings_.push_back(
              repeated_heading_in_file(code_, headings_[u], p.input, earlier[u].size() + 1, differing, first_line));
        }
      }
    }
  }

  // E. Every row of every present input, in order, onto the merged rows. A
  // row no other row reaches stays a reference to its input row.
  //
  // Rows of one input are one row only when the check calls them
  // duplicates (identical KEY texts) and their merge keys are identical
  // texts; the last of them wins. Each such group of an input's rows (its
  // first row standing for it) is paired with the merged rows as
  // RowPairing pairs them: the first merged row that holds its very key
  // texts now and that no other row of its input took; else the first one
  // equal in value under the column's TYPE ("0" and "0.00" under 2DP), with
  // a warning when more than one is open to it; else a new row. Rows that
  // could only pair by value wait until every row of their input that pairs
  // by text has taken its row, and so do the new rows after them, which
  // keeps new rows in their input's order.
  //
  // An input's rows are all looked up before any is written: of its rows
  // that share a key only the last, the one that wins, is compared with
  // what the earlier inputs left, so an input merged with a copy of itself
  // revises nothing. A merged row an input took by value holds that input's
  // key texts from then on.
  void fold_rows(const GroupRecodeEdits* edits) {
    most_ = 0;
    for (const Present& p : present_) most_ += p.group->rows.size();
    rows_.reserve(most_);
    std::vector<KeyForm> forms;
    for (std::uint32_t u : key_) forms.emplace_back(types_[u]);
    const HeldKeys held{this};
    Pairing pairing(held, std::move(forms), key_.empty() ? 0 : most_, KeyHashSeed::random());
    pairing_ = &pairing;
    DropCursor cursor(edits);
    for (std::uint32_t s = 0; s < present_.size(); ++s) {
      pairing.begin_round(s);
      const auto count = static_cast<std::uint32_t>(present_[s].group->rows.size());
      target_.assign(count, kNone);
      later_.clear();
      by_value_.clear();
      duplicates_.reset();
      for (std::uint32_t r = 0; r < count; ++r) {
        if (cursor.dropped(present_[s].input, r)) continue;
        read_key(s, r);
        place(s, r);
      }
      for (std::size_t i = 0; i < later_.size(); ++i) {
        const auto [r, first] = later_[i];
        if (first != r) {
          target_[r] = target_[first];
          rows_[target_[r]].last_row = r;
          continue;
        }
        read_key(s, r);
        place_by_value(s, r);
      }
      write_rows(s, target_);
      for (std::uint32_t m : by_value_) pairing.retext(m);
    }
    // What only the folding needs goes before the rows are copied out.
    pairing_ = nullptr;
    duplicates_.reset();
    std::vector<std::uint32_t>().swap(target_);
    std::vector<std::uint32_t>().swap(by_value_);
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(later_);
  }

  // Row `r` of present input `s`, whose key is in key_texts_, onto its
  // merged row when it pairs by text or cannot pair at all; otherwise it
  // waits, as every row does once one before it waits.
  void place(std::uint32_t s, std::uint32_t r) {
    if (key_.empty()) {
      target_[r] = make_row(s, r);
      return;
    }
    if (const std::uint32_t twin = pairing_->expected_twin(key_texts_); twin != kNone) {
      target_[r] = take(twin, r);
      return;
    }
    const bool waiting = !later_.empty();
    const auto next = static_cast<std::uint32_t>(rows_.size());
    const auto first = waiting ? pairing_->find(key_texts_) : pairing_->find_or_add(key_texts_, next);
    if (!first) {
      if (waiting) {
        wait(r);
      } else {
        target_[r] = make_row(s, r);
      }
      return;
    }
    if (pairing_->reached(*first) && follows(s, r)) return;
    if (const std::uint32_t twin = pairing_->twin(*first, key_texts_); twin != kNone) {
      target_[r] = take(twin, r);
    } else if (waiting || pairing_->first_open(*first) != kNone) {
      wait(r);
    } else {
      target_[r] = make_row(s, r);
      pairing_->add_to(*first, target_[r]);
    }
  }
  void wait(std::uint32_t r) {
    target_[r] = kLater;
    later_.emplace_back(r, r);
  }

  // The same for a row that waited: onto the first merged row equal in
  // value that is open to its input, or a new row.
  void place_by_value(std::uint32_t s, std::uint32_t r) {
    const auto next = static_cast<std::uint32_t>(rows_.size());
    const auto first = pairing_->find_or_add(key_texts_, next);
    if (!first) {
      target_[r] = make_row(s, r);
      return;
    }
    if (pairing_->reached(*first) && follows(s, r)) return;
    const std::uint32_t open = pairing_->first_open(*first);
    if (open == kNone) {
      target_[r] = make_row(s, r);
      pairing_->add_to(*first, target_[r]);
      return;
    }
    if (pairing_->next_open(open) != kNone) {
      std::vector<std::string> earlier_key;
      for (std::uint32_t u : key_) earlier_key.emplace_back(cell_of(rows_[open], u).text());
      warnings_.push_back(ambiguous_key_fold(code_, present_[s].input, owned_key(),
                                             present_[pairing_->round_of(open)].input, earlier_key));
    }
    by_value_.push_back(open);
    target_[r] = take(open, r);
  }

  // When the check calls row `r` of present input `s` a duplicate of an
  // earlier row with the same merge key, `r` goes where that row went
  // (later wins) and true is returned. The check's definition is asked for
  // only here, the first time an input may repeat a key.
  bool follows(std::uint32_t s, std::uint32_t r) {
    const Present& p = present_[s];
    if (!duplicates_) duplicates_.emplace(*p.group, views_[p.input]);
    const std::uint32_t first = duplicates_->first_of_row(r);
    if (first == r || target_[first] == kNone || !same_key_as(s, first)) return false;
    if (keyed_ && !duplicate_warned_) {
      warnings_.push_back(duplicate_key_in_file(code_, p.input, owned_key()));
      duplicate_warned_ = true;
    }
    target_[r] = target_[first];
    if (target_[r] == kLater) {
      later_.emplace_back(r, first);
    } else {
      rows_[target_[r]].last_row = r;
    }
    return true;
  }

  std::uint32_t make_row(std::uint32_t s, std::uint32_t r) {
    rows_.push_back(MergedRow{s, r, kNone, r});
    return static_cast<std::uint32_t>(rows_.size() - 1);
  }
  std::uint32_t take(std::uint32_t m, std::uint32_t r) {
    pairing_->take(m);
    rows_[m].last_row = r;
    return m;
  }

  // Key cell k of row `r` of present input `s`: empty where the input lacks
  // the heading.
  std::string_view key_cell(std::uint32_t s, std::uint32_t r, std::size_t k) const {
    const std::uint32_t pos = present_[s].position[key_[k]];
    return pos == kNone ? std::string_view() : text_of(s, r, pos);
  }
  // Whether row `r` of present input `s` has the key in key_texts_.
  bool same_key_as(std::uint32_t s, std::uint32_t r) const {
    for (std::size_t k = 0; k < key_.size(); ++k) {
      if (key_cell(s, r, k) != key_texts_[k]) return false;
    }
    return true;
  }

  // The key texts a merged row holds now, for the pairing.
  struct HeldKeys {
    const GroupMerge* merge;
    std::uint32_t key_size(std::uint32_t) const { return static_cast<std::uint32_t>(merge->key_.size()); }
    std::string_view key(std::uint32_t m, std::uint32_t k) const {
      return merge->cell_of(merge->rows_[m], merge->key_[k]).text();
    }
  };
  using Pairing = RowPairing<HeldKeys>;

  // The key texts of row `r` of present input `s` into key_texts_.
  void read_key(std::uint32_t s, std::uint32_t r) {
    key_texts_.resize(key_.size());
    for (std::size_t k = 0; k < key_.size(); ++k) key_texts_[k] = key_cell(s, r, k);
  }
  std::vector<std::string> owned_key() const { return std::vector<std::string>(key_texts_.begin(), key_texts_.end()); }

  // The rows of present input `s` written into the merged rows they were
  // looked up to (`target`), each merged row by the input's last row there.
  void write_rows(std::uint32_t s, std::span<const std::uint32_t> target) {
    const Present& p = present_[s];
    std::vector<std::string> changed;
    for (std::uint32_t r = 0; r < target.size(); ++r) {
      if (target[r] == kNone) continue;
      MergedRow& row = rows_[target[r]];
      if (row.last_row != r) continue;  // a later row of this input wins it whole
      const bool taken_over = row.slot != s;
      if (!taken_over && row.overlay == kNone) {
        row.row = r;
        continue;
      }
      changed.clear();
      Cell* cells = own_cells(row);
      for (const auto& [u, pos] : p.columns) {
        const std::string_view text = text_of(s, r, pos);
        Cell& cell = cells[u];
        if (keyed_ && taken_over && cell.writer != kNone && cell.text() != text) {
          const Present& writer = present_[cell.writer];
          if (!cells_equivalent(cell.text(), writer.type_at(writer.position[u]), text, p.type_at(pos))) {
            changed.push_back(headings_[u]);
          }
        }
        cell = Cell{text.data(), static_cast<std::uint32_t>(text.size()), s};
      }
      if (taken_over && !changed.empty()) {
        read_key(s, r);
        revisions_.push_back(Revision{std::string(code_), owned_key(), changed, p.input});
      }
    }
  }

  // F to H. The merged group, promoted columns zero-padded.
  Expected<MergedGroup, MergeError> finish() {
    MergedGroup out;
    out.code = std::string(code_);
    std::vector<std::optional<std::string_view>> row(width());
    std::vector<std::string> padded(width());
    std::vector<std::uint64_t> unpaddable(width(), 0);
    for (const MergedRow& m : rows_) {
      for (std::uint32_t u = 0; u < width(); ++u) {
        const Cell cell = cell_of(m, u);
        if (cell.writer == kNone) {
          row[u] = std::nullopt;
          continue;
        }
        row[u] = cell.text();
        if (places_[u] == kNotPromoted || is_blank(*row[u])) continue;
        if (auto z = zero_pad_decimal(*row[u], static_cast<std::uint32_t>(places_[u]))) {
          padded[u] = std::move(*z);
          row[u] = padded[u];
        } else {
          ++unpaddable[u];
        }
      }
      if (!out.rows.append(row)) return unexpected(too_large());
    }
    for (std::size_t u = 0; u < width(); ++u) {
      if (unpaddable[u] > 0) {
        warnings_.push_back(promote_value_kept_verbatim(code_, headings_[u], unpaddable[u], places_[u]));
      }
    }
    out.headings = std::move(headings_);
    out.units = std::move(units_);
    out.types = std::move(types_);
    return out;
  }

  static constexpr std::uint64_t kNotPromoted = std::numeric_limits<std::uint64_t>::max();

  std::string_view code_;
  std::span<const DictView> views_;  // per input: its own DICT group over the merge's dictionary
  std::vector<MergeWarning>& warnings_;
  std::vector<Revision>& revisions_;
  std::vector<Present> present_;
  std::vector<std::string> headings_;
  std::unordered_map<std::string_view, std::uint32_t> union_index_;  // views of the inputs' headings
  std::vector<std::optional<std::string>> units_;  // per heading: none when no input gave one
  std::vector<std::string> types_;
  std::vector<std::uint64_t> places_;  // per heading: the promoted TYPE's decimal places, or kNotPromoted
  std::vector<std::uint32_t> key_;     // union indexes of the key columns
  std::vector<std::string_view> key_texts_;  // the key of the row at hand
  Pairing* pairing_ = nullptr;         // while the rows are folded
  // Of the input being folded: per row its merged row (kNone: dropped;
  // kLater: waiting), the rows that wait with the row they go with (itself
  // when it stands for its duplicates), the merged rows it took by value,
  // and the check's duplicates, once asked for.
  std::vector<std::uint32_t> target_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> later_;
  std::vector<std::uint32_t> by_value_;
  std::optional<DuplicateKeys> duplicates_;
  bool duplicate_warned_ = false;
  bool keyed_ = false;
  std::size_t most_ = 0;  // rows of all present inputs
  std::span<const CellRewrite> rewrites_;  // ascending by input, row, field
  std::vector<MergedRow> rows_;
  std::vector<Cell> overlay_;  // width() cells per merged row that has its own
};

}  // namespace

Expected<TypeClashMode, std::string> parse_type_clash_mode(std::string_view text) {
  return parse_option<TypeClashMode>("on_type_clash", kTypeClashModeTexts, text);
}

Expected<MergedGroup, MergeError> merge_group(std::string_view code, std::span<const ParsedFile> inputs,
                                              std::span<const DictView> views, TypeClashMode on_type_clash,
                                              const GroupRecodeEdits* edits, std::vector<MergeWarning>& warnings,
                                              std::vector<Revision>& revisions) {
  return GroupMerge(code, inputs, views, warnings, revisions).run(on_type_clash, edits);
}

}  // namespace borelith
