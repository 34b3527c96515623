// Small indexes that rules and fixes build once per document and then ask
// many times: parent key tuples, the ABBR definitions, known heading names,
// and where each unit was first used. Nothing here pushes findings.
//
// Views (std::string_view) point into the document's shared text or into
// the dictionary tables and overlays; an index must not outlive them.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/edition.h>
#include <borelith/types/row_key_index.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace borelith::detail {

// This process's random hash key, so that no document can be built to put
// many cells on one hash value and make a table quadratic.
std::uint64_t hash_key();

namespace hashing {

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The high and low halves of the 128-bit product, folded.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline constexpr std::uint64_t kOdd0 = 0xa0761d6478bd642full, kOdd1 = 0xe7037ed1a0b428dbull,
                               kOdd2 = 0x8ebc6af09c88c6e3ull;

}  // namespace hashing

// A hash of a text under `key` (hash_key()): words of the text folded
// through 128-bit products, so that a cell of a few bytes costs a handful of
// instructions.
inline std::uint64_t text_hash(std::string_view text, std::uint64_t key) {
  using namespace hashing;
  const char* p = text.data();
  const std::size_t n = text.size();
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
      key = fold_multiply(load64(p) ^ kOdd1, load64(p + 8) ^ key);
      p += 16;
    }
    a = load64(end - 16);
    b = load64(end - 8);
  }
  return fold_multiply(kOdd1 ^ n, fold_multiply(a ^ kOdd1, b ^ key ^ kOdd0));
}

// The hash of a tuple from the hashes of its texts, one after the other.
inline std::uint64_t combine_hash(std::uint64_t tuple, std::uint64_t text) {
  return hashing::fold_multiply(tuple ^ text, hashing::kOdd2);
}

// The distinct texts of a column over the group's DATA rows, in the order
// they first occur; a cell the row is too short for reads as the empty text.
std::vector<std::string_view> distinct_cells(const ParsedGroup& group, std::uint32_t column);

// Steps of work counted on this thread: a name compared with a heading or
// with a KEY name while it is looked up, a name gathered into a group's
// known headings, a cell read while trims are planned. Work that would grow
// with the product of two sizes of one document (KEY names and headings,
// borrowed headings and the headings of the group they borrow from, trims
// and rows) shows in it, so that a test can hold it to linear without
// timing anything.
inline thread_local std::uint64_t work_steps = 0;

// The column of `name`: the position of the first heading equal to it byte
// for byte; none when no heading is. A walk along the HEADING row: for a
// name or two; NameIndex looks up many.
std::optional<std::uint32_t> heading_column(const ParsedGroup& group, std::string_view name);

// The position of each name of a list (a HEADING row, a group's KEY
// headings): where it first occurs, the position heading_column gives, so
// that a heading named twice is read at its first column. One probe per
// name looked up, so that looking up every KEY name of a group costs its
// headings plus its names, not their product. The list must outlive the
// index.
class NameIndex {
 public:
  explicit NameIndex(std::span<const std::string> names);
  std::optional<std::uint32_t> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }

 private:
  std::span<const std::string> names_;
  KeyTable table_;  // each name's first position
  std::uint64_t key_;
};

// A column no row has: its cells read as the empty text.
inline constexpr std::uint32_t kNoColumn = 0xFFFFFFFFu;

// How often each tuple of cells occurs among a group's DATA rows: per row the
// cells under `columns` in that order, a cell the row is too short for (or
// under kNoColumn) reading as the empty text. Tuples compare element by
// element, exactly. The rows' first occurrences sit in a KeyTable, so that a
// lookup costs one probe into memory in the common case; cells are read from
// the group when asked for, never copied, so the group must outlive the
// index.
class TupleCounts {
 public:
  TupleCounts(const ParsedGroup& group, std::vector<std::uint32_t> columns);

  std::size_t width() const { return columns_.size(); }
  // Cell i of row `row`'s tuple.
  std::string_view cell(std::size_t row, std::size_t i) const {
    return cell_text(*group_, group_->rows[row], columns_[i]).value_or(std::string_view());
  }
  // The first row holding the same tuple as row `row` (itself when first).
  std::uint32_t first_of_row(std::size_t row) const { return first_[row]; }
  // How many rows hold the same tuple as row `row`.
  std::uint32_t count_of_row(std::size_t row) const { return counts_[first_[row]]; }
  // How many rows hold `tuple`; 0 for a tuple of another width.
  std::uint32_t count_of(std::span<const std::string_view> tuple) const;
  // The first row holding `tuple`; none when no row does.
  std::optional<std::uint32_t> first_with(std::span<const std::string_view> tuple) const;
  // How many distinct tuples the rows hold.
  std::size_t distinct() const { return distinct_; }

