/*
 * Finds the KEY columns of a group and turns each DATA row's key values into a UUID-shaped
 * fingerprint. key_heading_names and reading_table_columns choose KEY names from the registry or
 * the document's DICT group, and locate_all finds each name in the HEADING row; row_identity
 * applies this to a group and its parent. KeyDigests lays each row's message into one growing
 * buffer: a shared head, then per key its length-prefixed name and value. Calls go add or
 * add_unless_repeated, then digest, then uuid, and clear before the next batch.
 */
#include "row_identity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <borelith/parse/text.h>
#include <borelith/platform/short_copy.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/group_registry.h>
#include <borelith/types/row_key_index.h>  // heading_positions

namespace borelith::py {
namespace {

// Each name of a key with its last position in a HEADING row: by a scan of
// the row for the few keys of an ordinary group, through a table of the
// row's names once keys and headings are many.
KeyList locate_all(std::vector<std::string> names, std::span<const std::string> headings) {
  KeyList keys;
  keys.reserve(names.size());
  constexpr std::size_t kScanned = 1024;
  // Up to 1024 name-heading pairs the nested scan is cheap and builds no table; for example, 3
  // keys over 40 headings is 120 comparisons.
  if (names.size() * headings.size() <= kScanned) {
    for (std::string& name : names) {
      KeyColumn key{std::move(name), false, 0};
      // Scans from the last heading back and stops at the first match, so the recorded column is
      // the name's last occurrence; an unmatched name stays absent with column 0.
      for (std::size_t i = headings.size(); i-- > 0 && !key.present;) {
        if (headings[i] == key.name) key = KeyColumn{std::move(key.name), true, i};
      }
      keys.push_back(std::move(key));
    }
    return keys;
  }
  const HeadingPositions positions = heading_positions(headings);
  for (std::string& name : names) {
    const auto it = positions.find(name);
    // A name the position table lacks becomes an absent key, just as in the scan.
    keys.push_back(it == positions.end() ? KeyColumn{std::move(name), false, 0}
                                         : KeyColumn{std::move(name), true, it->second});
  }
  return keys;
}

// Upper-cases ASCII letters only, so "Key", "key+req" or "PKEY" all match a substring test for
// KEY.
bool status_contains_key(std::string_view status) {
  std::string upper(status);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find("KEY") != std::string::npos;
}

// Writes the low 32 bits byte by byte, least significant first, so the layout does not depend on
// host byte order; 258 gives 02 01 00 00.
char* put_u32(char* out, std::size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>((v >> 8) & 0xFF);
  out[2] = static_cast<char>((v >> 16) & 0xFF);
  out[3] = static_cast<char>((v >> 24) & 0xFF);
  return out + 4;
}

char* put_text(char* out, std::string_view text) {
  out = put_u32(out, text.size());
  // Empty text skips memcpy, whose pointer arguments must not be null even for zero bytes.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Parent texts that mean "no parent".
bool names_no_group(std::string_view code) { return code.empty() || code == "-"; }

}  // namespace

KeyList key_heading_names(std::span<const DictHeading> definitions, std::span<const std::string> headings) {
  std::vector<std::string> names;
  // Definition order is kept, so the message's key order follows the dictionary, not the HEADING
  // row.
  for (const DictHeading& d : definitions)
    if (status_has_key(d.status)) names.emplace_back(d.name);
  return locate_all(std::move(names), headings);
}

KeyList reading_table_columns(std::span<const std::string> headings, const FileDictOverlay& overlay,
                              std::string_view code) {
  // For a registry group the document's DICT rows for that code are not consulted at all.
  if (const GroupDescriptor* g = registry_group(code)) return key_heading_names(g->headings, headings);
  std::vector<std::string> names;
  for (const HeadingRow& row : overlay_group_headings(overlay, code))
    if (status_contains_key(row.status)) names.push_back(row.heading);
  return locate_all(std::move(names), headings);
}

void row_key_values(const KeyList& keys, std::size_t row, const ParsedGroup& group,
                    std::vector<std::string_view>& values) {
  // The caller may reuse values across rows; one slot per key, each overwritten below.
  values.resize(keys.size());
  const ParsedRow* parsed = row < group.rows.size() ? &group.rows[row] : nullptr;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const KeyColumn& key = keys[k];
    std::optional<std::string_view> cell;
    // A key not present, a row past the group's rows, or a column beyond a 32-bit index gives no
    // cell, so the value is the empty view.
    if (key.present && parsed != nullptr && key.column <= UINT32_MAX)
      cell = cell_text(group, *parsed, static_cast<std::uint32_t>(key.column));
    values[k] = cell ? trim_white_space(*cell) : std::string_view();
  }
}

KeyDigests::KeyDigests(std::string_view code, const KeyList& keys) {
  // head_ is the code's length, the code and the key count: 4 + size + 4 bytes, for example 12 for
  // a four-letter code.
  head_.resize(8 + code.size());
  put_u32(put_text(head_.data(), code), keys.size());
  for (const KeyColumn& key : keys) {
    // Each name is stored already prefixed by its length, so a row's message copies it in one
    // piece.
    std::string name(4 + key.name.size(), '\0');
    put_text(name.data(), key.name);
    names_.push_back(std::move(name));
    // Keys not present, or with columns too large for 32 bits, become kAbsent, and write() gives
    // them the empty value.
    columns_.push_back(key.present && key.column < kAbsent ? static_cast<std::uint32_t>(key.column) : kAbsent);
  }
}

char* KeyDigests::room(std::size_t size) {
  if (capacity_ - used_ < size) {
    // Grows to at least double, or to what is needed plus 4096 bytes; from capacity 0 with size 30
    // this gives 4126.
    const std::size_t capacity = std::max(2 * capacity_, used_ + size + 4096);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ != 0) std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  // The pointer stays valid only until the next growth, which is why message views are made only
  // in digest().
  return buffer_.get() + used_;
}

std::size_t KeyDigests::commit(std::size_t size) {
  used_ += size;
  // ends_ holds each message's end offset; the returned index is what uuid() takes later.
  ends_.push_back(used_);
  return ends_.size() - 1;
}

std::size_t KeyDigests::add(std::span<const std::string_view> values) {
  std::size_t size = head_.size();
  // values needs an entry per key; the total is summed first so room() is called once and out
  // stays valid.
  for (std::size_t i = 0; i < names_.size(); ++i) size += names_[i].size() + 4 + values[i].size();
  char* out = copy_short(room(size), head_);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    out = copy_short(out, names_[i]);
    out = copy_short(put_u32(out, values[i].size()), values[i]);
  }
  return commit(size);
}

