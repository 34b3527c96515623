#include <borelith/platform/digest.h>
#include <borelith/parse/text.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/content_hash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace borelith {
namespace {

struct Item {
  std::string_view heading;
  std::string_view unit;  // trimmed
  std::string value;      // JSON text of the typed value
};

// Lengths and counts are 32-bit little-endian. A text of 4 GiB or more (only
// the JSON text of a huge cell of control characters could be one) is written
// with its length's low 32 bits, as a 32-bit cast would give.
void put_u32(Sha256& h, std::size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  h.update(std::string_view(bytes, 4));
}

void put_text(Sha256& h, std::string_view text) {
  put_u32(h, text.size());
  h.update(text);
}

}  // namespace

ContentHash row_content_hash(std::string_view group, std::span<const ContentEntry> entries) {
  std::vector<Item> items;
  items.reserve(entries.size());
  for (const ContentEntry& e : entries) {
    const AgsValue value = parse_ags_value(e.cell, e.type);
    if (std::holds_alternative<std::monostate>(value)) continue;
    items.push_back({e.heading, trim_white_space(e.unit), value_json_text(value)});
  }
  // string_view compares as unsigned bytes (char_traits<char>::compare).
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.heading < b.heading; });

  Sha256 h;
  const std::string_view suffix("\x1F" "CONTENT2", 9);
  put_u32(h, group.size() + suffix.size());
  h.update(group);
  h.update(suffix);
  put_u32(h, items.size());
  for (const Item& item : items) {
    put_text(h, item.heading);
    put_text(h, item.unit);
    put_text(h, item.value);
  }
  const Sha256Digest digest = h.finish();
  ContentHash out;
  std::copy_n(digest.begin(), out.size(), out.begin());
  out[6] = static_cast<std::uint8_t>((out[6] & 0x0F) | 0x80);
  out[8] = static_cast<std::uint8_t>((out[8] & 0x3F) | 0x80);
  return out;
}

void write_uuid_text(const ContentHash& hash, char* out) {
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
  out[8] = out[13] = out[18] = out[23] = '-';
}

std::string uuid_text(const ContentHash& hash) {
  std::string out(kUuidTextLength, '\0');
  write_uuid_text(hash, out.data());
  return out;
}

}  // namespace borelith
