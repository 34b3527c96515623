/*
 * Takes Arrow C data interface structures from a producer and turns them into checked schemas,
 * arrays, batches and tables. field_of and type_of walk an ArrowSchema tree into Fields and
 * DataTypes, rejecting unknown formats, text that is not UTF-8, wrong child counts and nesting
 * deeper than kMaxDepth. Each imported array is moved into a Source whose release runs when the
 * last Buffer referring to it goes. Builder walks an ArrowArray against the expected DataType,
 * checking buffer counts, sizes, offsets, indices and UTF-8, and wraps the producer's memory
 * directly unless it is misaligned. import_stream reads a schema and then batches until the end
 * marker, and each error gains its context as it passes back up.
 */
#include <borelith/platform/arrow_import.h>
#include <borelith/platform/encoding.h>  // is_valid_utf8

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

namespace borelith::arrow {
namespace {

// Types nest no deeper than this: a hostile schema cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// What went wrong, without the column; callers put the column in front.
using Problem = std::string;

template <class T>
using Result = Expected<T, Problem>;

// Puts the place in front of a problem: ("child", 2, "x", "missing") gives "child 2 (x): missing".
Problem within(std::string_view what, std::int64_t i, std::string_view name, const Problem& problem) {
  return std::string(what) + " " + std::to_string(i) + " (" + std::string(name) + "): " + problem;
}

// ---- formats ----------------------------------------------------------------

// A whole decimal number in [lo, hi]: an optional '-' and digits.
std::optional<std::int32_t> number(std::string_view text, std::int64_t lo, std::int64_t hi) {
  // Accepts only an optional '-' followed by decimal digits. "+5", "" and "-" are rejected, and
  // "007" gives 7.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // At most 10 digits, so v cannot pass 9999999999 and cannot overflow int64 before the range
  // check.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Splits "a,b,c" into its parts.
std::vector<std::string_view> parts(std::string_view text) {
  // Each comma splits, so "a,,b" gives three parts with an empty middle one and "" gives one empty
  // part. number() then rejects the empty parts.
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    out.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

std::optional<TimeUnit> unit_of(char c) {
  switch (c) {
    case 's': return TimeUnit::Second;
    case 'm': return TimeUnit::Milli;
    case 'u': return TimeUnit::Micro;
    case 'n': return TimeUnit::Nano;
    default: return std::nullopt;
  }
}

std::optional<TypeId> simple_type(std::string_view f) {
  // Formats that carry no parameters, matched exactly.
  static constexpr std::pair<std::string_view, TypeId> kTable[] = {
      {"n", TypeId::Null},         {"b", TypeId::Boolean},      {"c", TypeId::Int8},
      {"C", TypeId::UInt8},        {"s", TypeId::Int16},        {"S", TypeId::UInt16},
      {"i", TypeId::Int32},        {"I", TypeId::UInt32},       {"l", TypeId::Int64},
      {"L", TypeId::UInt64},       {"e", TypeId::Float16},      {"f", TypeId::Float32},
      {"g", TypeId::Float64},      {"z", TypeId::Binary},       {"Z", TypeId::LargeBinary},
      {"vz", TypeId::BinaryView},  {"u", TypeId::Utf8},         {"U", TypeId::LargeUtf8},
      {"vu", TypeId::Utf8View},    {"tdD", TypeId::Date32},     {"tdm", TypeId::Date64},
      {"tiM", TypeId::IntervalMonths}, {"tiD", TypeId::IntervalDayTime},
      {"tin", TypeId::IntervalMonthDayNano}, {"+l", TypeId::List}, {"+L", TypeId::LargeList},
      {"+vl", TypeId::ListView},   {"+vL", TypeId::LargeListView}, {"+s", TypeId::Struct},
      {"+m", TypeId::Map},         {"+r", TypeId::RunEndEncoded},
  };
  for (const auto& [format, id] : kTable)
    if (f == format) return id;
  return std::nullopt;
}

// The type a format string names, its nested types not yet filled in.
std::optional<DataType> type_of_format(std::string_view f) {
  DataType t;
  if (auto id = simple_type(f)) {
    t.id = *id;
    return t;
  }
  if (f.starts_with("w:") || f.starts_with("+w:")) {
    // The digits after the colon: "w:16" gives 16 and "+w:4" gives 4. A size of 0 is accepted.
    auto n = number(f.substr(f.find(':') + 1), 0, INT32_MAX);
    if (!n) return std::nullopt;
    t.id = f[0] == 'w' ? TypeId::FixedSizeBinary : TypeId::FixedSizeList;
    t.size = *n;
    return t;
  }
  if (f.starts_with("d:")) {
    const auto p = parts(f.substr(2));
    if (p.size() != 2 && p.size() != 3) return std::nullopt;
    // Two parts name a 128-bit decimal ("d:10,2"). A third part gives the bit width, and only 32,
    // 64, 128 and 256 are accepted.
    const auto bits = p.size() == 3 ? number(p[2], 0, 256) : std::optional<std::int32_t>(128);
    if (!bits) return std::nullopt;
    int max_precision = 0;
    switch (*bits) {
      case 32: t.id = TypeId::Decimal32, max_precision = 9; break;
      case 64: t.id = TypeId::Decimal64, max_precision = 18; break;
      case 128: t.id = TypeId::Decimal128, max_precision = 38; break;
      case 256: t.id = TypeId::Decimal256, max_precision = 76; break;
      default: return std::nullopt;
    }
    // The precision must fit the width: "d:10,2,32" fails because 32-bit decimals allow at most 9.
    const auto precision = number(p[0], 1, max_precision);
    const auto scale = number(p[1], -1000, 1000);
    if (!precision || !scale) return std::nullopt;
    t.size = *precision;
    t.scale = *scale;
    return t;
  }
  if (f.size() == 3 && f.starts_with("tt")) {
    auto unit = unit_of(f[2]);
    if (!unit) return std::nullopt;
    // Seconds and milliseconds give Time32, micro- and nanoseconds give Time64, so "ttu" is Time64
    // in microseconds.
    t.id = (*unit == TimeUnit::Second || *unit == TimeUnit::Milli) ? TypeId::Time32 : TypeId::Time64;
    t.unit = *unit;
    return t;
  }
  if (f.size() == 3 && f.starts_with("tD")) {
    auto unit = unit_of(f[2]);
    if (!unit) return std::nullopt;
    t.id = TypeId::Duration;
    t.unit = *unit;
    return t;
  }
  // "ts", a unit letter, ':' and a time zone that may be empty ("tsn:" has none). The time zone is
  // everything after the colon.
  if (f.size() >= 4 && f.starts_with("ts") && f[3] == ':') {
    auto unit = unit_of(f[2]);
    if (!unit) return std::nullopt;
    t.id = TypeId::Timestamp;
    t.unit = *unit;
    t.timezone = std::string(f.substr(4));
    return t;
  }
  if (f.starts_with("+ud:") || f.starts_with("+us:")) {
    t.id = f[2] == 'd' ? TypeId::DenseUnion : TypeId::SparseUnion;
    const std::string_view codes = f.substr(4);
    // "+ud:" with no codes gives a union with no type codes, which child_count then allows to have
    // no children.
    if (codes.empty()) return t;
    for (std::string_view code : parts(codes)) {
      // Codes must lie in 0..127 and must not repeat, so "+us:1,1" is rejected.
      auto c = number(code, 0, 127);
      if (!c) return std::nullopt;
      for (std::int8_t seen : t.type_codes)
        if (seen == *c) return std::nullopt;
      t.type_codes.push_back(static_cast<std::int8_t>(*c));
    }
    return t;
  }
  return std::nullopt;
}

// True for every id from Int8 through UInt64 in the enum's order.
bool is_integer(TypeId id) { return id >= TypeId::Int8 && id <= TypeId::UInt64; }

// How many children a type has; -1 for any number (Struct).
std::int64_t child_count(const DataType& t) {
  switch (t.id) {
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::ListView:
    case TypeId::LargeListView:
    case TypeId::FixedSizeList:
    case TypeId::Map: return 1;
    case TypeId::RunEndEncoded: return 2;
    case TypeId::Struct: return -1;
    case TypeId::SparseUnion:
    // A union has one child for each of its type codes.
    case TypeId::DenseUnion: return static_cast<std::int64_t>(t.type_codes.size());
    default: return 0;
  }
}

Result<std::string> text_of(const char* s, std::string_view what) {
  // A missing name reads as an empty one.
  if (s == nullptr) return std::string();
  std::string_view text(s);
  if (!is_valid_utf8(text)) return unexpected(std::string(what) + " is not valid UTF-8");
  return std::string(text);
}

Result<Field> field_of(const ArrowSchema& s, int depth);

Result<DataType> type_of(const ArrowSchema& s, int depth) {
  if (s.format == nullptr) return unexpected(Problem("its format string is missing"));
  const std::string_view f(s.format);
  auto type = type_of_format(f);
  // A format that is not UTF-8 is shown as "?", so the message stays text.
  if (!type || !is_valid_utf8(f)) return unexpected("its format \"" + std::string(is_valid_utf8(f) ? f : "?") +
                                                     "\" is not an Arrow type this engine reads");
  DataType t = std::move(*type);
  if (!is_valid_utf8(t.timezone)) return unexpected(Problem("its time zone is not valid UTF-8"));
  const std::int64_t want = child_count(t);
  if (s.n_children < 0) return unexpected(Problem("a negative number of child types"));
  // Struct's -1 skips the count check, so a struct may have any number of fields.
  if (want >= 0 && s.n_children != want)
    return unexpected("its format \"" + std::string(f) + "\" takes " + std::to_string(want) + " child types, not " +
                      std::to_string(s.n_children));
  if (s.n_children > 0 && s.children == nullptr) return unexpected(Problem("its child types are missing"));
  for (std::int64_t i = 0; i < s.n_children; ++i) {
    if (s.children[i] == nullptr) return unexpected("child type " + std::to_string(i) + " is missing");
    // Each child adds one level, and field_of enforces kMaxDepth.
    auto child = field_of(*s.children[i], depth + 1);
    if (!child) return unexpected("child " + std::to_string(i) + ": " + child.error());
    t.children.push_back(std::make_shared<const Field>(std::move(*child)));
  }
  if (t.id == TypeId::Map) {
    // Child 0 exists here because the count check above required exactly one child.
    const DataType& entries = t.children[0]->type;
    if (entries.id != TypeId::Struct || entries.children.size() != 2)
      return unexpected(Problem("a map whose entries are not a struct of key and value"));
  }
  if (t.id == TypeId::RunEndEncoded) {
    // The count check above required exactly two children, so child 0, the run ends, exists.
    const TypeId ends = t.children[0]->type.id;
    if (ends != TypeId::Int16 && ends != TypeId::Int32 && ends != TypeId::Int64)
      return unexpected(Problem("run ends that are not int16, int32 or int64"));
  }
  // The format was the indices' type, which must be an integer. It is wrapped as a Dictionary
  // whose child 0 is a non-nullable "indices" field and child 1 the values, the order DataType and
  // the exporter use. The ordered flag is read from this node.
  if (s.dictionary != nullptr) {
    if (!is_integer(t.id)) return unexpected(Problem("dictionary indices that are not integers"));
    auto values = field_of(*s.dictionary, depth + 1);
    if (!values) return unexpected("dictionary values: " + values.error());
    DataType dictionary;
    dictionary.id = TypeId::Dictionary;
    dictionary.ordered = (s.flags & ARROW_FLAG_DICTIONARY_ORDERED) != 0;
    dictionary.children.push_back(std::make_shared<const Field>(Field{"indices", std::move(t), false}));
    dictionary.children.push_back(std::make_shared<const Field>(std::move(*values)));
    return dictionary;
  }
  return t;
}

Result<Field> field_of(const ArrowSchema& s, int depth) {
  // The top-level field is depth 0, and the columns of a schema start at 1.
  if (depth > kMaxDepth) return unexpected("types nest deeper than " + std::to_string(kMaxDepth) + " levels");
  auto name = text_of(s.name, "its name");
  if (!name) return unexpected(std::move(name).error());
  auto type = type_of(s, depth);
  if (!type) return unexpected(std::move(type).error());
  return Field{std::move(*name), std::move(*type), (s.flags & ARROW_FLAG_NULLABLE) != 0};
}

// ---- arrays -----------------------------------------------------------------

// The structure taken over, released when the last buffer of it goes.
struct Source {
  ArrowArray array;
  // The struct is copied and the producer's release cleared, so the C interface sees it as moved.
  // Only this copy's destructor releases it, and only if its release was not already null.
  explicit Source(ArrowArray* from) : array(*from) { from->release = nullptr; }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (array.release != nullptr) array.release(&array);
  }
};

// Where empty buffers point.
alignas(64) const std::uint8_t kEmptyArea[64] = {};

std::optional<std::int64_t> product(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // A product that would overflow int64 reads as "no length" instead of wrapping.
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Text, not a string object: a global that allocates would allocate while
// the library loads, where running out of memory cannot be reported.
constexpr std::string_view kTooLong = "a length past every limit";

// Bytes of `count` values of `width` bytes.
Result<std::int64_t> bytes_of(std::int64_t count, std::int64_t width) {
  auto bytes = product(count, width);
  if (!bytes) return unexpected(Problem(kTooLong));
  return *bytes;
}

// Bytes of the offsets of values [begin, end): none when there is no value,
// since no offset of an empty array is read.
Result<std::int64_t> offsets_bytes(std::int64_t begin, std::int64_t end, std::int64_t width) {
  // For begin 2, end 5 and 4-byte offsets this gives (5 + 1) * 4 = 24 bytes, since offsets are
  // read from the buffer's start through entry end.
  if (end == begin) return std::int64_t{0};
  // end + 1 would overflow here.
  if (end == INT64_MAX) return unexpected(Problem(kTooLong));
  return bytes_of(end + 1, width);
}

// Bytes needed for the bits, rounded up: 9 bits take 2 bytes and 16 take 2.
std::int64_t bitmap_bytes(std::int64_t bits) { return bits / 8 + (bits % 8 != 0); }

// Set bits in [from, to) of an LSB-first bitmap.
std::int64_t count_ones(const std::uint8_t* bits, std::int64_t from, std::int64_t to) {
  std::int64_t n = 0;
  std::int64_t i = from;
  for (; i < to && (i & 7) != 0; ++i) n += bit_is_set(bits, i);
  for (; i + 64 <= to; i += 64) {
    std::uint64_t word;
    // memcpy allows an unaligned read, and popcount counts every bit, so byte order makes no
    // difference.
    std::memcpy(&word, bits + i / 8, 8);
    n += std::popcount(word);
  }
  for (; i + 8 <= to; i += 8) n += std::popcount(static_cast<unsigned>(bits[i / 8]));
  for (; i < to; ++i) n += bit_is_set(bits, i);
  return n;
}

// Bytes per value of the fixed-width types; 0 for every other type.
std::int64_t value_width(const DataType& t) {
  switch (t.id) {
    case TypeId::Int8:
    case TypeId::UInt8: return 1;
    case TypeId::Int16:
    case TypeId::UInt16:
    case TypeId::Float16: return 2;
    case TypeId::Int32:
    case TypeId::UInt32:
    case TypeId::Float32:
    case TypeId::Date32:
    case TypeId::Time32:
    case TypeId::IntervalMonths:
    case TypeId::Decimal32: return 4;
    case TypeId::Int64:
    case TypeId::UInt64:
    case TypeId::Float64:
    case TypeId::Date64:
    case TypeId::Time64:
    case TypeId::Timestamp:
    case TypeId::Duration:
    case TypeId::IntervalDayTime:
    case TypeId::Decimal64: return 8;
    case TypeId::Decimal128:
    case TypeId::IntervalMonthDayNano: return 16;
    case TypeId::Decimal256: return 32;
    case TypeId::FixedSizeBinary: return t.size;
    default: return 0;
  }
}

// Reads and checks one array tree; every buffer keeps `owner_` alive.
class Builder {
 public:
  // Every Buffer that points into the producer's memory holds owner_, so the producer's release
  // waits for the last of them.
  explicit Builder(std::shared_ptr<const void> owner) : owner_(std::move(owner)) {}

  Result<std::shared_ptr<const Array>> build(const DataType& t, const ArrowArray& a);

 private:
  struct Parts {
    // begin and end are the array's offset and offset plus length. Every check reads positions
    // [begin, end) of the producer's buffers, and nulls counts only that range.
    std::int64_t begin = 0, end = 0, nulls = 0;
    std::vector<Buffer> buffers;
    std::vector<std::shared_ptr<const Array>> children;
    std::shared_ptr<const Array> dictionary;
  };

  Result<Buffer> buffer(const ArrowArray& a, std::int64_t k, std::int64_t bytes, std::size_t align);
  Result<Buffer> validity(const ArrowArray& a, Parts& p);
  // Buffer 1 as the offsets of the values: none read for an empty array.
  template <class O>
  Result<Buffer> offsets_buffer(const ArrowArray& a, const Parts& p) {
    const auto bytes = offsets_bytes(p.begin, p.end, sizeof(O));
    if (!bytes) return unexpected(std::move(bytes).error());
    return buffer(a, 1, *bytes, sizeof(O));
  }
  Result<std::shared_ptr<const Array>> child(const DataType& t, const ArrowArray& a, std::int64_t k);
  Result<std::shared_ptr<const Array>> child(const Field& f, const ArrowArray& a, std::int64_t k) {
    auto c = child(f.type, a, k);
    if (!c) return unexpected(within("child", k, f.name, c.error()));
    return c;
  }

  Result<void> fixed(const DataType& t, const ArrowArray& a, Parts& p);
  template <class O>
  Result<void> variable(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> view(const DataType& t, const ArrowArray& a, Parts& p);
  template <class O>
  Result<void> list(const DataType& t, const ArrowArray& a, Parts& p);
  template <class O>
  Result<void> list_view(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> fixed_list(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> structure(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> sparse_union(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> dense_union(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> run_ends(const DataType& t, const ArrowArray& a, Parts& p);
  Result<void> dictionary(const DataType& t, const ArrowArray& a, Parts& p);

  std::shared_ptr<const void> owner_;
};

Result<Buffer> Builder::buffer(const ArrowArray& a, std::int64_t k, std::int64_t bytes, std::size_t align) {
  const void* data = a.buffers[k];
  // An empty buffer may be null and then points at the zeroed area. Its owner is still set.
  if (bytes == 0) return Buffer(data != nullptr ? data : kEmptyArea, 0, owner_);
  if (data == nullptr) return unexpected("buffer " + std::to_string(k) + " is missing");
  const auto size = static_cast<std::size_t>(bytes);
  // An aligned buffer is wrapped in place. `bytes` counts from the buffer's start, offset
  // included.
  if (reinterpret_cast<std::uintptr_t>(data) % align == 0) return Buffer(data, size, owner_);
  // Values are read in place as their own type, which needs their alignment.
  detail::BufferBuilder copy;
  copy.append(data, size);
  // The copy is a new 64-byte-aligned block owned by the returned Buffer alone, not by owner_.
  return copy.finish();
}

Result<Buffer> Builder::validity(const ArrowArray& a, Parts& p) {
  // Cleared first so every early return leaves no stale count.
  p.nulls = 0;
  if (a.null_count == 0) return Buffer();  // a bitmap, if any, may hold anything
  // A count of -1 (unknown) with no bitmap means every value is valid. A positive count with no
  // bitmap is contradictory.
  if (a.buffers[0] == nullptr) {
    if (a.null_count > 0)
      return unexpected("a null count of " + std::to_string(a.null_count) + " without a validity bitmap");
    return Buffer();
  }
  // The bitmap must cover bits 0 through end, so it is bitmap_bytes(end) long.
  auto bits = buffer(a, 0, bitmap_bytes(p.end), 1);
  if (!bits) return bits;
  p.nulls = (p.end - p.begin) - count_ones(bits->data(), p.begin, p.end);
  // A count of -1 is replaced by the counted one. Any positive count must match it.
  if (a.null_count > 0 && p.nulls != a.null_count)
    return unexpected("a null count of " + std::to_string(a.null_count) + " where the validity bitmap marks " +
                      std::to_string(p.nulls) + " values null");
  // A bitmap that marks nothing null in range is dropped, so later steps see every value as valid.
  if (p.nulls == 0) return Buffer();
  return bits;
}

Result<std::shared_ptr<const Array>> Builder::child(const DataType& t, const ArrowArray& a, std::int64_t k) {
  const ArrowArray* c = a.children[k];
  if (c == nullptr) return unexpected(Problem("missing"));
  return build(t, *c);
}

Result<std::shared_ptr<const Array>> Builder::build(const DataType& t, const ArrowArray& a) {
  // A null count of -1 means unknown and is allowed.
  if (a.length < 0 || a.offset < 0) return unexpected(Problem("a negative length or offset"));
  if (a.null_count < -1) return unexpected(Problem("a negative null count"));
  Parts p;
  p.begin = a.offset;
  // Offset plus length must fit int64, since every buffer size is derived from it.
  if (__builtin_add_overflow(a.offset, a.length, &p.end)) return unexpected(Problem(kTooLong));

  // Buffers and children the type has in the C data interface.
  std::int64_t buffers = 0;
  switch (t.id) {
    case TypeId::Null:
    case TypeId::RunEndEncoded: buffers = 0; break;
    case TypeId::Struct:
    case TypeId::FixedSizeList:
    case TypeId::SparseUnion: buffers = 1; break;
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Binary:
    case TypeId::LargeBinary:
    case TypeId::ListView:
    case TypeId::LargeListView: buffers = 3; break;
    case TypeId::Utf8View:
    // View types have validity, views, any number of data buffers and a final sizes buffer. Five
    // buffers thus mean two data buffers.
    case TypeId::BinaryView: buffers = a.n_buffers < 3 ? 3 : a.n_buffers; break;  // variadic
    case TypeId::Dictionary: buffers = 2; break;
    default: buffers = 2; break;
  }
  // A Null array may come with the one absent bitmap older producers give it.
  const bool null_with_bitmap = t.id == TypeId::Null && a.n_buffers == 1;
  if (a.n_buffers != buffers && !null_with_bitmap)
    return unexpected(std::to_string(a.n_buffers) + " buffers where " + t.to_string() + " has " +
                      std::to_string(buffers));
  // A Dictionary's values come through a.dictionary, not as children.
  const std::int64_t children = t.id == TypeId::Dictionary ? 0 : static_cast<std::int64_t>(t.children.size());
  if (a.n_children != children)
    return unexpected(std::to_string(a.n_children) + " children where " + t.to_string() + " has " +
                      std::to_string(children));
  if (a.n_buffers > 0 && a.buffers == nullptr) return unexpected(Problem("its buffers are missing"));
  if (a.n_children > 0 && a.children == nullptr) return unexpected(Problem("its children are missing"));
  if ((a.dictionary != nullptr) != (t.id == TypeId::Dictionary))
    return unexpected(Problem(a.dictionary != nullptr ? "dictionary values its type does not have"
                                                      : "its dictionary values are missing"));

  // Every type but these has a validity bitmap first.
  if (t.id != TypeId::Null && t.id != TypeId::SparseUnion && t.id != TypeId::DenseUnion &&
      t.id != TypeId::RunEndEncoded) {
    auto bits = validity(a, p);
    if (!bits) return unexpected(std::move(bits).error());
    p.buffers.push_back(std::move(*bits));
  }
  Result<void> done = Ok{};
  switch (t.id) {
    case TypeId::Null:
      // Every value of a Null array is null. The empty placeholder keeps the buffer count at the
      // one the producer passed.
      p.nulls = a.length;
      if (null_with_bitmap) p.buffers.emplace_back();
      break;
    case TypeId::Utf8:
    case TypeId::Binary: done = variable<std::int32_t>(t, a, p); break;
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary: done = variable<std::int64_t>(t, a, p); break;
    case TypeId::Utf8View:
    case TypeId::BinaryView: done = view(t, a, p); break;
    case TypeId::List:
    case TypeId::Map: done = list<std::int32_t>(t, a, p); break;
    case TypeId::LargeList: done = list<std::int64_t>(t, a, p); break;
    case TypeId::ListView: done = list_view<std::int32_t>(t, a, p); break;
    case TypeId::LargeListView: done = list_view<std::int64_t>(t, a, p); break;
    case TypeId::FixedSizeList: done = fixed_list(t, a, p); break;
    case TypeId::Struct: done = structure(t, a, p); break;
    case TypeId::SparseUnion: done = sparse_union(t, a, p); break;
    case TypeId::DenseUnion: done = dense_union(t, a, p); break;
    case TypeId::RunEndEncoded: done = run_ends(t, a, p); break;
    case TypeId::Dictionary: done = dictionary(t, a, p); break;
    default: done = fixed(t, a, p); break;
  }
  if (!done) return unexpected(std::move(done).error());
  // The Array keeps the producer's whole buffers together with a.offset, so nothing is copied to
  // drop the leading values.
  return std::make_shared<const Array>(t, a.length, p.nulls, std::move(p.buffers), a.offset, std::move(p.children),
                                       std::move(p.dictionary));
}

Result<void> Builder::fixed(const DataType& t, const ArrowArray& a, Parts& p) {
  // Boolean values are packed bits, so they need bitmap_bytes(end) bytes. Other types need end
  // times their width.
  Result<std::int64_t> bytes = bitmap_bytes(p.end);
  std::size_t align = 1;
  if (t.id != TypeId::Boolean) {
    const std::int64_t width = value_width(t);
    bytes = bytes_of(p.end, width);
    // Alignment is the width capped at 8, and 1 for fixed-size binary. Decimal128 with end 10
    // needs 160 bytes on an 8-byte boundary.
    align = t.id == TypeId::FixedSizeBinary ? 1 : static_cast<std::size_t>(width > 8 ? 8 : width);
  }
  if (!bytes) return unexpected(std::move(bytes).error());
  auto values = buffer(a, 1, *bytes, align);
  if (!values) return unexpected(std::move(values).error());
  p.buffers.push_back(std::move(*values));
  return Ok{};
}

// Offsets [begin, end] ascending from a non-negative start; gives the last.
template <class O>
Result<std::int64_t> checked_offsets(const O* o, std::int64_t begin, std::int64_t end) {
  if (o[begin] < 0) return unexpected(Problem("a negative first offset"));
  for (std::int64_t k = begin; k < end; ++k)
    if (o[k + 1] < o[k]) return unexpected("offsets that decrease at value " + std::to_string(k - begin));
  return static_cast<std::int64_t>(o[end]);
}

template <class O>
Result<void> Builder::variable(const DataType& t, const ArrowArray& a, Parts& p) {
  const bool empty = p.end == p.begin;
  Result<Buffer> offsets = offsets_buffer<O>(a, p);
  if (!offsets) return unexpected(std::move(offsets).error());
  std::int64_t last = 0;
  const O* o = offsets->data_as<O>();
  if (!empty) {
    auto checked = checked_offsets(o, p.begin, p.end);
    if (!checked) return unexpected(std::move(checked).error());
    last = *checked;
  }
  // The data buffer must hold at least `last` bytes from its start.
  auto data = buffer(a, 2, last, 1);
  if (!data) return unexpected(std::move(data).error());
  if ((t.id == TypeId::Utf8 || t.id == TypeId::LargeUtf8) && !empty) {
    const char* s = data->data_as<char>();
    const std::uint8_t* valid = p.buffers[0].data();
    // With no nulls, the whole byte range is checked once. Then no value may start on a
    // continuation byte (10xxxxxx). Together these mean every value is valid UTF-8, and the o[k]
    // == last test keeps s[last], past the data, from being read.
    if (valid == nullptr) {
      // The whole run at once, then every value starts on a character.
      const std::int64_t first = o[p.begin];
      bool ok = is_valid_utf8(std::string_view(s + first, static_cast<std::size_t>(last - first)));
      for (std::int64_t k = p.begin + 1; ok && k < p.end; ++k)
        ok = o[k] == last || (static_cast<unsigned char>(s[o[k]]) & 0xC0) != 0x80;
      // The per-value pass runs only to name the first value that is not valid.
      if (!ok) {
        for (std::int64_t k = p.begin; k < p.end; ++k)
          if (!is_valid_utf8(std::string_view(s + o[k], static_cast<std::size_t>(o[k + 1] - o[k]))))
            return unexpected("value " + std::to_string(k - p.begin) + " is not valid UTF-8");
      }
    } else {
      // Values marked null are skipped, so their bytes may hold anything.
      for (std::int64_t k = p.begin; k < p.end; ++k)
        if (bit_is_set(valid, k) &&
            !is_valid_utf8(std::string_view(s + o[k], static_cast<std::size_t>(o[k + 1] - o[k]))))
          return unexpected("value " + std::to_string(k - p.begin) + " is not valid UTF-8");
    }
  }
  p.buffers.push_back(std::move(*offsets));
  p.buffers.push_back(std::move(*data));
  return Ok{};
}

Result<void> Builder::view(const DataType& t, const ArrowArray& a, Parts& p) {
  // Besides the data buffers there are three: validity, views and sizes.
  const std::int64_t data_buffers = a.n_buffers - 3;
  const auto view_bytes = bytes_of(p.end, 16);
  if (!view_bytes) return unexpected(std::move(view_bytes).error());
  auto views = buffer(a, 1, *view_bytes, 8);
  if (!views) return unexpected(std::move(views).error());
  // The last buffer holds one int64 size for each data buffer.
  auto sizes = buffer(a, a.n_buffers - 1, data_buffers * 8, 8);
  if (!sizes) return unexpected(std::move(sizes).error());
  p.buffers.push_back(std::move(*views));
  const std::int64_t* size = sizes->data_as<std::int64_t>();
  for (std::int64_t k = 0; k < data_buffers; ++k) {
    if (size[k] < 0) return unexpected("data buffer " + std::to_string(k) + " has a negative size");
    auto data = buffer(a, 2 + k, size[k], 1);
    if (!data) return unexpected(std::move(data).error());
    p.buffers.push_back(std::move(*data));
  }
  // Buffers keep the C order: validity, views, each data buffer, then sizes.
  p.buffers.push_back(std::move(*sizes));
  const std::uint8_t* valid = p.buffers[0].data();
  const std::uint8_t* v = p.buffers[1].data();
  for (std::int64_t k = p.begin; k < p.end; ++k) {
    if (valid != nullptr && !bit_is_set(valid, k)) continue;
    std::int32_t length, index, offset;
    // Each view is 16 bytes long and starts with an int32 length. Values of up to 12 bytes sit
    // inline from byte 4. Longer ones give a buffer index at byte 8 and an offset at byte 12.
    std::memcpy(&length, v + k * 16, 4);
    std::string_view value;
    if (length < 0) return unexpected("value " + std::to_string(k - p.begin) + " has a negative length");
    if (length <= 12) {
      value = std::string_view(reinterpret_cast<const char*>(v + k * 16 + 4), static_cast<std::size_t>(length));
    } else {
      std::memcpy(&index, v + k * 16 + 8, 4);
      std::memcpy(&offset, v + k * 16 + 12, 4);
      // The sum is done in int64, so a large offset and length cannot wrap. A view of length 20 at
      // offset 100 of buffer 1 needs size[1] of at least 120.
      if (index < 0 || index >= data_buffers || offset < 0 ||
          static_cast<std::int64_t>(offset) + length > size[index])
        return unexpected("value " + std::to_string(k - p.begin) + " lies outside its data buffers");
      value = std::string_view(p.buffers[2 + index].data_as<char>() + offset, static_cast<std::size_t>(length));
    }
    if (t.id == TypeId::Utf8View && !is_valid_utf8(value))
      return unexpected("value " + std::to_string(k - p.begin) + " is not valid UTF-8");
  }
  return Ok{};
}

template <class O>
Result<void> Builder::list(const DataType& t, const ArrowArray& a, Parts& p) {
  const bool empty = p.end == p.begin;
  Result<Buffer> offsets = offsets_buffer<O>(a, p);
  if (!offsets) return unexpected(std::move(offsets).error());
  // The items are built before the offsets are checked against their length.
  auto items = child(*t.children[0], a, 0);
  if (!items) return unexpected(std::move(items).error());
  if (!empty) {
    auto last = checked_offsets(offsets->data_as<O>(), p.begin, p.end);
    if (!last) return unexpected(std::move(last).error());
    // A Map goes through here too, with its entries struct as the items.
    if (*last > (*items)->length())
      return unexpected("offsets reach item " + std::to_string(*last) + " of " +
                        std::to_string((*items)->length()));
  }
  p.buffers.push_back(std::move(*offsets));
  p.children.push_back(std::move(*items));
  return Ok{};
}

template <class O>
Result<void> Builder::list_view(const DataType& t, const ArrowArray& a, Parts& p) {
  // A list view has one offset and one size per value, with no extra entry, so each buffer holds
  // end values.
  const auto bytes_or = bytes_of(p.end, sizeof(O));
  if (!bytes_or) return unexpected(std::move(bytes_or).error());
  const std::int64_t bytes = *bytes_or;
  auto offsets = buffer(a, 1, bytes, sizeof(O));
  if (!offsets) return unexpected(std::move(offsets).error());
  auto sizes = buffer(a, 2, bytes, sizeof(O));
  if (!sizes) return unexpected(std::move(sizes).error());
  auto items = child(*t.children[0], a, 0);
  if (!items) return unexpected(std::move(items).error());
  const O* o = offsets->data_as<O>();
  const O* n = sizes->data_as<O>();
  const std::int64_t count = (*items)->length();
  for (std::int64_t k = p.begin; k < p.end; ++k) {
    // Null values are skipped, so their offset and size may hold anything.
    if (p.buffers[0] && !bit_is_set(p.buffers[0].data(), k)) continue;
    // Written as o > count - n so the bound cannot overflow. With 10 items, offset 7 and size 4 is
    // rejected since 7 > 10 - 4.
    if (o[k] < 0 || n[k] < 0 || static_cast<std::int64_t>(o[k]) > count - static_cast<std::int64_t>(n[k]))
      return unexpected("value " + std::to_string(k - p.begin) + " lies outside its items");
  }
  p.buffers.push_back(std::move(*offsets));
  p.buffers.push_back(std::move(*sizes));
  p.children.push_back(std::move(*items));
  return Ok{};
}

Result<void> Builder::fixed_list(const DataType& t, const ArrowArray& a, Parts& p) {
  auto items = child(*t.children[0], a, 0);
  if (!items) return unexpected(std::move(items).error());
  // end values of size items each: size 3 and end 4 need 12 items. An overflowing product fails
  // the same way.
  const auto needed = product(p.end, t.size);
  if (!needed || *needed > (*items)->length())
    return unexpected("fewer than " + std::to_string(t.size) + " items for each of its values");
  p.children.push_back(std::move(*items));
  return Ok{};
}

// Struct fields and sparse union members: children holding a value for
// every value of the parent.
Result<void> Builder::structure(const DataType& t, const ArrowArray& a, Parts& p) {
  for (std::size_t k = 0; k < t.children.size(); ++k) {
    const Field& f = *t.children[k];
    auto c = child(f, a, static_cast<std::int64_t>(k));
    if (!c) return unexpected(std::move(c).error());
    // A child is indexed at its parent's positions, so it must reach end, not just length.
    if ((*c)->length() < p.end)
      return unexpected(within("child", static_cast<std::int64_t>(k), f.name, "shorter than its parent"));
    p.children.push_back(std::move(*c));
  }
  return Ok{};
}

// The child of each type code; -1 for a code the union does not have.
std::array<std::int8_t, 256> child_of_code(const DataType& t) {
  std::array<std::int8_t, 256> out;
  out.fill(-1);
  for (std::size_t k = 0; k < t.type_codes.size(); ++k)
    out[static_cast<std::uint8_t>(t.type_codes[k])] = static_cast<std::int8_t>(k);
  return out;
}

Result<void> Builder::sparse_union(const DataType& t, const ArrowArray& a, Parts& p) {
  // Buffer 0 holds one int8 type code for each position up to end.
  auto codes = buffer(a, 0, p.end, 1);
  if (!codes) return unexpected(std::move(codes).error());
  // A sparse union's children are checked like struct fields, each at least end long.
  if (auto ok = structure(t, a, p); !ok) return ok;
  const auto which = child_of_code(t);
  const auto* code = codes->data_as<std::int8_t>();
  for (std::int64_t k = p.begin; k < p.end; ++k)
    if (which[static_cast<std::uint8_t>(code[k])] < 0)
      return unexpected("value " + std::to_string(k - p.begin) + " has a type code the union does not have");
  p.buffers.push_back(std::move(*codes));
  return Ok{};
}

Result<void> Builder::dense_union(const DataType& t, const ArrowArray& a, Parts& p) {
  auto codes = buffer(a, 0, p.end, 1);
  if (!codes) return unexpected(std::move(codes).error());
  // Each position has one int32 offset into the child its code picks.
  const auto offset_bytes = bytes_of(p.end, 4);
  if (!offset_bytes) return unexpected(std::move(offset_bytes).error());
  auto offsets = buffer(a, 1, *offset_bytes, 4);
  if (!offsets) return unexpected(std::move(offsets).error());
  for (std::size_t k = 0; k < t.children.size(); ++k) {
    auto c = child(*t.children[k], a, static_cast<std::int64_t>(k));
    if (!c) return unexpected(std::move(c).error());
    p.children.push_back(std::move(*c));
  }
  const auto which = child_of_code(t);
  const auto* code = codes->data_as<std::int8_t>();
  const auto* at = offsets->data_as<std::int32_t>();
  for (std::int64_t k = p.begin; k < p.end; ++k) {
    const int c = which[static_cast<std::uint8_t>(code[k])];
    if (c < 0) return unexpected("value " + std::to_string(k - p.begin) + " has a type code the union does not have");
    // A dense union's children may have any length, but each value's offset must fall inside the
    // child it picks.
    if (at[k] < 0 || at[k] >= p.children[static_cast<std::size_t>(c)]->length())
      return unexpected("value " + std::to_string(k - p.begin) + " lies outside its child");
  }
  p.buffers.push_back(std::move(*codes));
  p.buffers.push_back(std::move(*offsets));
  return Ok{};
}

// Run ends must rise strictly from above 0, and the last must reach logical_end. Ends [2, 5, 9]
// with logical end 8 pass, [2, 2] fails, and [2, 5] with 8 fails.
template <class I>
Result<void> ascending_run_ends(const Array& ends, std::int64_t logical_end) {
  std::int64_t before = 0;
  for (std::int64_t r = 0; r < ends.length(); ++r) {
    const std::int64_t e = ends.value_at<I>(r);
    if (e <= before) return unexpected("run end " + std::to_string(r) + " is not above the one before it");
    before = e;
  }
  if (before < logical_end) return unexpected(Problem("runs that end before its last value"));
  return Ok{};
}

Result<void> Builder::run_ends(const DataType& t, const ArrowArray& a, Parts& p) {
  auto ends = child(*t.children[0], a, 0);
  if (!ends) return unexpected(std::move(ends).error());
  auto values = child(*t.children[1], a, 1);
  if (!values) return unexpected(std::move(values).error());
  const Array& e = **ends;
  // Every run end must be a value, so a run-ends child with any null is rejected.
  if (e.null_count() != 0) return unexpected(Problem("null run ends"));
  // An empty array reads no value, so its run ends are not checked.
  if (p.end > p.begin) {
    Result<void> ok = Ok{};
    switch (e.type().id) {
      case TypeId::Int16: ok = ascending_run_ends<std::int16_t>(e, p.end); break;
      case TypeId::Int32: ok = ascending_run_ends<std::int32_t>(e, p.end); break;
      default: ok = ascending_run_ends<std::int64_t>(e, p.end); break;
    }
    if (!ok) return ok;
  }
  // Each run needs a value at its own index.
  if ((*values)->length() < e.length()) return unexpected(Problem("fewer values than runs"));
  p.children.push_back(std::move(*ends));
  p.children.push_back(std::move(*values));
  return Ok{};
}

template <class I>
Result<void> indices_inside(const Array& indices, std::int64_t count) {
  for (std::int64_t k = 0; k < indices.length(); ++k) {
    if (!indices.is_valid(k)) continue;
    const I i = indices.value_at<I>(k);
    // Negative indices are rejected on their own. The unsigned comparison then covers uint64
    // indices above INT64_MAX. With 3 values, index 3 is rejected.
    if (i < 0 || static_cast<std::uint64_t>(i) >= static_cast<std::uint64_t>(count))
      return unexpected("index " + std::to_string(k) + " lies outside the dictionary of " + std::to_string(count) +
                        " values");
  }
  return Ok{};
}

Result<void> Builder::dictionary(const DataType& t, const ArrowArray& a, Parts& p) {
  const DataType& index_type = t.children[0]->type;
  // Validity is already at p.buffers[0]. This reads the index values into p.buffers[1] with the
  // index type's width and alignment.
  if (auto ok = fixed(index_type, a, p); !ok) return ok;
  // The values are built by the same Builder, so their buffers keep the same Source alive.
  auto values = build(t.children[1]->type, *a.dictionary);
  if (!values) return unexpected("dictionary values: " + values.error());
  // The indices alone, as an array of their own, to read them.
  const Array indices(index_type, a.length, p.nulls, p.buffers, a.offset);
  const std::int64_t count = (*values)->length();
  Result<void> ok = Ok{};
  switch (index_type.id) {
    case TypeId::Int8: ok = indices_inside<std::int8_t>(indices, count); break;
    case TypeId::UInt8: ok = indices_inside<std::uint8_t>(indices, count); break;
    case TypeId::Int16: ok = indices_inside<std::int16_t>(indices, count); break;
    case TypeId::UInt16: ok = indices_inside<std::uint16_t>(indices, count); break;
    case TypeId::Int32: ok = indices_inside<std::int32_t>(indices, count); break;
    case TypeId::UInt32: ok = indices_inside<std::uint32_t>(indices, count); break;
    case TypeId::Int64: ok = indices_inside<std::int64_t>(indices, count); break;
    // Only UInt64 reaches this, since type_of admits only integer index types.
    default: ok = indices_inside<std::uint64_t>(indices, count); break;
  }
  if (!ok) return ok;
  p.dictionary = std::move(*values);
  return Ok{};
}

// Rows [from, from + length) of a column, its null count recounted.
std::shared_ptr<const Array> slice(const std::shared_ptr<const Array>& column, std::int64_t from, std::int64_t length) {
  const Array& c = *column;
  const std::int64_t begin = c.offset() + from;
  std::int64_t nulls = 0;
  // A Null column is all null. Unions and arrays with no buffers, such as run-end encoded ones,
  // keep a count of 0 since their buffer 0 is not a bitmap.
  if (c.type().id == TypeId::Null) {
    nulls = length;
  } else if (!c.buffers().empty() && c.buffers()[0] && c.type().id != TypeId::SparseUnion &&
             c.type().id != TypeId::DenseUnion) {
    nulls = length - count_ones(c.buffers()[0].data(), begin, begin + length);
  }
  return std::make_shared<const Array>(c.type(), length, nulls, c.buffers(), begin, c.children(), c.dictionary());
}

ImportError malformed(Problem problem) { return ImportError{ImportError::Kind::Malformed, std::move(problem)}; }

// The producer's text as it is where it is UTF-8; every byte that is not
// part of a well-formed character is shown as \xNN, so that a message never
// carries bytes that are not text.
std::string escaped_text(std::string_view s) {
  // A lead byte sets the sequence length, and E0, ED, F0 and F4 narrow the second byte's range as
  // UTF-8 requires. "a", 0xC3, "(" gives "a\xc3(", because "(" is not a continuation byte and is
  // kept as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b < 0x80) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    bool whole = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; whole && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      whole = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    }
    if (whole) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
    ++i;
  }
  return out;
}

std::string producer_error(int code, const char* text) {
  // With no message from the producer, the code and its strerror text are shown.
  if (text != nullptr && *text != '\0') return escaped_text(text);
  return "error code " + std::to_string(code) + " (" + std::strerror(code) + ")";
}

}  // namespace

Expected<Field, ImportError> import_field(const ArrowSchema& schema) {
  // A lone field starts at depth 0.
  auto field = field_of(schema, 0);
  if (!field) return unexpected(ImportError{ImportError::Kind::Schema, std::move(field).error()});
  return std::move(*field);
}

Expected<Schema, ImportError> import_schema(const ArrowSchema& schema) {
  const auto refused = [](Problem p) { return unexpected(ImportError{ImportError::Kind::Schema, std::move(p)}); };
  // A schema that is not a struct is still read, so the error can name its type. If even that
  // fails, the reading error is returned.
  if (schema.format == nullptr || std::string_view(schema.format) != "+s") {
    auto whole = import_field(schema);
    if (!whole) return unexpected(std::move(whole).error());
    return refused("a table's schema must be a struct of its columns, not " + whole->type.to_string());
  }
  if (schema.n_children < 0 || (schema.n_children > 0 && schema.children == nullptr))
    return refused("the schema's columns are missing");
  Schema out;
  out.fields.reserve(static_cast<std::size_t>(schema.n_children));
  for (std::int64_t i = 0; i < schema.n_children; ++i) {
    const ArrowSchema* c = schema.children[i];
    if (c == nullptr) return refused("column " + std::to_string(i) + " is missing");
    // Columns start at depth 1, below the schema's struct.
    auto field = field_of(*c, 1);
    if (!field) {
      // The name is only for the message. A name that is not UTF-8 is shown as "?".
      const auto name = text_of(c->name, "");
      return refused(within("column", i, name ? *name : "?", field.error()));
    }
    out.fields.push_back(std::move(*field));
  }
  return out;
}

Expected<std::shared_ptr<const Array>, ImportError> import_array(const DataType& type, ArrowArray* array) {
  // The array is taken over before any check, so every return, failures included, leads to its
  // release once nothing refers to it.
  auto source = std::make_shared<Source>(array);
  if (source->array.release == nullptr) return unexpected(malformed("the array was already released"));
  // Each Buffer kept in the result holds the Source. The Builder itself is a temporary.
  auto built = Builder(source).build(type, source->array);
  if (!built) return unexpected(malformed(std::move(built).error()));
  return std::move(*built);
}

Expected<RecordBatch, ImportError> import_batch(std::shared_ptr<const Schema> schema, ArrowArray* batch) {
  auto source = std::make_shared<Source>(batch);
  const ArrowArray& a = source->array;
  if (a.release == nullptr) return unexpected(malformed("the batch was already released"));
  const auto& fields = schema->fields;
  if (a.n_children != static_cast<std::int64_t>(fields.size()))
    return unexpected(ImportError{ImportError::Kind::BatchShape,
                                  "a batch of " + std::to_string(a.n_children) + " columns for a schema of " +
                                      std::to_string(fields.size())});
  std::int64_t end = 0;
  if (a.length < 0 || a.offset < 0 || __builtin_add_overflow(a.offset, a.length, &end))
    return unexpected(malformed("the batch has a negative length or offset"));
  // A batch may state 0 or -1 nulls. Its own bitmap is not read otherwise.
  if (a.null_count > 0) return unexpected(malformed("the batch marks rows as null"));
  if (a.n_children > 0 && a.children == nullptr) return unexpected(malformed("the batch's columns are missing"));

  Builder builder(source);
  std::vector<std::shared_ptr<const Array>> columns;
  columns.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto column_problem = [&](const Problem& p) {
      return unexpected(malformed(within("column", static_cast<std::int64_t>(i), fields[i].name, p)));
    };
    const ArrowArray* c = a.children[i];
    if (c == nullptr) return column_problem("missing");
    auto column = builder.build(fields[i].type, *c);
    if (!column) return column_problem(column.error());
    // A column must reach the batch's end, which is offset plus length, not just its length.
    if ((*column)->length() < end)
      return column_problem("holds " + std::to_string((*column)->length()) + " values where the batch has " +
                            std::to_string(end) + " rows");
    // A batch's rows are its columns' values from its own offset on.
    if (a.offset != 0 || (*column)->length() != a.length) *column = slice(*column, a.offset, a.length);
    columns.push_back(std::move(*column));
  }
  auto made = RecordBatch::make(std::move(schema), std::move(columns), a.length);
  // A failure of RecordBatch::make is reported as a malformed batch, with its message.
  if (!made) return unexpected(malformed(made.error().message()));
  return std::move(*made);
}

Expected<std::shared_ptr<const Table>, ImportError> import_stream(ArrowArrayStream* in) {
  struct Owned {
    ArrowArrayStream s;
    // The stream is copied in and the producer's release cleared, so this copy releases it once on
    // every return.
    ~Owned() {
      if (s.release != nullptr) s.release(&s);
    }
  } stream{*in};
  in->release = nullptr;
  ArrowArrayStream* s = &stream.s;
  // Checked on the copy, since the producer's struct has just been marked moved.
  if (s->release == nullptr)
    return unexpected(ImportError{ImportError::Kind::Schema, "the stream was already released"});

  struct OwnedSchema {
    ArrowSchema s{};
    ~OwnedSchema() {
      if (s.release != nullptr) s.release(&s);
    }
  } c_schema;
  if (const int rc = s->get_schema(s, &c_schema.s); rc != 0)
    return unexpected(ImportError{ImportError::Kind::Schema, "the stream gave no schema: " +
                                                                 producer_error(rc, s->get_last_error(s))});
  if (c_schema.s.release == nullptr)
    return unexpected(ImportError{ImportError::Kind::Schema, "the stream gave a released schema"});
  auto fields = import_schema(c_schema.s);
  if (!fields) return unexpected(std::move(fields).error());
  auto schema = std::make_shared<const Schema>(std::move(*fields));

  std::vector<RecordBatch> batches;
  for (;;) {
    // A zeroed struct on each round, so an end marker that only clears release is read as the end.
    ArrowArray batch{};
    if (const int rc = s->get_next(s, &batch); rc != 0) {
      // A failed call leaves `batch` unspecified: never released, never read.
      return unexpected(ImportError{ImportError::Kind::Stream, "the stream failed at batch " +
                                                                   std::to_string(batches.size()) + ": " +
                                                                   producer_error(rc, s->get_last_error(s))});
    }
    if (batch.release == nullptr) break;
    // import_batch takes the batch over and clears its release, so a batch that is refused is
    // released too.
    auto imported = import_batch(schema, &batch);
    if (!imported) {
      ImportError e = std::move(imported).error();
      // The batch number is added after the column details, counting from 0.
      e.message += " (batch " + std::to_string(batches.size()) + ")";
      return unexpected(std::move(e));
    }
    batches.push_back(std::move(*imported));
  }
  auto table = Table::make(schema, std::move(batches));
  // Failures of Table::make are reported as malformed, with their message.
  if (!table) return unexpected(malformed(table.error().message()));
  return std::make_shared<const Table>(std::move(*table));
}

}  // namespace borelith::arrow
