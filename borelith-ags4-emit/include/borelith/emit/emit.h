// The AGS4 emitter: groups of text or typed cells in, AGS4 bytes out, with
// the standard heading order, rows ordered by KEY on request, DICT pruning,
// the TRAN stamp and the synthesised UNIT, TYPE and ABBR groups, and a
// verdict on what was written.
//
// The emitter never parses its own output: while it writes, it records every
// record's byte spans into a document builder, and the validator judges the
// document built from them. Modes: Report returns the output with its
// findings; Strict refuses an output holding an error-tier finding; Autofix
// applies the validator's safe fixes once and judges the fixed text again.
//
// Every call runs on the caller's thread, keeps nothing between calls and
// changes nothing it is given. Output is always UTF-8, every field quoted,
// CR LF after every record and one empty line before every group but the
// first.
#pragma once

#include <borelith/emit/emit_error.h>
#include <borelith/emit/emit_options.h>
#include <borelith/emit/merged_group.h>
#include <borelith/platform/arrow_table.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/dict_view.h>
#include <borelith/types/ags_value.h>
#include <borelith/validator/findings.h>
#include <borelith/validator/fixes.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// One group as text, as it goes to the writer.
struct GroupMatrix {
  std::string code;                   // as the caller gave it
  std::vector<std::string> headings;  // column order
  std::vector<std::string> units;     // one per heading (empty text for none)
  std::vector<std::string> types;     // one per heading
  // DATA rows; a row may be shorter or longer than the headings and is
  // written as it is.
  std::vector<std::vector<std::string>> rows;

  bool operator==(const GroupMatrix&) const = default;
};

// The result of a judged emit.
struct EmitOutcome {
  std::string output;  // the AGS4 bytes; after Autofix, the fixed text
  // The safe fixes that changed the output, in planning order; empty unless
  // Autofix changed something.
  std::vector<FixRecord> applied;
  // The kinds of `applied` (`first` indexes it), each with where its first
  // fix lies in the written document: so that a caller can say what was
  // changed without keeping the document.
  struct AppliedKind {
    FixKindCount count;
    FixSite site;
  };
  std::vector<AppliedKind> applied_kinds;
  FindingsMap findings;  // the verdict of `output` (error tier only)
  std::uint64_t fixes_applied = 0;  // applied.size()
};

// The dictionary an emit reads: the standard tables of the options'
// edition, no custom dictionary and no DICT overlay.
inline DictView emit_view(const EmitOptions& options) { return DictView{options.edition}; }

struct UnitsAndTypes {
  std::vector<std::string> units;
  std::vector<std::string> types;
};

// A caller's UNIT or TYPE text per heading, aligned with the headings:
// none where the caller gave no text for the heading.
using CallerTexts = std::vector<std::optional<std::string>>;

// One unit and one TYPE per heading. The unit: the caller's entry k when
// the caller gave one, as given (blank included: a file may leave the unit
// of a standard heading empty, and its UNIT group then lists no other);
// the TYPE: the caller's entry k when given and not blank (untrimmed).
// Otherwise the dictionary's definition of the heading in `code` (its unit,
// possibly empty; its TYPE), else the empty unit and "X". Null lists and
// entries past a short list count as not given.
UnitsAndTypes resolve_unit_type(std::string_view code, std::span<const std::string> headings,
                                const CallerTexts* units, const CallerTexts* types, const DictView& view);

// The merged group as text: code and headings copied, units and TYPEs by
// resolve_unit_type, text cells unchanged and absent cells empty. Rows keep
// their length.
GroupMatrix render_merged_group(const MergedGroup& group, const DictView& view);

// Emits the merged groups in their order under `options`, judges the output
// and acts on options.mode. Each group is released once it is written, so
// that a large merge never holds its groups and the whole written document
// at once. The merge
// calls it in Autofix mode without synthesis or stamp.
Expected<EmitOutcome, EmitError> emit_merged(std::vector<MergedGroup> groups, const EmitOptions& options);

// Heading name to UNIT or TYPE text, as the caller gave them for one group.
using HeadingTexts = std::map<std::string, std::string, std::less<>>;

// One group handed in as an Arrow table.
struct GroupTableInput {
  std::string code;  // as the caller gave it: not trimmed, not case-folded
  // Its field names, in order, are the headings; never null.
  std::shared_ptr<const arrow::Table> table;
  // The caller's UNIT and TYPE per heading, matched by exact name; a
  // heading missing from a map, or given a blank TYPE, takes the
  // dictionary's definition. A blank UNIT stays blank.
  std::optional<HeadingTexts> units;
  std::optional<HeadingTexts> types;
};

// The group as text. Each column's UNIT and TYPE come from
// resolve_unit_type; its cells, batch by batch and row by row:
//   null (and NaN and the infinities) -> ""
//   Boolean, integers (UInt64 included, exactly) and finite floats (Float32
//   widened) -> render_value under the column's TYPE
//   Utf8, LargeUtf8 -> the stored text unchanged
//   every other type -> the Arrow value formatter's text; for a date, time
//   or timestamp column whose unit is not blank, brought to that unit's
//   precision where datetime_text_for_format can (an ISO-style unit)
// A value the formatter has no text for (a time of day outside the day) is
// refused with UnwritableValue naming the group, the column and its type.
// Cell texts are not examined here: the writer refuses CR and LF.
Expected<GroupMatrix, EmitError> arrow_column_strings(GroupTableInput input, const DictView& view);

// Emits the tables in their order under `options`, judges the output and
// acts on options.mode. With row order "key", every input coded exactly
// "DICT" is read first, so that its KEY headings order every group.
Expected<EmitOutcome, EmitError> emit_from_arrow(std::vector<GroupTableInput> inputs, const EmitOptions& options);

// The bytes emit_from_arrow gives in Report mode without synthesis, stamp,
// pruning or key order, written without recording a document and without
// a verdict. No inputs give no bytes.
Expected<std::string, EmitError> emit_from_arrow_unchecked(std::vector<GroupTableInput> inputs, DictVersion edition);

}  // namespace borelith