std::size_t KeyDigests::write(const ParsedGroup& group, std::size_t row) {
  // The row's cell in each key's column, as cell_text finds it (none for
  // a row too short), trimmed.
  const ParsedRow* parsed = row < group.rows.size() ? &group.rows[row] : nullptr;
  const char* text = group.text ? group.text->data() : nullptr;
  std::size_t size = head_.size();
  for (std::size_t i = 0; i < names_.size(); ++i) size += names_[i].size() + 4;
  // The longest message: every value a whole cell of the row.
  std::size_t longest = size;
  if (parsed != nullptr) {
    for (const std::uint32_t column : columns_) {
      if (column == kAbsent || column >= parsed->count) continue;
      // Summed in 64 bits so that first plus column cannot wrap before the check against spans.
      const std::uint64_t index = std::uint64_t{parsed->first} + column;
      if (index < group.spans.size()) longest += group.spans[index].end - group.spans[index].start;
    }
  }
  char* const start = room(longest);
  char* out = copy_short(start, head_);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    std::string_view value;
    const std::uint32_t column = columns_[i];
    // The same tests as in the bound, so each value written was counted there; a missing cell
    // gives the empty value.
    if (parsed != nullptr && column != kAbsent && column < parsed->count) {
      const std::uint64_t index = std::uint64_t{parsed->first} + column;
      if (index < group.spans.size()) {
        const Span span = group.spans[index];
        value = trim_white_space(std::string_view(text + span.start, span.end - span.start));
      }
    }
    out = copy_short(out, names_[i]);
    out = copy_short(put_u32(out, value.size()), value);
  }
  // Returns the size without committing, so add_unless_repeated can compare before deciding.
  return static_cast<std::size_t>(out - start);
}

