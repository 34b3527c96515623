#include <borelith/platform/digest.h>
#include <borelith/parse/text.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/content_hash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace borelith {
namespace {

// Lengths and counts are 32-bit little-endian. A text of 4 GiB or more (only
// the JSON text of a huge cell of control characters could be one) is written
// with its length's low 32 bits, as a 32-bit cast would give.
void put_u32_at(char* out, std::size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>((v >> 8) & 0xFF);
  out[2] = static_cast<char>((v >> 16) & 0xFF);
  out[3] = static_cast<char>((v >> 24) & 0xFF);
}

void put_u32(std::string& message, std::size_t n) {
  char bytes[4];
  put_u32_at(bytes, n);
  message.append(bytes, 4);
}

void put_text(std::string& message, std::string_view text) {
  put_u32(message, text.size());
  message.append(text);
}

}  // namespace

// The message: the length of the group code and a tag, the code, the tag,
// the number of non-null values, then per non-null value, by heading (byte
// order, stable), the heading, its trimmed unit and the JSON text of the
// typed value, each after its length.
RowContentHasher::RowContentHasher(std::string_view group, std::span<const ContentEntry> columns) {
  columns_.reserve(columns.size());
  for (const ContentEntry& c : columns) {
    Column column{{}, static_cast<std::uint8_t>(type_category(c.type).value_or(TypeCategory::String))};
    put_text(column.head, c.heading);
    put_text(column.head, trim_white_space(c.unit));
    columns_.push_back(std::move(column));
  }
  order_.resize(columns_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // string_view compares as unsigned bytes (char_traits<char>::compare).
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t a, std::size_t b) { return columns[a].heading < columns[b].heading; });
  const std::string_view suffix("\x1F" "CONTENT2", 9);
  put_u32(message_, group.size() + suffix.size());
  message_.append(group);
  message_.append(suffix);
  prefix_ = message_.size();
}

ContentHash RowContentHasher::hash(std::span<const std::string_view> cells) {
  message_.resize(prefix_ + 4);  // the count comes once known
  std::size_t count = 0;
  for (const std::size_t i : order_) {
    const AgsValue value = parse_ags_value(cells[i], static_cast<TypeCategory>(columns_[i].category));
    if (std::holds_alternative<std::monostate>(value)) continue;
    ++count;
    message_.append(columns_[i].head);
    const std::size_t length_at = message_.size();
    message_.append(4, '\0');  // the value's length comes once it is written
    append_value_json_text(message_, value);
    put_u32_at(message_.data() + length_at, message_.size() - length_at - 4);
  }
  put_u32_at(message_.data() + prefix_, count);
  const Sha256Digest digest = sha256(message_);
  ContentHash out;
  std::copy_n(digest.begin(), out.size(), out.begin());
  out[6] = static_cast<std::uint8_t>((out[6] & 0x0F) | 0x80);
  out[8] = static_cast<std::uint8_t>((out[8] & 0x3F) | 0x80);
  return out;
}

ContentHash row_content_hash(std::string_view group, std::span<const ContentEntry> entries) {
  std::vector<std::string_view> cells;
  cells.reserve(entries.size());
  for (const ContentEntry& e : entries) cells.push_back(e.cell);
  return RowContentHasher(group, entries).hash(cells);
}

void write_uuid_text(const ContentHash& hash, char* out) {
#if defined(__SSE2__)
  // The 32 digits at once: each byte's two halves side by side, each half
  // turned into '0'..'9' or 'a'..'f'; then laid out in groups with dashes.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash.data()));
  const __m128i low_half = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_half);
  const __m128i low = _mm_and_si128(bytes, low_half);
  const auto digits = [](__m128i halves) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(halves, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(halves, _mm_set1_epi8('0')), letters);
  };
  char text[32];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), digits(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), digits(_mm_unpackhi_epi8(high, low)));
  std::memcpy(out, text, 8);
  std::memcpy(out + 9, text + 8, 4);
  std::memcpy(out + 14, text + 12, 4);
  std::memcpy(out + 19, text + 16, 4);
  std::memcpy(out + 24, text + 20, 12);
#else
  // Two digits a byte from one table; the dashes at their fixed places.
  static constexpr auto kPairs = [] {
    constexpr char kHex[] = "0123456789abcdef";
    std::array<char, 512> pairs{};
    for (std::size_t b = 0; b < 256; ++b) {
      pairs[2 * b] = kHex[b >> 4];
      pairs[2 * b + 1] = kHex[b & 0xF];
    }
    return pairs;
  }();
  static constexpr std::uint8_t kPlace[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < hash.size(); ++i) std::memcpy(out + kPlace[i], &kPairs[2 * std::size_t{hash[i]}], 2);
#endif
  out[8] = out[13] = out[18] = out[23] = '-';
}

std::string uuid_text(const ContentHash& hash) {
  std::string out(kUuidTextLength, '\0');
  write_uuid_text(hash, out.data());
  return out;
}

}  // namespace borelith
