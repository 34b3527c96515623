// The state of one emit from its first group to its finished document, and
// the steps that fill and finish it: the group writer, the document writer,
// the metadata synthesis and the verdict.
//
// Order of one emit: make an EmitState; hand every group, in the caller's
// order, to apply_row_order (which orders it and calls add_group, which
// writes it); then write_document (withheld DICT groups, the TRAN stamp and
// the synthesised metadata groups, the built document) and, for the judged
// entries, assemble_document.
#pragma once

#include <borelith/emit/emit.h>
#include <borelith/parse/builder.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/parse/records.h>

#include <borelith/emit/record_writer.h>

#include "row_order_internal.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borelith {

namespace detail {
class RecordWriter;
}

using CodeHeading = std::pair<std::string, std::string>;

// The groups a "prune" emit holds back and what the output carries.
struct PruneStash {
  std::vector<GroupMatrix> withheld;                 // DICT groups, in arrival order
  std::set<std::string, std::less<>> present_codes;  // every other group's code
  std::set<CodeHeading> present_headings;            // (code, heading) of those groups
};

// What the written groups use, for the synthesised UNIT, TYPE and ABBR.
struct MetadataCollector {
  std::optional<std::string> concatenator;  // the caller's first TRAN_RCON
  std::set<std::string, std::less<>> codes;
  std::set<std::string, std::less<>> units;
  std::set<std::string, std::less<>> types;
  std::set<CodeHeading> abbreviations;  // (heading, cell) of PA columns
};

struct EmitState {
  EmitState(const EmitOptions& options, const DictView& view);

  // The output is builder.text: every record is appended there and then,
  // while records_document is set, told to the builder with its byte spans.
  DocumentBuilder builder;
  bool records_document = true;  // cleared by the entries that judge nothing
  bool group_written = false;
  bool tran_written = false;  // a group coded exactly "TRAN" went through add_group
  const EmitOptions& options;
  DictView view;
  // Present with row order "key"; its presence switches KEY ordering on.
  std::optional<std::vector<UserDictRow>> captured_dict_rows;
  bool dict_captured = false;  // the caller's DICT groups were read ahead
  // The captured rows as an overlay, for groups the registry does not know;
  // built on first need and again only when more rows were captured.
  std::optional<FileDictOverlay> key_overlay;
  std::size_t key_overlay_rows = 0;
  std::optional<PruneStash> prune;           // dict_rows "prune"
  std::optional<MetadataCollector> metadata;  // synthesise_metadata

  // Reused for every record.
  std::vector<std::string_view> fields;
  std::vector<FieldSpan> spans;
};

// The DATA rows of a group as the writer takes them, one at a time and in
// order: row(r, fields) keeps fields[0] (the record's tag) and puts the
// texts of row r after it (valid until the next call), or refuses the row.
//
// `write`, when set, is the faster way to the same bytes for a writer that
// needs no row's texts: write(r, record) writes the fields of row r after
// the DATA record's tag straight into the RecordWriter (see
// record_layout.h), or refuses the row as row(r) and the record's layout
// would (a value without text first, then the first cell holding a line
// break).
struct RowSource {
  std::size_t count = 0;
  std::function<Expected<void, EmitError>(std::size_t, std::vector<std::string_view>&)> row;
  std::function<Expected<void, EmitError>(std::size_t, detail::RecordWriter&)> write = nullptr;
};

// The rows of a matrix.
RowSource matrix_rows(const GroupMatrix& group);
// The same, each row given back (left empty) once the writer has written
// it in place: for a matrix the emit owns and writes once.
RowSource consumed_matrix_rows(GroupMatrix& group);

// One group: an empty line first unless it is the first group, then GROUP,
// HEADING, UNIT, TYPE (one field per heading; missing units empty, missing
// TYPEs "X") and the DATA rows as they are. `header`'s rows are not read.
Expected<void, EmitError> write_group(EmitState& state, const GroupMatrix& header, const RowSource& rows);
Expected<void, EmitError> write_group(EmitState& state, const GroupMatrix& group);

// Records the group for the metadata synthesis, then writes it.
Expected<void, EmitError> add_group(EmitState& state, const GroupMatrix& header, const RowSource& rows);
Expected<void, EmitError> add_group(EmitState& state, const GroupMatrix& group);

// The whole output: the withheld DICT groups (pruned), the TRAN group from
// the stamp when no TRAN group was written, the synthesised UNIT, TYPE and
// ABBR groups, and the document built from every record written.
Expected<DocumentBuilder::Finished, EmitError> write_document(EmitState state);

// The same output as text alone, for a state that records no document.
Expected<std::string, EmitError> write_text(EmitState state);

// The metadata collector's part of add_group: what the group's header
// holds, then what each of its rows holds (row r of `header`'s group).
void collect_header(MetadataCollector& collector, const GroupMatrix& header);
void collect_row(MetadataCollector& collector, const GroupMatrix& header, std::size_t r,
                 std::span<const std::string_view> cells);

// Writes the TRAN group from the stamp when no TRAN group was written, then
// the synthesised UNIT, TYPE and ABBR groups when the collector is present.
Expected<void, EmitError> write_metadata_groups(EmitState& state);

// A two-column metadata group: `first` and `second` headings, empty units,
// TYPE "X", one row per member whose two cells are the member.
GroupMatrix metadata_group(std::string code, std::string first, std::string second,
                           const std::set<std::string, std::less<>>& members);

// The first `written_len` bytes of the document's text, taken over when the
// document is its only owner.
std::string output_bytes(DocumentBuilder::Finished written);

// Writes the document and judges it by options.mode.
Expected<EmitOutcome, EmitError> assemble_document(EmitState state);

// The groups of one emit as its entries see them: `count` inputs, the code
// of each, and a converter. `convert(i, keep_input)` makes the matrix of
// input i, or refuses it; keep_input is set for the read-ahead of DICT
// inputs, which are converted again when their turn comes.
struct GroupSource {
  std::size_t count = 0;
  std::function<std::string_view(std::size_t)> code;
  std::function<Expected<GroupMatrix, EmitError>(std::size_t, bool)> convert;
  // About how many bytes the groups will write, 0 when unknown. The output
  // is reserved once (with some room to spare) instead of doubling as it
  // grows, which would copy it and, near the end, hold it twice.
  std::size_t size_hint = 0;
  // About how many records the groups will write (their rows and four
  // records more each), 0 when unknown: the recorded document's table of
  // records is reserved once.
  std::size_t records_hint = 0;
  // When set, writes input i as its rows come instead, for every group
  // that is not held whole (held_whole).
  std::function<Expected<void, EmitError>(EmitState&, std::size_t)> stream = nullptr;
  // Set when `stream` puts rows in KEY order itself, reading them where
  // they lie: then only a DICT group held back for pruning is held whole.
  bool stream_sorts = false;
};

// Adds to a size hint: one group's records but its DATA cells, then one
// DATA row of `cells` cells holding `text_bytes` bytes together.
std::size_t group_size_hint(std::string_view code, std::span<const std::string> headings);
inline std::size_t row_size_hint(std::size_t cells, std::size_t text_bytes) { return 8 + 3 * cells + text_bytes; }

// Reads the caller's DICT groups ahead when rows go in KEY order, then hands
// every group in order to apply_row_order; the first failure ends it.
Expected<void, EmitError> feed_groups(EmitState& state, const GroupSource& source);

}  // namespace borelith
