/*
 * Accumulates bytes and bits into 64-byte-aligned heap blocks and hands each block over as a
 * Buffer that frees it when its last holder goes. BufferBuilder grows by doubling and zeroes the
 * padding up to the next multiple of 64 when it finishes. BitmapBuilder appends bits, and
 * ValidityBuilder keeps no bitmap until materialise writes all earlier values as valid.
 * BooleanBuilder and Utf8Builder read the length and null count before finishing the validity
 * builder, because finishing it resets both to zero.
 */
#include <borelith/platform/arrow_array.h>

#include <borelith/platform/huge_pages.h>

#include <algorithm>
#include <new>

namespace borelith::arrow {
namespace detail {
namespace {

constexpr std::size_t kAlign = 64;

// Where empty buffers point: consumers may assume every buffer but the
// validity bitmap is a real address.
alignas(kAlign) const std::uint8_t kEmptyArea[kAlign] = {};

// Rounds up to a multiple of 64, so 65 gives (65 + 63) / 64 * 64 = 128 and 0 stays 0.
std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

void free_aligned(const void* p) { ::operator delete(const_cast<void*>(p), std::align_val_t{kAlign}); }

}  // namespace

BufferBuilder::~BufferBuilder() {
  if (data_ != nullptr) free_aligned(data_);
}

void BufferBuilder::grow(std::size_t n) {
  // The new capacity is at least n, at least double the old one and at least 64. With capacity_ 64
  // and n 70 that is max(70, 128, 64) = 128.
  const std::size_t capacity = round_up(std::max({n, capacity_ * 2, kAlign}));
  auto* fresh = static_cast<std::uint8_t*>(::operator new(capacity, std::align_val_t{kAlign}));
  // A large buffer is a column reserved for what it will hold, filled
  // through: huge pages make its first touch cheaper.
  prefer_huge_pages(fresh, capacity);
  // Only the bytes written so far are copied. A builder that has never grown has size_ 0, so the
  // null data_ is never read.
  if (size_ != 0) std::memcpy(fresh, data_, size_);
  if (data_ != nullptr) free_aligned(data_);
  data_ = fresh;
  capacity_ = capacity;
}

Buffer BufferBuilder::finish() {
  // A builder that never allocated hands out the shared zeroed area with no owner instead of a
  // null pointer.
  if (data_ == nullptr) return Buffer(kEmptyArea, 0, nullptr);
  // The capacity is a multiple of 64 and at least size_, so the zeroed tail from size_ to
  // round_up(size_) always lies inside the block.
  std::memset(data_ + size_, 0, round_up(size_) - size_);
  std::uint8_t* data = data_;
  const std::size_t size = size_;
  // The block now belongs to the returned Buffer. Clearing these fields keeps the destructor from
  // freeing it and leaves the builder empty for reuse.
  data_ = nullptr;
  size_ = capacity_ = 0;
  // On allocation failure shared_ptr frees `data` with the deleter.
  return Buffer(data, size, std::shared_ptr<const void>(data, free_aligned));
}

void BitmapBuilder::append_ones(std::int64_t n) {
  // Single bits are written until the length reaches a byte boundary, then whole 0xFF bytes, then
  // the rest. With length_ 5 and n 20 that is 3 single bits, 2 full bytes (16 bits) and 1 final
  // bit.
  while (n > 0 && (length_ & 7) != 0) {
    append(true);
    --n;
  }
  const std::int64_t whole = n / 8;
  if (whole > 0) {
    bytes_.reserve(bytes_.size() + static_cast<std::size_t>(whole));
    for (std::int64_t i = 0; i < whole; ++i) bytes_.push<std::uint8_t>(0xFF);
    length_ += whole * 8;
    n -= whole * 8;
  }
  while (n-- > 0) append(true);
}

void ValidityBuilder::materialise() {
  // The bitmap is reserved for the larger of the hint and the current length plus the value about
  // to be added. Every value appended before this point is then marked valid.
  bits_.reserve(std::max(capacity_hint_, length_ + 1));
  bits_.append_ones(length_);
  materialised_ = true;
}

Buffer ValidityBuilder::finish() {
  Buffer out;
  // An unmaterialised builder gives an empty Buffer, so an array with no nulls carries no bitmap.
  if (materialised_) out = bits_.finish();
  length_ = null_count_ = 0;
  materialised_ = false;
  return out;
}

}  // namespace detail

std::shared_ptr<const Array> BooleanBuilder::finish() {
  // Read before validity_.finish(), which zeroes both counts.
  const std::int64_t length = validity_.length();
  const std::int64_t nulls = validity_.null_count();
  Buffer validity = validity_.finish();
  return std::make_shared<const Array>(DataType::boolean(), length, nulls,
                                       std::vector<Buffer>{validity, values_.finish()});
}

std::shared_ptr<const Array> Utf8Builder::finish() {
  const std::int64_t length = validity_.length();
  const std::int64_t nulls = validity_.null_count();
  Buffer validity = validity_.finish();
  Buffer offsets = offsets_.finish();
  Buffer data = data_.finish();
  // An offsets buffer holds one more entry than there are values, so a fresh leading 0 is pushed
  // for the next array this builder makes.
  offsets_.push<std::int32_t>(0);
  return std::make_shared<const Array>(DataType::utf8(), length, nulls, std::vector<Buffer>{validity, offsets, data});
}

}  // namespace borelith::arrow
