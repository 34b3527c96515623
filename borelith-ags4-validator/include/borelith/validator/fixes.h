// Mechanical fixes: the ledger of repairs planned for one AGS4 document, the
// planner that turns a validation's findings into it, and the renderer that
// carries chosen repairs out on the document's text.
//
// Planning never changes the document and never fails: where a finding and
// the document do not line up, nothing is planned for it. Every text in a
// FixRecord is its own copy, so a ledger outlives the document it was
// planned for. Everything here runs on the caller's thread and keeps no
// state between calls.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/validator/findings.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// The repairs, in this order; the name, rule key and risk class of each are
// listed together in fix_ledger.cpp.
enum class FixKind : std::uint8_t {
  NormalizeCrlf,
  StripBom,
  StripEmbeddedCr,
  RenameDuplicateHeading,
  InsertTranDlim,
  InsertTranRcon,
  ReformatNumeric,
  CanonicalizeDatetime,
  NormalizeTypography,
  PadShortRow,
  QuoteUnquotedRow,
  TrimAbbreviation,
  RecodeAbbreviation,
};

// "normalize_crlf" ... "recode_abbreviation".
std::string_view fix_kind_name(FixKind kind);

// The findings key the repair answers, e.g. "AGS Format Rule 2a".
std::string_view fix_kind_rule(FixKind kind);

// One text edit within one record. Positions count characters (Unicode
// scalar values) of the record's decoded content, terminator excluded, as
// they stand on the line: quotes and doubled quotes count. `old_text` is
// what the span must hold for the edit to apply.
//
// Start 0, end the character count of `old_text`, `old_text` the whole
// record and an empty `new_text` in a recode_abbreviation fix deletes the
// whole record with its terminator.
struct FixEdit {
  std::uint32_t line = 0;  // the line on which the record starts
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive; equal to start for an insertion
  std::string old_text;
  std::string new_text;

  bool operator==(const FixEdit&) const = default;
};

// One ledger entry.
struct FixRecord {
  FixKind kind = FixKind::NormalizeCrlf;
  std::string label;  // one line for people
  std::string rule;   // the findings key, "AGS Format Rule " and the rule id
  std::optional<std::uint32_t> line;  // none for the two whole-file repairs
  bool risk = false;  // true: risky
  // Empty for normalize_crlf and strip_bom, whose effect is a flag of the
  // renderer.
  std::vector<FixEdit> edits;

  bool operator==(const FixRecord&) const = default;
};

// "safe" or "risky".
std::string_view risk_text(const FixRecord& record);

// The rule with every leading "AGS Format Rule " removed: "2a", "11b", "16".
std::string_view rule_id(const FixRecord& record);

// The repairs the findings call for, safe and risky together, in planning
// order: line endings, byte-order mark, embedded line breaks, duplicate
// headings, TRAN record-link defaults, typed values, non-ASCII characters,
// short rows, unquoted rows, abbreviation whitespace. `findings` must be the
// validation of `doc` under `view`. No fix rewrites a TRAN_AGS cell, and a
// fix that would make two DATA rows Rule 10a duplicates that are not is
// risky, whatever its kind.
std::vector<FixRecord> plan_fixes(const ParsedFile& doc, const FindingsMap& findings, const DictView& view);

// One kind of fix in a ledger: how many fixes of it there are and the
// ledger position of the first.
struct FixKindCount {
  FixKind kind = FixKind::NormalizeCrlf;
  std::uint64_t count = 0;
  std::size_t first = 0;
  bool operator==(const FixKindCount&) const = default;
};

// The kinds of `fixes`, each once, in the order of their first fix.
std::vector<FixKindCount> count_fix_kinds(std::span<const FixRecord> fixes);

// Where a fix lies in the document it was planned for: the group whose
// record starts on the fix's line, and the heading of the field its first
// edit starts in. Either is none when it cannot be told: a whole-file fix,
// a line outside every group, an edit over the whole record or past its
// last field.
struct FixSite {
  std::optional<std::string> group;
  std::optional<std::string> heading;
  bool operator==(const FixSite&) const = default;
};
FixSite fix_site(const ParsedFile& doc, const FixRecord& fix);

struct FixedText {
  std::string text;  // UTF-8
  // Per fix, in the order given: whether it changed anything. A
  // normalize_crlf or strip_bom fix always counts; a fix with edits counts
  // when at least one of its edits applied.
  std::vector<bool> took_effect;
};

// Carries out `fixes` (in ledger order) on `text`, the whole decoded
// document without a byte-order mark. `had_bom` puts the UTF-8 mark back in
// front unless a strip_bom fix is among them. Edits were planned against a
// parse of the same text; one whose span no longer holds its `old_text`, or
// that overlaps an edit already applied, is skipped. A normalize_crlf fix
// writes every record terminator as CR LF and drops blank records at the
// end; line breaks inside quoted cells are part of their record and stay
// (strip_embedded_cr removes them). Never fails.
FixedText fix_text(std::string_view text, bool had_bom, std::span<const FixRecord> fixes);

}  // namespace borelith