 private:
  std::uint64_t row_hash(std::size_t row) const;
  bool row_equals(std::size_t row, std::span<const std::string_view> tuple) const;
  bool rows_equal(std::size_t a, std::size_t b) const;

  const ParsedGroup* group_;
  std::vector<std::uint32_t> columns_;
  KeyTable table_;                     // each tuple's first row
  std::vector<std::uint32_t> first_;   // per row: the first row holding its tuple
  std::vector<std::uint32_t> counts_;  // per first row: how many rows hold its tuple
  std::size_t distinct_ = 0;
  std::uint64_t key_;
};

// A total order of cells, equal only for equal cells, in which identifiers
// and numbers written in order mostly ascend (BH9 before BH10, 9.50 before
// 10.50): the runs of digits and of other bytes one after the other, a
// digit run before another run, digit runs by their value, other runs by
// their bytes (a run that is the start of another first); cells whose runs
// are all equal by their bytes. Negative, zero or positive.
int compare_cells(std::string_view a, std::string_view b);

// Whether every row's tuple of cells under `columns` (read as TupleCounts
// reads them) comes after the one before in one of two orders of tuples
// (cell by cell: shorter cells first, then by bytes; or each cell's digit
// runs by their value and the rest by its bytes; each order equal only for
// equal cells): then no two rows hold the same tuple.
// Rows written in KEY order nearly always pass; a group that does not pass
// tells nothing, and its tuples must be counted. One pass in row order,
// without hashing.
bool tuples_ascend(const ParsedGroup& group, std::span<const std::uint32_t> columns);

// The KEY tuples of a group's DATA rows, one text per KEY heading in the
// caller's order; equal tuples collapse. Membership is exact (no trimming).
class KeyIndex {
 public:
  explicit KeyIndex(TupleCounts counts) : counts_(std::move(counts)) {}
  std::size_t size() const { return counts_.distinct(); }
  bool contains(std::span<const std::string_view> tuple) const { return counts_.count_of(tuple) > 0; }

 private:
  TupleCounts counts_;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Group code -> its KeyIndex, for one run over one document.
using KeyIndexCache = std::unordered_map<std::string, KeyIndex, TextHash, std::equal_to<>>;

// The cached index of `code`, or a new one built from the group's rows: per
// KEY heading the cell under its first exact HEADING match (`columns`, the
// group's HEADING row indexed), the empty text when the heading is missing
// or the row too short. Once cached, later calls return it unchanged
// whatever headings they pass.
const KeyIndex& parent_key_index(KeyIndexCache& cache, std::string_view code, const ParsedGroup& group,
                                 const std::vector<std::string>& key_headings, const NameIndex& columns);

// The abbreviations the document's ABBR group defines.
struct AbbrDefinitions {
  // TRAN_RCON of TRAN's first DATA row; none when missing or empty.
  std::optional<std::string_view> concatenator;
  // (ABBR_HDNG, ABBR_CODE) as stored, sorted by heading then code, unique.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;

  bool contains(std::string_view heading, std::string_view code) const;
};

// None without an ABBR group or without its ABBR_HDNG or ABBR_CODE heading.
std::optional<AbbrDefinitions> abbr_definitions(const ParsedFile& doc);

// TRAN_RCON comes from borelith/reference/recode.h (tran_rcon).

using HeadingNameSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

// Every heading name any standard group lists for the edition, borrowed
// names (LOCA_ID in a test group) included.
void add_standard_heading_names(HeadingNameSet& names, DictVersion edition);

// Every heading name of the custom overlay's heading-order additions.
void add_custom_heading_names(HeadingNameSet& names, const CustomDictOverlay& overlay);

// The group's known headings (dictionary order, then the document's DICT
// declarations) as owned names.
std::unordered_set<std::string, TextHash, std::equal_to<>> known_heading_set(const DictView& view,
                                                                             std::string_view group);

// Unit -> the place it was first met, in byte order of the unit.
using FirstUseMap = std::map<std::string, std::string, std::less<>>;

// Records `place` for `unit` unless the unit is empty, is "UNIT", or is
// already recorded.
void note_unit_first_use(std::string_view unit, std::string place, FirstUseMap& map);

}  // namespace borelith::detail
