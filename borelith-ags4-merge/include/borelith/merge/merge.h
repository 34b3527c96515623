// The merge of two or more AGS4 documents into one: groups united in a
// fixed order, rows folded by key with later inputs winning, abbreviation
// codes recoded on request, TRAN stamped or reconciled, and the result
// emitted through the emitter, with the warnings and revisions of the way.
//
// Argument order decides which input wins; delivery dates (TRAN_DATE) only
// give warnings. Whatever the emission's autofix changed in the merged
// document, and an error finding that remains in it, is reported among the
// warnings too (autofix_applied, merged_invalid): a merge never changes a
// cell or hands back an invalid document in silence. Runs on the caller's thread and keeps nothing between
// calls; the first call in a process builds the union group registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/emit/emit_options.h>
#include <borelith/merge/group_merge.h>
#include <borelith/merge/merge_error.h>
#include <borelith/merge/merge_report.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/edition.h>
#include <borelith/reference/option_modes.h>
#include <borelith/reference/recode.h>

namespace borelith {

// "reconcile" or "error" after trimming and ASCII lower-casing; otherwise
// "unknown on_missing_tran <the text in quoted form>; expected one of
// reconcile, error".
Expected<MissingTranMode, std::string> parse_missing_tran_mode(std::string_view text);

struct MergeOptions {
  std::optional<TranStamp> stamp;  // the merged document's own TRAN row
  RecodeMap recode;                // heading -> code -> new code; empty: none
  MissingTranMode on_missing_tran = MissingTranMode::Reconcile;
  DictRows dict_rows = DictRows::Keep;
  RowOrder row_order = RowOrder::Input;
  CodeCaseMode on_code_case = CodeCaseMode::Keep;
  TypeClashMode on_type_clash = TypeClashMode::Error;
  EmitMode emit_mode = EmitMode::Autofix;
  // Every dictionary lookup of the merge, the emit and the stamped TRAN_AGS.
  DictVersion edition = fallback_edition;
};

struct MergeOutcome {
  std::string merged;  // the emitted AGS4 bytes
  std::vector<MergeWarning> warnings;
  std::vector<Revision> revisions;
};

// Merges the inputs (argument order; the caller checks there are two or
// more). The inputs are only read, and released before the merged document
// is emitted, which keeps the peak of memory down. On a MergeError nothing
// gathered so far is returned.
Expected<MergeOutcome, MergeError> merge_documents(std::vector<ParsedFile> inputs, const MergeOptions& options);

// The cell under `heading` in the first DATA row of the document's TRAN
// group: none without the group, a DATA row or the heading (read at its last
// position); empty when the row is too short. Borrowed from the document.
std::optional<std::string_view> tran_field(const ParsedFile& document, std::string_view heading);

}  // namespace borelith
