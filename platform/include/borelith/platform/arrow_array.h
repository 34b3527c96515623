// Arrow arrays of the engine's own making: data types, immutable buffers,
// arrays and the builders that fill them.
//
// Buffers are immutable once built and shared by reference count, so an
// array may be handed to several tables and exported through the C data
// interface while the engine keeps using it. Buffers the engine allocates
// are 64-byte aligned and zero-padded to a multiple of 64 bytes.
#pragma once

#include <borelith/platform/arrow_error.h>
#include <borelith/platform/expected.h>
#include <borelith/platform/short_copy.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borelith::arrow {

// Every Arrow data type the engine reads; the engine itself builds only
// Boolean, Int64, Float64, Utf8, Timestamp and Time64.
enum class TypeId : std::uint8_t {
  Null,
  Boolean,
  Int8, Int16, Int32, Int64,
  UInt8, UInt16, UInt32, UInt64,
  Float16, Float32, Float64,
  Utf8, LargeUtf8, Utf8View,
  Binary, LargeBinary, BinaryView, FixedSizeBinary,
  Decimal32, Decimal64, Decimal128, Decimal256,
  Date32, Date64,
  Time32, Time64,
  Timestamp,
  Duration,
  IntervalMonths, IntervalDayTime, IntervalMonthDayNano,
  List, LargeList, ListView, LargeListView, FixedSizeList,
  Struct, Map,
  SparseUnion, DenseUnion,
  RunEndEncoded,
  Dictionary,
};
enum class TimeUnit : std::uint8_t { Second, Milli, Micro, Nano };

struct Field;

struct DataType {
  TypeId id = TypeId::Utf8;
  TimeUnit unit = TimeUnit::Micro;  // Time32, Time64, Timestamp, Duration
  std::string timezone{};           // Timestamp only; empty: no time zone
  // FixedSizeBinary: bytes per value; FixedSizeList: items per value;
  // decimals: the precision.
  std::int32_t size = 0;
  std::int32_t scale = 0;            // decimals
  std::vector<std::int8_t> type_codes{};  // unions: the type code of each child
  bool ordered = false;              // Dictionary: its values are ordered
  // The nested types: the item of the lists; the fields of a Struct; the
  // entries of a Map (a Struct of key and value); the members of a union;
  // the run ends and values of RunEndEncoded; the indices (an integer type)
  // and values of a Dictionary.
  std::vector<std::shared_ptr<const Field>> children{};

  static DataType boolean() { return {TypeId::Boolean}; }
  static DataType int64() { return {TypeId::Int64}; }
  static DataType float64() { return {TypeId::Float64}; }
  static DataType utf8() { return {TypeId::Utf8}; }
  static DataType timestamp(TimeUnit unit, std::string timezone = {}) {
    return {TypeId::Timestamp, unit, std::move(timezone)};
  }
  // Time64 holds microseconds or nanoseconds only.
  static DataType time64(TimeUnit unit) { return {TypeId::Time64, unit}; }

  // The format string of the C data interface ("l", "g", "tsu:", ...); for
  // a Dictionary, the format of its indices.
  std::string format() const;
  // The name users see in messages ("int64", "timestamp[us]", ...).
  std::string to_string() const;
  // Equal ids, parameters and nested types (names and nullability included).
  bool operator==(const DataType& other) const;
};

struct Field {
  std::string name;
  DataType type;
  bool nullable = true;
};

// A read-only run of bytes kept alive by a shared owner. Data is null only for
// an absent validity bitmap.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const void* data, std::size_t size, std::shared_ptr<const void> owner)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size), owner_(std::move(owner)) {}

  const std::uint8_t* data() const { return data_; }
  template <class T>
  const T* data_as() const {
    return reinterpret_cast<const T*>(data_);
  }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::shared_ptr<const void> owner_;
};