std::size_t KeyDigests::add(const ParsedGroup& group, std::size_t row) { return commit(write(group, row)); }

std::size_t KeyDigests::add_unless_repeated(const ParsedGroup& group, std::size_t row) {
  const std::size_t size = write(group, row);
  const std::string_view message(buffer_.get() + used_, size);
  // previous_ changes only on commit, so only a message equal to the last one committed here is
  // dropped; the uncommitted bytes are overwritten next time because used_ did not move.
  if (has_previous_ && message == previous_) return kRepeated;
  previous_.assign(message);
  has_previous_ = true;
  return commit(size);
}

void KeyDigests::digest() {
  // The views are made once the buffer has stopped moving.
  messages_.clear();
  std::size_t start = 0;
  for (const std::size_t end : ends_) {
    messages_.push_back(std::string_view(buffer_.get() + start, end - start));
    start = end;
  }
  // digests_ matches messages_ one to one, so uuid(i) reads the digest of message i.
  digests_.resize(messages_.size());
  sha256_each(messages_, digests_.data());
}

ContentHash KeyDigests::uuid(std::size_t i) const {
  ContentHash id;
  std::copy_n(digests_[i].begin(), id.size(), id.begin());
  // The high nibble of byte 6 becomes 8, the version; 0x3C becomes 0x8C.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x80);
  // The top two bits of byte 8 become 10, the RFC 4122 variant; 0xFF becomes 0xBF.
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

void KeyDigests::clear() {
  // buffer_, its capacity and previous_ survive, so a row equal to the last of the previous batch
  // is still skipped.
  used_ = 0;
  ends_.clear();
}

ContentHash row_key_uuid(std::string_view code, const KeyList& keys, std::size_t row, const ParsedGroup& group) {
  std::vector<std::string_view> values;
  row_key_values(keys, row, group, values);
  // Builds a fresh one-message batch on each call; many rows are cheaper through one KeyDigests.
  KeyDigests digests(code, keys);
  digests.add(values);
  digests.digest();
  return digests.uuid(0);
}

std::optional<RowIdentity> row_identity(const FileDictOverlay& dict, const ParsedGroup& group) {
  RowIdentity identity;
  // A registry group keeps its identity even with no keys; only the DICT path can return none.
  if (const GroupDescriptor* g = registry_group(group.code)) {
    identity.keys = key_heading_names(g->headings, group.headings);
    if (g->parent) {
      // A parent the registry lacks leaves parent_code unset.
      if (const GroupDescriptor* parent = registry_group(*g->parent)) {
        identity.parent_code = parent->code;
        // Parent keys are located in this group's HEADING row, since a child row repeats its
        // parent's key values.
        identity.parent_keys = key_heading_names(parent->headings, group.headings);
      }
    }
    return identity;
  }
  identity.keys = reading_table_columns(group.headings, dict, group.code);
  if (identity.keys.empty()) return std::nullopt;
  const auto parent = overlay_parent(dict, group.code);
  if (parent && !names_no_group(*parent)) {
    KeyList parent_keys = reading_table_columns(group.headings, dict, *parent);
    // A parent with no key headings counts as no parent.
    if (!parent_keys.empty()) {
      identity.parent_code = std::string(*parent);
      identity.parent_keys = std::move(parent_keys);
    }
  }
  return identity;
}

}  // namespace borelith::py
