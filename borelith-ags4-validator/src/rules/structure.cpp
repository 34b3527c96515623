// Rules 2, 2a, 2b and 4: how records are arranged into groups.
#include "rule_modules_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include <algorithm>

namespace borelith::detail {
namespace {

// Rule keys: 2 for stray rows and groups without data, 2a for line endings, 2b for UNIT and TYPE
// rows, 4 for the GROUP row, a missing HEADING and field counts.
constexpr std::string_view kRule2 = "AGS Format Rule 2";
constexpr std::string_view kRule2a = "AGS Format Rule 2a";
constexpr std::string_view kRule2b = "AGS Format Rule 2b";
constexpr std::string_view kRule4 = "AGS Format Rule 4";

// Appended to the row's tag, e.g. "DATA" followed by this text.
constexpr std::string_view kBeforeGroup =
    " row before any GROUP \u2014 every header and data row must belong to a GROUP.";
constexpr std::string_view kNoCrLf = "Line is not terminated by a carriage return + line feed (CR LF).";
constexpr std::string_view kNoData = "Group has no DATA rows (a group must contain one or more).";
constexpr std::string_view kUnitMisplaced =
    "UNIT row is misplaced \u2014 it must be immediately below the HEADING row.";
constexpr std::string_view kTypeMisplaced = "TYPE row is misplaced \u2014 it must be immediately below the UNIT row.";
constexpr std::string_view kUnitMissing = "UNIT row missing from group.";
constexpr std::string_view kTypeMissing = "TYPE row missing from group.";
constexpr std::string_view kGroupExtra = "GROUP row has more than one data field (only the group name is allowed).";
constexpr std::string_view kGroupMalformed = "GROUP row is malformed (missing the group name).";
constexpr std::string_view kHeadingMissing = "HEADING row missing from group.";
constexpr std::string_view kUnitCount = "UNIT row field count does not match the HEADING row.";
constexpr std::string_view kTypeCount = "TYPE row field count does not match the HEADING row.";
constexpr std::string_view kDataCount = "DATA row field count does not match the HEADING row.";

void rows_before_any_group(const ParsedFile& doc, FindingsMap& map) {
  // Stops at the first GROUP row: every row after it belongs to some group, so only the rows
  // before it are stray.
  for (const LineRecord& rec : doc.lines) {
    const std::string_view content = record_text(doc, rec);
    if (is_blank(content)) continue;
    const std::vector<std::string> fields = split_fields(content);
    if (fields.empty()) continue;
    const std::string& tag = fields.front();
    if (tag == "GROUP") return;
    if (tag == "HEADING" || tag == "UNIT" || tag == "TYPE" || tag == "DATA") {
      // No group exists yet, so the finding carries an empty group code.
      push_error(map, kRule2, rec.line, "", tag + std::string(kBeforeGroup));
    }
  }
}

const LineRecord* record_on_line(const ParsedFile& doc, std::uint32_t line) {
  // Binary search, so doc.lines must ascend by line; gives null when no record sits on that line.
  auto it = std::lower_bound(doc.lines.begin(), doc.lines.end(), line,
                             [](const LineRecord& r, std::uint32_t l) { return r.line < l; });
  return it != doc.lines.end() && it->line == line ? &*it : nullptr;
}

void judge_group(const ParsedFile& doc, const ParsedGroup& g, std::vector<FieldSpan>& spans, FindingsMap& map) {
  const std::string_view code = g.code;
  // Reported against the GROUP line, since there is no DATA row to point at.
  if (g.rows.empty()) push_error_text(map, kRule2, g.group_line, code, kNoData);

  if (g.unit_line) {
    if (g.heading_line && *g.unit_line != *g.heading_line + 1) {
      push_error_text(map, kRule2b, *g.unit_line, code, kUnitMisplaced);
    }
  } else {
    push_error_text(map, kRule2b, g.group_line, code, kUnitMissing);
  }
  if (!g.type_line) {
    push_error_text(map, kRule2b, g.group_line, code, kTypeMissing);
  } else if (g.unit_line && *g.type_line != *g.unit_line + 1) {
    push_error_text(map, kRule2b, *g.type_line, code, kTypeMisplaced);
  }

  if (const LineRecord* rec = record_on_line(doc, g.group_line)) {
    field_spans(record_text(doc, *rec), spans);
    // The GROUP row's fields include the tag: "GROUP","SAMP" is 2 spans, a third is extra and the
    // tag alone lacks the name.
    if (spans.size() > 2) push_error_text(map, kRule4, g.group_line, code, kGroupExtra);
    if (spans.size() < 2) push_error_text(map, kRule4, g.group_line, code, kGroupMalformed);
  }

  if (!g.heading_line) {
    // No HEADING row means nothing to count against, so the count checks are skipped; this finding
    // has no line.
    push_error_text(map, kRule4, std::nullopt, code, kHeadingMissing);
    return;
  }
  const std::size_t n = g.headings.size();
  if (g.unit_line && g.units.size() != n) push_error_text(map, kRule4, *g.unit_line, code, kUnitCount);
  if (g.type_line && g.types.size() != n) push_error_text(map, kRule4, *g.type_line, code, kTypeCount);
  for (const ParsedRow& row : g.rows) {
    // Each DATA row with a different count gets its own finding.
    if (row.count != n) push_error_text(map, kRule4, row.line, code, kDataCount);
  }
}

}  // namespace

void check_structure(const ParsedFile& doc, FindingsMap& map) {
  // Rows before any GROUP first, then every line's ending, then each group in document order.
  rows_before_any_group(doc, map);
  for (const LineRecord& rec : doc.lines) {
    if (!rec.crlf) push_error_text(map, kRule2a, rec.line, "", kNoCrLf);
  }
  // One span buffer serves every group's GROUP row.
  std::vector<FieldSpan> spans;
  for (const std::string& code : doc.group_order) {
    if (const ParsedGroup* g = doc.group(code)) judge_group(doc, *g, spans, map);
  }
}

}  // namespace borelith::detail
