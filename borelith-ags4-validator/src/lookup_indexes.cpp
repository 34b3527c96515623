#include "lookup_indexes_internal.h"

#include <borelith/reference/recode.h>
#include <borelith/reference/standard_tables.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace borelith::detail {

std::optional<std::uint32_t> heading_column(const ParsedGroup& group, std::string_view name) {
  const std::optional<std::size_t> index = heading_index(group.headings, name);
  if (!index) return std::nullopt;
  return static_cast<std::uint32_t>(*index);
}

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The high and low halves of the 128-bit product, folded.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

constexpr std::uint64_t kOdd0 = 0xa0761d6478bd642full, kOdd1 = 0xe7037ed1a0b428dbull,
                        kOdd2 = 0x8ebc6af09c88c6e3ull;

std::uint64_t process_key() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return key;
}

std::uint64_t combine(std::uint64_t h, std::uint64_t cell) { return fold_multiply(h ^ cell, kOdd2); }

}  // namespace

std::uint64_t text_hash(std::string_view text) {
  // Words of the text folded through 128-bit products, so that a cell of a
  // few bytes costs a handful of instructions.
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t seed = process_key();
  std::uint64_t a = 0, b = 0;
  if (n <= 16) {
    if (n >= 8) {
      a = load64(p);
      b = load64(p + n - 8);
    } else if (n >= 4) {
      a = load32(p);
      b = load32(p + n - 4);
    } else if (n > 0) {
      a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
          static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
          static_cast<unsigned char>(p[n - 1]);
    }
  } else {
    const char* end = p + n;
    while (end - p > 16) {
      seed = fold_multiply(load64(p) ^ kOdd1, load64(p + 8) ^ seed);
      p += 16;
    }
    a = load64(end - 16);
    b = load64(end - 8);
  }
  return fold_multiply(kOdd1 ^ text.size(), fold_multiply(a ^ kOdd1, b ^ seed ^ kOdd0));
}

TupleCounts::TupleCounts(const ParsedGroup& group, std::vector<std::uint32_t> columns)
    : group_(&group), columns_(std::move(columns)) {
  const std::size_t rows = group.rows.size();
  std::size_t size = 16;
  while (size < 2 * rows) size *= 2;
  slots_.resize(size);
  first_.resize(rows);
  counts_.assign(rows, 0);
  // Hashing first and fetching each slot a few rows ahead keeps the table's
  // cache misses from queueing one behind the other on large groups.
  std::vector<std::uint64_t> hashes(rows);
  for (std::size_t r = 0; r < rows; ++r) hashes[r] = row_hash(r);
  constexpr std::size_t kAhead = 16;
  const std::size_t mask = size - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r + kAhead < rows) __builtin_prefetch(&slots_[hashes[r + kAhead] & mask]);
    Slot& slot = slots_[find(hashes[r], [&](std::size_t other) { return rows_equal(other, r); })];
    if (slot.rows == 0) {
      slot = Slot{static_cast<std::uint32_t>(hashes[r] >> 32), static_cast<std::uint32_t>(r + 1)};
      ++distinct_;
    }
    first_[r] = slot.rows - 1;
    ++counts_[slot.rows - 1];
  }
}

std::uint64_t TupleCounts::row_hash(std::size_t row) const {
  std::uint64_t h = columns_.size();
  for (std::size_t i = 0; i < columns_.size(); ++i) h = combine(h, text_hash(cell(row, i)));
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

template <typename Same>
std::size_t TupleCounts::find(std::uint64_t hash, Same same) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.rows == 0) return i;
    if (slot.tag == tag && same(slot.rows - 1)) return i;
  }
}

std::uint32_t TupleCounts::count_of(std::span<const std::string_view> tuple) const {
  if (tuple.size() != columns_.size()) return 0;
  std::uint64_t h = columns_.size();
  for (std::string_view s : tuple) h = combine(h, text_hash(s));
  const Slot& slot = slots_[find(h, [&](std::size_t row) { return row_equals(row, tuple); })];
  return slot.rows == 0 ? 0 : counts_[slot.rows - 1];
}

const KeyIndex& parent_key_index(KeyIndexCache& cache, std::string_view code, const ParsedGroup& group,
                                 const std::vector<std::string>& key_headings) {
  if (auto it = cache.find(code); it != cache.end()) return it->second;
  std::vector<std::uint32_t> columns;
  columns.reserve(key_headings.size());
  for (const std::string& name : key_headings) columns.push_back(heading_column(group, name).value_or(kNoColumn));
  return cache.emplace(std::string(code), KeyIndex(TupleCounts(group, std::move(columns)))).first->second;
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
  return out;
}

void note_unit_first_use(std::string_view unit, std::string place, FirstUseMap& map) {
  if (unit.empty() || unit == "UNIT") return;
  if (map.find(unit) != map.end()) return;
  map.emplace(std::string(unit), std::move(place));
}

}  // namespace borelith::detail
