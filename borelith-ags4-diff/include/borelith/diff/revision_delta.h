// The revision delta between two parsed AGS4 documents, the earlier
// revision a and the later revision b: the groups that appear or disappear,
// and for every group both hold the headings added and removed and the DATA
// rows added, removed or changed, with the changed cells.
//
// The records own all their texts; none refers back into the documents.
// Fields are in the key order of the JSON form (revision_delta_json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>

namespace borelith {

struct CellDelta {
  std::string heading;
  std::string type;              // the TYPE code under which b's cell was read
  std::optional<std::string> a;  // absent: a's row has no field in the column
  std::optional<std::string> b;
  bool operator==(const CellDelta&) const = default;
};

enum class RowDeltaKind : std::uint8_t { Added, Removed, Changed };

// "added", "removed", "changed".
std::string_view row_delta_kind_text(RowDeltaKind kind);

struct RowDelta {
  RowDeltaKind kind;
  std::vector<std::string> key;  // of a's row for Removed and Changed, of b's row for Added
  std::optional<std::uint32_t> line_a;  // absent for Added
  std::optional<std::uint32_t> line_b;  // absent for Removed
  std::vector<CellDelta> cells;         // Changed only, in compared-heading order
  bool operator==(const RowDelta&) const = default;
};

struct GroupDelta {
  std::string code;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  std::vector<std::string> headings_added;    // b's headings a lacks, in b's order
  std::vector<std::string> headings_removed;  // a's headings b lacks, in a's order
  bool keyed = false;
  std::vector<std::string> key_headings;  // empty when not keyed
  // Removed and changed rows in a's row order, then added rows in b's.
  std::vector<RowDelta> rows;
  bool operator==(const GroupDelta&) const = default;
};

struct RevisionDelta {
  std::vector<GroupDelta> groups;            // groups both hold that differ, in list order
  std::vector<std::string> groups_added;     // held by b only, in b's order
  std::vector<std::string> groups_removed;   // held by a only, in a's order
  std::uint64_t total_added = 0;             // over the groups both hold
  std::uint64_t total_removed = 0;
  std::uint64_t total_changed = 0;
  bool operator==(const RevisionDelta&) const = default;
};

// Compares a with b; reads both documents and the dictionary, changes
// nothing, cannot fail. The group list is b's group order followed by the
// groups only a holds. Rows pair on the KEY headings both documents declare
// as the check reads them (`view`'s edition, with each document's own DICT
// group) and both groups carry, as a merge pairs them (RowPairing: the very
// key texts first, then values, each row with at most one), or on their
// whole field lists, text by text, when there are none. A heading that
// either group repeats is compared at each of its columns, the n-th with
// the n-th (the side with fewer standing in with its last). A paired cell
// is changed unless its texts are identical or both read exactly to equal
// typed values (cells_equivalent); `view` gives the TYPE of a column that
// the document's TYPE row does not give ("X" when the edition has none
// either).
RevisionDelta diff_documents(const ParsedFile& a, const ParsedFile& b, const DictView& view);

// The delta as pretty JSON (two-space indent, ": " after keys, "[]" for an
// empty array, absent values as null, no trailing line break).
std::string revision_delta_json(const RevisionDelta& delta);

}  // namespace borelith
