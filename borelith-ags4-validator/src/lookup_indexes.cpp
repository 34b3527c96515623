#include "lookup_indexes_internal.h"

#include <borelith/reference/recode.h>
#include <borelith/reference/standard_tables.h>

#include <algorithm>

namespace borelith::detail {

std::optional<std::uint32_t> heading_column(const ParsedGroup& group, std::string_view name) {
  const std::optional<std::size_t> index = heading_index(group.headings, name);
  work_steps += index ? *index + 1 : group.headings.size();
  if (!index) return std::nullopt;
  return static_cast<std::uint32_t>(*index);
}

NameIndex::NameIndex(std::span<const std::string> names)
    : names_(names), table_(names.size()), key_(hash_key()) {
  std::uint64_t steps = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const auto same = [&](std::uint32_t j) { return ++steps, names_[j] == name; };
    table_.find_or_insert(text_hash(name, key_), same, static_cast<std::uint32_t>(i));  // a repeat keeps the first
  }
  work_steps += steps;
}

std::optional<std::uint32_t> NameIndex::find(std::string_view name) const {
  std::uint64_t steps = 0;
  const auto same = [&](std::uint32_t j) { return ++steps, names_[j] == name; };
  const std::optional<std::uint32_t> at = table_.find(text_hash(name, key_), same);
  work_steps += steps;
  return at;
}

std::uint64_t hash_key() {
  static const std::uint64_t key = KeyHashSeed::random().k0;
  return key;
}

std::vector<std::string_view> distinct_cells(const ParsedGroup& group, std::uint32_t column) {
  // The table grows with the distinct texts, not with the rows: a column of
  // codes repeats a handful of them over every row.
  const std::uint64_t key = hash_key();
  std::vector<std::string_view> values;
  std::vector<std::uint32_t> slots(16, 0);  // 0: empty; else 1 + the value's index
  auto insert = [&](std::string_view cell, std::uint64_t h) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      if (slots[i] == 0) {
        values.push_back(cell);
        slots[i] = static_cast<std::uint32_t>(values.size());
        return true;
      }
      if (values[slots[i] - 1] == cell) return false;
    }
  };
  for (const ParsedRow& row : group.rows) {
    const std::string_view cell = cell_text(group, row, column).value_or(std::string_view());
    if (!insert(cell, text_hash(cell, key)) || 2 * values.size() <= slots.size()) continue;
    slots.assign(slots.size() * 2, 0);
    const std::vector<std::string_view> kept = std::move(values);
    values.clear();
    for (std::string_view v : kept) insert(v, text_hash(v, key));
  }
  return values;
}

TupleCounts::TupleCounts(const ParsedGroup& group, std::vector<std::uint32_t> columns)
    : group_(&group), columns_(std::move(columns)), table_(group.rows.size()), key_(hash_key()) {
  const std::size_t rows = group.rows.size();
  first_.resize(rows);
  counts_.assign(rows, 0);
  // Hashing first and fetching each slot a few rows ahead keeps the table's
  // cache misses from queueing one behind the other on large groups.
  std::vector<std::uint64_t> hashes(rows);
  for (std::size_t r = 0; r < rows; ++r) hashes[r] = row_hash(r);
  constexpr std::size_t kAhead = 16;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r + kAhead < rows) table_.prefetch(hashes[r + kAhead]);
    const auto row = static_cast<std::uint32_t>(r);
    const std::optional<std::uint32_t> first =
        table_.find_or_insert(hashes[r], [&](std::uint32_t other) { return rows_equal(other, r); }, row);
    if (!first) ++distinct_;
    first_[r] = first.value_or(row);
    ++counts_[first_[r]];
  }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The runs of digits and of other bytes of two texts one after the other,
// a digit run before another run, digit runs by their value, other runs by
// their bytes (a run that is the start of another first): negative, zero
// (every run equal) or positive.
int compare_runs(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digits_a = is_digit(a[i]), digits_b = is_digit(b[j]);
    if (digits_a != digits_b) return digits_a ? -1 : 1;
    std::size_t end_a = i, end_b = j;
    while (end_a < a.size() && is_digit(a[end_a]) == digits_a) ++end_a;
    while (end_b < b.size() && is_digit(b[end_b]) == digits_b) ++end_b;
    std::string_view run_a = a.substr(i, end_a - i), run_b = b.substr(j, end_b - j);
    if (digits_a) {
      while (!run_a.empty() && run_a.front() == '0') run_a.remove_prefix(1);
      while (!run_b.empty() && run_b.front() == '0') run_b.remove_prefix(1);
      if (run_a.size() != run_b.size()) return run_a.size() < run_b.size() ? -1 : 1;
    }
    if (const int c = run_a.compare(run_b); c != 0) return c;
    i = end_a;
    j = end_b;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return 0;
}

