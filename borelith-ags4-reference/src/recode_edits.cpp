// What a set of abbreviation rewrites does to a list of documents: the cell
// rewrites, the ABBR rows that become redundant and the key collisions.
#include <borelith/reference/recode.h>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <borelith/parse/text.h>
#include <borelith/reference/group_registry.h>
#include <borelith/types/row_key_index.h>

#include "rewrite_index_internal.h"

namespace borelith {
namespace {

// A missing cell is read as empty text.
std::string_view cell_or_empty(const ParsedGroup& group, const ParsedRow& row, std::size_t column) {
  return cell_text(group, row, static_cast<std::uint32_t>(column)).value_or(std::string_view());
}

using CellPlace = std::tuple<std::string_view, std::size_t, std::uint32_t, std::uint32_t>;

// The order is group, then document, then row, then field. It is used both to sort cell_rewrites
// and to binary-search them in find_rewrite, so both must keep this same key.
CellPlace cell_order(const CellRewrite& c) { return {c.group_code, c.input_index, c.row_index, c.field_index}; }

// PA cells of every group but ABBR, each document judged by its own TYPE
// row; every position of a heading named twice is looked at.
void rewrite_pa_cells(std::span<const ParsedFile> documents, const RecodeMap& rewrites,
                      std::vector<CellRewrite>& out) {
  for (std::size_t d = 0; d < documents.size(); ++d) {
    // Each document splits cells on its own TRAN_RCON, if it has one.
    const std::optional<std::string_view> concatenator = tran_rcon(documents[d]);
    for (const auto& [code, group] : documents[d].groups) {
      if (code == "ABBR") continue;
      for (std::size_t i = 0; i < group.headings.size(); ++i) {
        auto codes = rewrites.find(group.headings[i]);
        // A column is skipped unless the rewrite map names its heading and its TYPE is PA; a
        // heading with no TYPE entry is skipped too.
        if (codes == rewrites.end() || i >= group.types.size() || trim_white_space(group.types[i]) != "PA") continue;
        for (std::size_t r = 0; r < group.rows.size(); ++r) {
          // rewrite_cell returns nullopt when no piece changes, so untouched cells produce no
          // CellRewrite.
          std::optional<std::string> text = rewrite_cell(cell_or_empty(group, group.rows[r], i), concatenator,
                                                         codes->second);
          if (text) {
            out.push_back({code, std::move(*text), d, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i)});
          }
        }
      }
    }
  }
}

// Distinct (heading, code) pairs, each found in constant time through a
// hash keyed at random. Room for `most` pairs; it never grows.
class PairSet {
 public:
  // The table gets a fixed capacity, so a caller must never insert more than `most` distinct
  // pairs.
  explicit PairSet(std::size_t most) : hasher_(KeyHashSeed::random()), table_(most) { pairs_.reserve(most); }

  // Adds the pair; false when it is there already.
  bool insert(std::string_view heading, std::string_view code) {
    // The next free id is offered as the new entry. find_or_insert returns the id already stored
    // when an equal pair is found.
    const auto id = static_cast<std::uint32_t>(pairs_.size());
    const auto found = table_.find_or_insert(
        hasher_.hash(2, [&](std::uint32_t i) { return i == 0 ? heading : code; }),
        [&](std::uint32_t other) { return pairs_[other].first == heading && pairs_[other].second == code; }, id);
    if (found) return false;
    pairs_.emplace_back(heading, code);
    return true;
  }

