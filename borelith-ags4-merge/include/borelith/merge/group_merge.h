// The merge of one group across every input of a merge: the union of the
// headings, one UNIT and one TYPE per heading, and the DATA rows folded by
// their KEY values so that a later input's row replaces an earlier input's
// row with the same key.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/emit/merged_group.h>
#include <borelith/merge/merge_error.h>
#include <borelith/merge/merge_report.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/option_modes.h>
#include <borelith/reference/recode.h>

namespace borelith {

// "error", "widen" or "promote" after trimming and ASCII lower-casing;
// otherwise "unknown on_type_clash <the text in quoted form>; expected one
// of error, widen, promote".
Expected<TypeClashMode, std::string> parse_type_clash_mode(std::string_view text);

// What abbreviation recoding changed in one group: runs of the merge's edit
// lists, borrowed from them, each ascending by input, row and field.
struct GroupRecodeEdits {
  std::span<const CellRewrite> rewrites;
  std::span<const AbbrRowDrop> dropped_rows;
};

// The decimal places a promoted TYPE may assert at most. A TYPE code that
// asks for more is not read as a number of decimal places, and the clash
// widens to X instead: padding every value with millions of zeros would
// only exhaust memory.
inline constexpr std::uint64_t kMaxPromotedPlaces = 30;

// Merges group `code` of the inputs (argument order). Headings, units and
// TYPE codes are compared byte for byte; a heading named twice in one input
// is read at its last position, and a warning says so when its columns hold
// different values. Rows fold on the KEY headings that every input holding
// the group declares as the check reads them (under its `views` entry: the
// merge's dictionary with the input's own DICT group) and that some input
// carries, or on every heading when there are none (a custom group); KEY
// headings only some inputs declare are named in a key_headings_differ
// warning.
//
// Rows of one input are one row only when their keys are identical texts
// and the check (Rule 10a, under the input's `views` entry) calls them
// duplicates; of such rows the last wins, and the first duplicate of the
// group is warned of. Across inputs, rows pair as RowPairing pairs them:
// each group of one input's rows replaces at most one merged row, the
// first that holds its very key texts now and that no other of its rows
// took, else the first equal in value under the column's merged TYPE ("0"
// and "0.00" under 2DP; with a warning when more than one was open to it),
// else it is a new row. A later row replaces the cells it carries, its key
// texts included. A keyed row replaced with a change in any cell (texts
// differ and do not read exactly to equal values, each under its own
// input's TYPE) gives a Revision. Appends the group's warnings and
// revisions. Refuses different units of one heading (UnitConflict) and,
// under TypeClashMode::Error, different TYPE codes (TypeConflict), naming
// the inputs that declared each text; the first failing heading decides.
Expected<MergedGroup, MergeError> merge_group(std::string_view code, std::span<const ParsedFile> inputs,
                                              std::span<const DictView> views, TypeClashMode on_type_clash,
                                              const GroupRecodeEdits* edits, std::vector<MergeWarning>& warnings,
                                              std::vector<Revision>& revisions);

}  // namespace borelith