inline bool bit_is_set(const std::uint8_t* bits, std::int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// One column of values. Buffers of the engine's own arrays: Boolean
// [validity, value bits]; Int64, Float64, Timestamp, Time64 [validity,
// values]; Utf8 [validity, int32 offsets (length + 1), bytes]. Imported
// arrays (arrow_import.h) have the buffers, children and dictionary of the
// C data interface for their type. The validity bitmap is absent when
// null_count is 0; null_count is always exact.
class Array {
 public:
  Array(DataType type, std::int64_t length, std::int64_t null_count, std::vector<Buffer> buffers,
        std::int64_t offset = 0, std::vector<std::shared_ptr<const Array>> children = {},
        std::shared_ptr<const Array> dictionary = nullptr)
      : type_(std::move(type)), length_(length), null_count_(null_count), offset_(offset),
        buffers_(std::move(buffers)), children_(std::move(children)), dictionary_(std::move(dictionary)) {}

  const DataType& type() const { return type_; }
  std::int64_t length() const { return length_; }
  std::int64_t null_count() const { return null_count_; }
  std::int64_t offset() const { return offset_; }
  const std::vector<Buffer>& buffers() const { return buffers_; }
  const std::vector<std::shared_ptr<const Array>>& children() const { return children_; }
  // The values of a Dictionary array; null for every other type.
  const std::shared_ptr<const Array>& dictionary() const { return dictionary_; }

  // Only for types with a validity bitmap (not Null, unions, RunEndEncoded):
  // whether slot i holds a value. Dictionary and run-end values may still be
  // null where this says valid (arrow_value_text.h has the full answer).
  bool is_valid(std::int64_t i) const {
    return buffers_.empty() || !buffers_[0] || bit_is_set(buffers_[0].data(), offset_ + i);
  }
  // Fixed-width values of type T (the type's own width).
  template <class T>
  T value_at(std::int64_t i) const {
    return buffers_[1].data_as<T>()[offset_ + i];
  }
  // Int64, Timestamp and Time64 values.
  std::int64_t int64_at(std::int64_t i) const { return value_at<std::int64_t>(i); }
  double float64_at(std::int64_t i) const { return value_at<double>(i); }
  bool bool_at(std::int64_t i) const { return bit_is_set(buffers_[1].data(), offset_ + i); }
  // Utf8 and Binary values (int32 offsets).
  std::string_view utf8_at(std::int64_t i) const {
    const std::int32_t* offsets = buffers_[1].data_as<std::int32_t>() + offset_ + i;
    return {buffers_[2].data_as<char>() + offsets[0], static_cast<std::size_t>(offsets[1] - offsets[0])};
  }
  // LargeUtf8 and LargeBinary values (int64 offsets).
  std::string_view large_utf8_at(std::int64_t i) const {
    const std::int64_t* offsets = buffers_[1].data_as<std::int64_t>() + offset_ + i;
    return {buffers_[2].data_as<char>() + offsets[0], static_cast<std::size_t>(offsets[1] - offsets[0])};
  }

 private:
  DataType type_;
  std::int64_t length_;
  std::int64_t null_count_;
  std::int64_t offset_;
  std::vector<Buffer> buffers_;
  std::vector<std::shared_ptr<const Array>> children_;
  std::shared_ptr<const Array> dictionary_;
};

namespace detail {

// A growable 64-byte-aligned byte buffer that becomes an immutable Buffer.
class BufferBuilder {
 public:
  BufferBuilder() = default;
  BufferBuilder(const BufferBuilder&) = delete;
  BufferBuilder& operator=(const BufferBuilder&) = delete;
  // Moving hands over the bytes; the source is left empty.
  BufferBuilder(BufferBuilder&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  BufferBuilder& operator=(BufferBuilder&&) = delete;
  ~BufferBuilder();

  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_; }
  // Capacity for at least n bytes in all.
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void append(const void* bytes, std::size_t n) {
    reserve(size_ + n);
    // Texts a cell long are copied inline; a library call each costs more.
    if (n <= 32) {
      copy_short(reinterpret_cast<char*>(data_ + size_), std::string_view(static_cast<const char*>(bytes), n));
    } else {
      std::memcpy(data_ + size_, bytes, n);
    }
    size_ += n;
  }
  // n more bytes that the caller writes itself, before anything else is
  // appended; returns where they start.
  std::uint8_t* extend(std::size_t n) {
    reserve(size_ + n);
    std::uint8_t* out = data_ + size_;
    size_ += n;
    return out;
  }
  // n more zero bytes.
  void append_zeros(std::size_t n) {
    reserve(size_ + n);
    std::memset(data_ + size_, 0, n);
    size_ += n;
  }
  template <class T>
  void push(T value) {
    if (size_ + sizeof(T) > capacity_) grow(size_ + sizeof(T));
    std::memcpy(data_ + size_, &value, sizeof(T));
    size_ += sizeof(T);
  }
  // The bytes so far as an immutable buffer (never null, even when empty);
  // the builder is empty afterwards.
  Buffer finish();

 private:
  void grow(std::size_t n);
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A bitmap appended one bit at a time, LSB first.
class BitmapBuilder {
 public:
  std::int64_t length() const { return length_; }
  void reserve(std::int64_t bits) { bytes_.reserve(static_cast<std::size_t>((bits + 7) / 8)); }
  void append(bool bit) {
    if ((length_ & 7) == 0) bytes_.push<std::uint8_t>(0);
    if (bit) bytes_.data()[length_ >> 3] |= static_cast<std::uint8_t>(1u << (length_ & 7));
    ++length_;
  }
  void append_ones(std::int64_t n);
  Buffer finish() {
    length_ = 0;
    return bytes_.finish();
  }

 private:
  BufferBuilder bytes_;
  std::int64_t length_ = 0;
};

// Validity bits kept only once the first null arrives.
class ValidityBuilder {
 public:
  void reserve(std::int64_t n) { capacity_hint_ = n; }
  void append_valid() {
    if (materialised_) bits_.append(true);
    ++length_;
  }
  void append_null() {
    if (!materialised_) materialise();
    bits_.append(false);
    ++length_;
    ++null_count_;
  }
  std::int64_t length() const { return length_; }
  std::int64_t null_count() const { return null_count_; }
  // The bitmap, or an absent buffer when nothing was null; resets the builder.
  Buffer finish();

 private:
  void materialise();
  BitmapBuilder bits_;
  std::int64_t length_ = 0;
  std::int64_t null_count_ = 0;
  std::int64_t capacity_hint_ = 0;
  bool materialised_ = false;
};

}  // namespace detail

// Builds an Int64, Float64, Timestamp or Time64 array (T is std::int64_t or
// double). A null slot holds zero.
template <class T>
class FixedWidthBuilder {
 public:
  explicit FixedWidthBuilder(DataType type) : type_(std::move(type)) {}
  void reserve(std::int64_t n) {
    validity_.reserve(n);
    values_.reserve(static_cast<std::size_t>(n) * sizeof(T));
  }
  void append(T value) {
    values_.push(value);
    validity_.append_valid();
  }
  void append_null() {
    values_.push(T{});
    validity_.append_null();
  }
  std::shared_ptr<const Array> finish() {
    const std::int64_t length = validity_.length();
    const std::int64_t nulls = validity_.null_count();
    Buffer validity = validity_.finish();
    return std::make_shared<const Array>(type_, length, nulls, std::vector<Buffer>{validity, values_.finish()});
  }

 private:
  DataType type_;
  detail::ValidityBuilder validity_;
  detail::BufferBuilder values_;
};

class BooleanBuilder {
 public:
  void reserve(std::int64_t n) {
    validity_.reserve(n);
    values_.reserve(n);
  }
  void append(bool value) {
    values_.append(value);
    validity_.append_valid();
  }
  void append_null() {
    values_.append(false);
    validity_.append_null();
  }
  std::shared_ptr<const Array> finish();

 private:
  detail::ValidityBuilder validity_;
  detail::BitmapBuilder values_;
};

// Builds a Utf8 array; the caller passes valid UTF-8.
class Utf8Builder {
 public:
  Utf8Builder() { offsets_.push<std::int32_t>(0); }
  // Room for n more values holding `bytes` bytes together.
  void reserve(std::int64_t n, std::size_t bytes) {
    validity_.reserve(n);
    offsets_.reserve(offsets_.size() + static_cast<std::size_t>(n) * sizeof(std::int32_t));
    data_.reserve(data_.size() + bytes);
  }
  // Refuses (TextTooLong, builder unchanged; the caller names the column) a
  // value that would take the column past 2^31 - 1 bytes.
  Expected<void, ArrowError> append(std::string_view value) {
    if (value.size() > kMaxBytes - data_.size()) return unexpected(ArrowError{ArrowError::Kind::TextTooLong});
    data_.append(value.data(), value.size());
    offsets_.push(static_cast<std::int32_t>(data_.size()));
    validity_.append_valid();
    return Ok{};
  }
  void append_null() {
    offsets_.push(static_cast<std::int32_t>(data_.size()));
    validity_.append_null();
  }
  std::shared_ptr<const Array> finish();

  static constexpr std::size_t kMaxBytes = 0x7FFFFFFF;

 private:
  detail::ValidityBuilder validity_;
  detail::BufferBuilder offsets_;
  detail::BufferBuilder data_;
};

}  // namespace borelith::arrow
