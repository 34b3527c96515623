// Row identity of group tables: the "_id" of a DATA row (a fingerprint of
// its group code and its KEY values) and its "_parent_id" (the "_id" its
// parent row has), so that a caller joins groups without the dictionary.
//
// The identity depends only on the code, the KEY heading names and the
// trimmed KEY values, never on row order, line numbers or other columns. A
// child row's "_parent_id" equals its parent row's "_id" when the child's
// cells under the parent's KEY headings equal the parent's KEY values after
// trimming. Plain C++, no interpreter: the native tests reach it directly.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/digest.h>
#include <borelith/reference/dict_heading.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/types/content_hash.h>

namespace borelith::py {

// One KEY heading located in a group's HEADING row.
struct KeyColumn {
  std::string name;
  bool present = false;    // the HEADING row holds the name exactly
  std::size_t column = 0;  // its last occurrence there; only when present
  bool operator==(const KeyColumn&) const = default;
};
using KeyList = std::vector<KeyColumn>;

// The KEY headings of `definitions` (a "+"-separated status segment equal
// to KEY in any ASCII case, segments untrimmed), in their order, each
// located in `headings` by exact comparison from the end of the row.
KeyList key_heading_names(std::span<const DictHeading> definitions, std::span<const std::string> headings);

// The key of group `code` located in `headings`: the KEY headings of the
// registry's group when the registry has the code; otherwise the headings
// the document's DICT group declares for it whose status, ASCII
// upper-cased, contains "KEY" anywhere; empty when neither has any.
KeyList reading_table_columns(std::span<const std::string> headings, const FileDictOverlay& overlay,
                              std::string_view code);

// The identifiers of one code and key list (below), made in batches: the
// messages of many rows laid out end to end in one buffer, then digested
// together (two side by side where the CPU has SHA extensions). What every
// message of the code and keys shares is laid out once, and each row's
// message is written straight from the row's cells; the buffers are kept
// from batch to batch, so that a row costs no allocation.
class KeyDigests {
 public:
  KeyDigests(std::string_view code, const KeyList& keys);

  // Adds the message of row `row` of `group` (its values of the keys, as
  // row_key_values reads them); returns its place in the batch.
  std::size_t add(const ParsedGroup& group, std::size_t row);
  // The same, unless the message equals the one this object wrote for the
  // row before (the row's values of the keys are that row's): then nothing
  // is added and the result is kRepeated.
  std::size_t add_unless_repeated(const ParsedGroup& group, std::size_t row);
  static constexpr std::size_t kRepeated = ~std::size_t{0};

  // Adds the message of the given values (values[i] for keys[i]).
  std::size_t add(std::span<const std::string_view> values);
  // Digests every message added since the last clear().
  void digest();
  // The identifier of message i once digested.
  ContentHash uuid(std::size_t i) const;
  void clear();

 private:
  // Room for `size` more bytes of messages.
  char* room(std::size_t size);
  // Writes the row's message at the end of the buffer (not yet added); its
  // size.
  std::size_t write(const ParsedGroup& group, std::size_t row);
  std::size_t commit(std::size_t size);

  std::string head_;                // the code and the number of keys
  std::vector<std::string> names_;  // per key its name, after its length
  std::vector<std::uint32_t> columns_;  // per key its column, or kAbsent
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0, capacity_ = 0;
  std::string previous_;  // the last message written by add_unless_repeated
  bool has_previous_ = false;
  std::vector<std::size_t> ends_;
  std::vector<std::string_view> messages_;
  std::vector<Sha256Digest> digests_;
};

// The identifier of DATA row `row` of `group` under `code` and `keys`: the
// first 16 bytes of a SHA-256 over, with every length 4 bytes unsigned
// little-endian, the code's length and the code, the number of keys, and
// per key its name's length, the name, its value's length and the value,
// laid out as a version-8 UUID. The value is the row's cell in the key's
// column trimmed of Unicode White_Space; the empty text when the key is not
// present or the row is too short.
ContentHash row_key_uuid(std::string_view code, const KeyList& keys, std::size_t row, const ParsedGroup& group);

// The first step of row_key_uuid: the row's value of each key (views of the
// document's text), for KeyDigests::add.
void row_key_values(const KeyList& keys, std::size_t row, const ParsedGroup& group,
                    std::vector<std::string_view>& values);

// How a table's rows are identified: the own key list and, when the group
// has a parent, the parent's code and key list (located in this group's
// HEADING row: the child row carries its parent's key values).
struct RowIdentity {
  KeyList keys;
  std::optional<std::string> parent_code;
  KeyList parent_keys;
};

// The identity of a document's group `group`, or none when the table has
// no "_id": a group the registry lacks whose key list is empty. A registry
// group takes its keys and its registry parent (when the registry knows the
// parent), even with an empty key list. Any other group takes the keys the
// document's DICT group declares (`dict`, file_dict_overlay of the
// document) and the parent its DICT GROUP row names; an absent, empty or "-"
// parent, or one without key headings, is none.
std::optional<RowIdentity> row_identity(const FileDictOverlay& dict, const ParsedGroup& group);

}  // namespace borelith::py