 private:
  KeyHasher hasher_;
  KeyTable table_;
  std::vector<std::pair<std::string_view, std::string_view>> pairs_;
};

// ABBR_CODE cells take their new code (and ABBR_DESC the standard
// description of it); a row whose new (heading, code) the ABBR group
// already defines, or that an earlier rewritten row produced, is dropped.
void rewrite_abbr_rows(std::span<const ParsedFile> documents, const DictView& view, const RecodeMap& rewrites,
                       std::vector<CellRewrite>& cells, std::vector<AbbrRowDrop>& drops) {
  const detail::RewriteIndex targets(rewrites);
  std::vector<std::vector<AbbrRow>> rows_of(documents.size());
  std::size_t total = 0;
  // The total row count sizes the PairSet. Each row inserts at most once per pass, so the PairSet
  // stays within that total.
  for (std::size_t d = 0; d < documents.size(); ++d) total += (rows_of[d] = abbr_rows(documents[d])).size();
  PairSet defined(total);  // kept rows, then rewritten ones as they are produced
  std::vector<std::vector<const std::string*>> targets_of(documents.size());  // per row: its new code, or none
  for (std::size_t d = 0; d < documents.size(); ++d) {
    const std::vector<AbbrRow>& rows = rows_of[d];
    targets.find_many(rows.size(), [&](std::size_t i) { return std::pair(rows[i].heading, rows[i].code); },
                      targets_of[d]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The first pass records rows that are not rewritten, before any rewritten row is added. A
      // rewritten row whose target already stands unchanged is therefore dropped wherever it
      // appears. For example, with a→A, rows (H,a) and (H,A) give (H,A) as defined, and (H,a) is
      // dropped.
      if (targets_of[d][i] == nullptr) defined.insert(rows[i].heading, rows[i].code);
    }
  }
  // The second pass runs in document order, then row order. The first rewritten row to produce a
  // new pair is kept, and later rows producing the same pair are dropped.
  for (std::size_t d = 0; d < documents.size(); ++d) {
    const ParsedGroup* abbr = documents[d].group("ABBR");
    if (abbr == nullptr || rows_of[d].empty()) continue;
    // rows_of[d] is non-empty only when abbr_rows found an ABBR_CODE column, so the dereference
    // has a value.
    const std::size_t code_at = *heading_index(abbr->headings, "ABBR_CODE");
    const std::optional<std::size_t> desc_at = heading_index(abbr->headings, "ABBR_DESC");
    for (std::size_t i = 0; i < rows_of[d].size(); ++i) {
      const AbbrRow& row = rows_of[d][i];
      if (targets_of[d][i] == nullptr) continue;
      const std::string& target = *targets_of[d][i];
      if (!defined.insert(row.heading, target)) {
        drops.push_back({"ABBR", d, row.row_index});
        continue;
      }
      cells.push_back({"ABBR", target, d, row.row_index, static_cast<std::uint32_t>(code_at)});
      const std::optional<std::string_view> standard = abbreviation_def(view, row.heading, target);
      // The description is replaced only when the dictionary defines the new code under this
      // heading, the group has ABBR_DESC, and the current text differs.
      if (standard && desc_at &&
          cell_or_empty(*abbr, abbr->rows[row.row_index], *desc_at) != *standard) {
        cells.push_back({"ABBR", std::string(*standard), d, row.row_index, static_cast<std::uint32_t>(*desc_at)});
      }
    }
  }
}

// One row of a group as the collision check sees it.
struct RowKey {
  // The key cells as read, in the order of key_columns.
  std::vector<std::string_view> before;
  // The same key cells after the planned cell rewrites have been applied.
  std::vector<std::string_view> after;
  std::vector<std::pair<std::string_view, std::string_view>> pairs;  // (heading, code) that changed it
  // Together with row_index, this places the row in its document.
  std::size_t input_index;
  std::uint32_t row_index;
};

// The group's key columns: the registry's KEY headings that some document
// carries, or every heading the documents carry.
std::vector<std::string> key_columns(std::span<const ParsedFile> documents, std::string_view group_code) {
  // Gathers headings from all documents in the order they are first seen. Returns the registry's
  // KEY headings that appear among them, in registry order. Falls back to every carried heading
  // when the group is not in the registry or none of its keys is carried.
  std::vector<std::string> carried;
  for (const ParsedFile& doc : documents) {
    const ParsedGroup* group = doc.group(group_code);
    if (group == nullptr) continue;
    for (const std::string& h : group->headings) {
      if (std::find(carried.begin(), carried.end(), h) == carried.end()) carried.push_back(h);
    }
  }
  if (const GroupDescriptor* descriptor = registry_group(group_code)) {
    std::vector<std::string> keys;
    for (std::string_view h : group_key_headings(*descriptor)) {
      if (std::find(carried.begin(), carried.end(), h) != carried.end()) keys.emplace_back(h);
    }
    if (!keys.empty()) return keys;
  }
  return carried;
}

// Binary search, so `sorted` must already be ordered by cell_order.
const CellRewrite* find_rewrite(std::span<const CellRewrite> sorted, std::string_view group, std::size_t d,
                                std::uint32_t r, std::uint32_t f) {
  const CellPlace place{group, d, r, f};
  auto it = std::lower_bound(sorted.begin(), sorted.end(), place,
                             [](const CellRewrite& a, const CellPlace& b) { return cell_order(a) < b; });
  if (it == sorted.end() || cell_order(*it) != place) return nullptr;
  return &*it;
}

// Builds one RowKey per row of the group across all documents. A column that a document lacks
// reads as empty, both before and after.
std::vector<RowKey> row_keys(std::span<const ParsedFile> documents, const RecodeMap& rewrites,
                             std::span<const CellRewrite> cell_rewrites, std::string_view group_code,
                             const std::vector<std::string>& columns) {
  std::vector<RowKey> keys;
  for (std::size_t d = 0; d < documents.size(); ++d) {
    const ParsedGroup* group = documents[d].group(group_code);
    if (group == nullptr) continue;
    const std::optional<std::string_view> concatenator = tran_rcon(documents[d]);
    std::vector<std::optional<std::size_t>> at;
    for (const std::string& c : columns) at.push_back(heading_index(group->headings, c));
    for (std::uint32_t r = 0; r < group->rows.size(); ++r) {
      RowKey key{{}, {}, {}, d, r};
      for (std::size_t j = 0; j < columns.size(); ++j) {
        const std::string_view before = at[j] ? cell_or_empty(*group, group->rows[r], *at[j]) : std::string_view();
        const CellRewrite* rewrite =
            at[j] ? find_rewrite(cell_rewrites, group_code, d, r, static_cast<std::uint32_t>(*at[j])) : nullptr;
        key.before.push_back(before);
        key.after.push_back(rewrite ? std::string_view(rewrite->new_text) : before);
        if (rewrite == nullptr) continue;
        auto codes = rewrites.find(columns[j]);
        if (codes == rewrites.end()) continue;
        // The pieces are split the same way as in rewrite_cell, so each mapped piece is recorded
        // as one (heading, code) pair.
        for (std::string_view piece : split_on_concatenator(before, concatenator)) {
          if (auto entry = codes->second.find(piece); entry != codes->second.end()) {
            key.pairs.emplace_back(codes->first, entry->first);
          }
        }
      }
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

// Copies the views into owned strings, so a RecodeCollision outlives the documents.
std::vector<std::string> owned(const std::vector<std::string_view>& texts) { return {texts.begin(), texts.end()}; }

}  // namespace

// Splits the cell into pieces and returns nullopt if no piece is in codes. Otherwise it rejoins
// the pieces with the concatenator, replacing mapped ones. For example, with "+" as concatenator
// and {a→x}, "a+b" becomes "x+b". The concatenator is dereferenced only between pieces, and more
// than one piece needs one to be present.
std::optional<std::string> rewrite_cell(std::string_view cell, std::optional<std::string_view> concatenator,
                                        const CodeMap& codes) {
  const std::vector<std::string_view> pieces = split_on_concatenator(cell, concatenator);
  if (std::none_of(pieces.begin(), pieces.end(), [&](std::string_view p) { return codes.contains(p); })) {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += *concatenator;
    auto entry = codes.find(pieces[i]);
    out += entry == codes.end() ? pieces[i] : std::string_view(entry->second);
  }
  return out;
}

std::vector<RecodeCollision> find_key_collisions(std::span<const ParsedFile> documents, const RecodeMap& rewrites,
                                                 std::span<const CellRewrite> cell_rewrites) {
  // Collisions are only looked for in groups that have rewritten cells, ABBR excluded. The set
  // gives them in sorted order without duplicates.
  std::set<std::string_view> groups;
  for (const CellRewrite& c : cell_rewrites) {
    if (c.group_code != "ABBR") groups.insert(c.group_code);
  }
  struct Found {
    std::size_t key_columns;
    RecodeCollision collision;
  };
  std::vector<Found> found;
  for (std::string_view group_code : groups) {
    const std::vector<std::string> columns = key_columns(documents, group_code);
    std::vector<RowKey> keys = row_keys(documents, rewrites, cell_rewrites, group_code, columns);
    // Sorting by the rewritten key brings equal keys next to each other, with document and row
    // breaking ties.
    std::sort(keys.begin(), keys.end(), [](const RowKey& a, const RowKey& b) {
      return std::tie(a.after, a.input_index, a.row_index) < std::tie(b.after, b.input_index, b.row_index);
    });
    for (std::size_t start = 0, end = 0; start < keys.size(); start = end) {
      end = start + 1;
      while (end < keys.size() && keys[end].after == keys[start].after) ++end;
      // A run counts as a collision only if some row in it had a different key before the rewrite.
      // Duplicates that already existed are not reported, and a run of one row never is. For
      // example, with a→A, keys "a" and "A" both become "A", so that run is reported.
      const bool caused = std::any_of(keys.begin() + static_cast<std::ptrdiff_t>(start + 1),
                                      keys.begin() + static_cast<std::ptrdiff_t>(end),
                                      [&](const RowKey& k) { return k.before != keys[start].before; });
      if (!caused) continue;
      RecodeCollision collision{std::string(group_code), owned(keys[start].after), {}, {}};
      for (std::size_t i = start; i < end; ++i) {
        collision.colliding_rows.push_back({keys[i].input_index, keys[i].row_index, owned(keys[i].before)});
        for (const auto& [heading, code] : keys[i].pairs) {
          std::pair<std::string, std::string> pair{heading, code};
          // A linear search removes duplicate pairs and keeps them in first-seen order.
          if (std::find(collision.code_pairs.begin(), collision.code_pairs.end(), pair) == collision.code_pairs.end()) {
            collision.code_pairs.push_back(std::move(pair));
          }
        }
      }
      found.push_back({columns.size(), std::move(collision)});
    }
  }
  // Groups with fewer key columns come first. The stable sort keeps group order, then key order,
  // within equal counts.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.key_columns < b.key_columns; });
  std::vector<RecodeCollision> out;
  out.reserve(found.size());
  for (Found& f : found) out.push_back(std::move(f.collision));
  return out;
}

RecodeEdits recode_abbr_codes(std::span<const ParsedFile> documents, const DictView& view, const RecodeMap& rewrites) {
  RecodeEdits edits;
  // An empty rewrite map yields no edits at all.
  if (rewrites.empty()) return edits;
  rewrite_pa_cells(documents, rewrites, edits.cell_rewrites);
  rewrite_abbr_rows(documents, view, rewrites, edits.cell_rewrites, edits.dropped_abbr_rows);
  // The sort must come before find_key_collisions, which binary-searches these rewrites through
  // find_rewrite.
  std::sort(edits.cell_rewrites.begin(), edits.cell_rewrites.end(),
            [](const CellRewrite& a, const CellRewrite& b) { return cell_order(a) < cell_order(b); });
  edits.collisions = find_key_collisions(documents, rewrites, edits.cell_rewrites);
  return edits;
}

}  // namespace borelith