// Shorter cells first, then by their bytes: a cheaper order, in which
// fixed-width identifiers and numbers of one width ascend.
int compare_widths(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

// An order of cells in which identifiers and numbers written in order
// (BH9 before BH10, 9.50 before 10.50) mostly ascend: by their runs
// (compare_runs), cells whose runs are all equal by their bytes. A total
// order equal only for equal cells. The bytes both share up to the digit
// run in which they part decide nothing and are passed over.
int compare_cells(std::string_view a, std::string_view b) {
  const std::size_t shared = std::min(a.size(), b.size());
  std::size_t p = 0;
  while (p < shared && a[p] == b[p]) ++p;
  if (p == shared && a.size() == b.size()) return 0;
  std::size_t q = p;
  while (q > 0 && is_digit(a[q - 1])) --q;
  const int c = compare_runs(a.substr(q), b.substr(q));
  return c != 0 ? c : a.compare(b);
}

namespace {

template <class Compare>
bool tuples_ascend_by(const ParsedGroup& group, std::span<const std::uint32_t> columns, Compare compare) {
  const auto cell = [&](const ParsedRow& row, std::uint32_t column) {
    return cell_text(group, row, column).value_or(std::string_view());
  };
  for (std::size_t r = 1; r < group.rows.size(); ++r) {
    int order = 0;  // of row r against the row before
    for (std::size_t i = 0; i < columns.size() && order == 0; ++i)
      order = compare(cell(group.rows[r], columns[i]), cell(group.rows[r - 1], columns[i]));
    if (order <= 0) return false;
  }
  return true;
}

}  // namespace

bool tuples_ascend(const ParsedGroup& group, std::span<const std::uint32_t> columns) {
  // Any strict order in which the tuples ascend will do: the cheaper one
  // first.
  return tuples_ascend_by(group, columns, compare_widths) || tuples_ascend_by(group, columns, compare_cells);
}

std::uint64_t TupleCounts::row_hash(std::size_t row) const {
  std::uint64_t h = columns_.size();
  for (std::size_t i = 0; i < columns_.size(); ++i) h = combine_hash(h, text_hash(cell(row, i), key_));
  return h;
}

bool TupleCounts::row_equals(std::size_t row, std::span<const std::string_view> tuple) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (cell(row, i) != tuple[i]) return false;
  }
  return true;
}

bool TupleCounts::rows_equal(std::size_t a, std::size_t b) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (cell(a, i) != cell(b, i)) return false;
  }
  return true;
}

std::uint32_t TupleCounts::count_of(std::span<const std::string_view> tuple) const {
  const std::optional<std::uint32_t> first = first_with(tuple);
  return first ? counts_[*first] : 0;
}

std::optional<std::uint32_t> TupleCounts::first_with(std::span<const std::string_view> tuple) const {
  if (tuple.size() != columns_.size()) return std::nullopt;
  std::uint64_t h = columns_.size();
  for (std::string_view s : tuple) h = combine_hash(h, text_hash(s, key_));
  return table_.find(h, [&](std::uint32_t row) { return row_equals(row, tuple); });
}

const KeyIndex& parent_key_index(KeyIndexCache& cache, std::string_view code, const ParsedGroup& group,
                                 const std::vector<std::string>& key_headings, const NameIndex& columns) {
  if (auto it = cache.find(code); it != cache.end()) return it->second;
  std::vector<std::uint32_t> key_columns;
  key_columns.reserve(key_headings.size());
  for (const std::string& name : key_headings) key_columns.push_back(columns.find(name).value_or(kNoColumn));
  return cache.emplace(std::string(code), KeyIndex(TupleCounts(group, std::move(key_columns)))).first->second;
}

bool AbbrDefinitions::contains(std::string_view heading, std::string_view code) const {
  const std::pair<std::string_view, std::string_view> wanted{heading, code};
  return std::binary_search(pairs.begin(), pairs.end(), wanted);
}

std::optional<AbbrDefinitions> abbr_definitions(const ParsedFile& doc) {
  const ParsedGroup* abbr = doc.group("ABBR");
  if (abbr == nullptr) return std::nullopt;
  const auto hdng = heading_column(*abbr, "ABBR_HDNG");
  const auto code = heading_column(*abbr, "ABBR_CODE");
  if (!hdng || !code) return std::nullopt;
  AbbrDefinitions defs;
  defs.pairs.reserve(abbr->rows.size());
  for (const ParsedRow& row : abbr->rows) {
    const auto h = cell_text(*abbr, row, *hdng);
    const auto c = cell_text(*abbr, row, *code);
    if (h && c) defs.pairs.emplace_back(*h, *c);
  }
  std::sort(defs.pairs.begin(), defs.pairs.end());
  defs.pairs.erase(std::unique(defs.pairs.begin(), defs.pairs.end()), defs.pairs.end());
  defs.concatenator = tran_rcon(doc);
  return defs;
}

void add_standard_heading_names(HeadingNameSet& names, DictVersion edition) {
  for (const auto& entry : STANDARD_HEADING_ORDER) {
    if (const HeadingOrderVariant* v = variant_with_bit(entry, edition.bit())) {
      for (std::string_view name : v->headings) names.insert(name);
    }
  }
}

void add_custom_heading_names(HeadingNameSet& names, const CustomDictOverlay& overlay) {
  for (const auto& [group, list] : overlay.order_additions) {
    for (const std::string& name : list) names.insert(name);
  }
}

std::unordered_set<std::string, TextHash, std::equal_to<>> known_heading_set(const DictView& view,
                                                                             std::string_view group) {
  std::unordered_set<std::string, TextHash, std::equal_to<>> out;
  for (std::string_view name : known_group_headings(view, group)) out.emplace(name);
  work_steps += out.size();
  return out;
}

void note_unit_first_use(std::string_view unit, std::string place, FirstUseMap& map) {
  if (unit.empty() || unit == "UNIT") return;
  if (map.find(unit) != map.end()) return;
  map.emplace(std::string(unit), std::move(place));
}

}  // namespace borelith::detail
