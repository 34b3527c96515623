// The fix ledger: the kinds of repair with their names and rule keys, and
// the one-line labels people read in the list of applied fixes.
#include "fixes_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include <algorithm>
#include <array>

namespace borelith {
namespace {

// Each kind's snake_case name and the rule key its findings and fixes are filed under.
struct KindInfo {
  std::string_view name;
  std::string_view rule;
};

// In FixKind order.
constexpr std::array<KindInfo, 13> kKinds = {{
    {"normalize_crlf", "AGS Format Rule 2a"},
    {"strip_bom", "AGS Format Rule 1"},
    {"strip_embedded_cr", "AGS Format Rule 6"},
    {"rename_duplicate_heading", "AGS Format Rule 7"},
    {"insert_tran_dlim", "AGS Format Rule 11a"},
    {"insert_tran_rcon", "AGS Format Rule 11b"},
    {"reformat_numeric", "AGS Format Rule 8"},
    {"canonicalize_datetime", "AGS Format Rule 8"},
    {"normalize_typography", "AGS Format Rule 1"},
    {"pad_short_row", "AGS Format Rule 4"},
    {"quote_unquoted_row", "AGS Format Rule 5"},
    {"trim_abbreviation", "AGS Format Rule 16"},
    {"recode_abbreviation", "AGS Format Rule 16"},
}};

// rule_id strips this prefix, so "AGS Format Rule 16" yields the bare id "16" that the only and
// exclude lists are matched against.
constexpr std::string_view kRulePrefix = "AGS Format Rule ";
// Spaced arrow set between an old and a new value in the labels.
constexpr std::string_view kArrow = " \u2192 ";

std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

// Indexes kKinds by the enum's value, so the table must list its entries in FixKind order, one per
// kind.
std::string_view fix_kind_name(FixKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }

std::string_view fix_kind_rule(FixKind kind) { return kKinds[static_cast<std::size_t>(kind)].rule; }

std::string_view risk_text(const FixRecord& record) { return record.risk ? "risky" : "safe"; }

// Removes every leading copy of the prefix, not only one; a rule without the prefix is returned as
// it stands.
std::string_view rule_id(const FixRecord& record) {
  std::string_view id = record.rule;
  while (id.starts_with(kRulePrefix)) id.remove_prefix(kRulePrefix.size());
  return id;
}

// One entry per kind, in the order each kind first appears, with the index of its first fix kept
// alongside the count. slot holds the kind's position in counts, kKinds.size() meaning not yet
// seen. Kinds A, B, A give {A, 2, 0} and {B, 1, 1}.
std::vector<FixKindCount> count_fix_kinds(std::span<const FixRecord> fixes) {
  std::array<std::size_t, kKinds.size()> slot;
  slot.fill(kKinds.size());
  std::vector<FixKindCount> counts;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const auto k = static_cast<std::size_t>(fixes[i].kind);
    if (slot[k] == kKinds.size()) {
      slot[k] = counts.size();
      counts.push_back({fixes[i].kind, 0, i});
    }
    ++counts[slot[k]].count;
  }
  return counts;
}

namespace {

// The group with a record that starts on `line`: one of its GROUP rows, its
// HEADING, UNIT or TYPE row or one of its DATA rows (in line order).
const ParsedGroup* group_on_line(const ParsedFile& doc, std::uint32_t line) {
  // GROUP rows are looked up first, through the code they name.
  for (const GroupRecord& r : doc.group_records) {
    if (r.line == line) return doc.group(r.code);
  }
  for (const auto& [code, g] : doc.groups) {
    if (g.group_line == line || g.heading_line == line || g.unit_line == line || g.type_line == line) return &g;
    // The binary search relies on each group's rows being sorted by line.
    const auto row = std::lower_bound(g.rows.begin(), g.rows.end(), line,
                                      [](const ParsedRow& r, std::uint32_t l) { return r.line < l; });
    if (row != g.rows.end() && row->line == line) return &g;
  }
  return nullptr;
}

// The data column (after the row tag) whose field holds character `at` of
// the record, its quotes included; none for the tag or past the last field.
std::optional<std::size_t> column_at(std::string_view record, std::uint32_t at) {
  TextCursor cursor{record, 0};
  // A record shorter than `at` characters has no such character, hence no column.
  if (skip_chars(cursor, at) != 0) return std::nullopt;
  std::vector<FieldSpan> spans;
  field_spans(record, spans);
  // Starts at 1 because field 0 is the row tag; the result counts data columns only.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // A quoted field's quotes sit just outside its span.
    const std::size_t quote = spans[i].start > 0 && record[spans[i].start - 1] == '"' ? 1 : 0;
    if (cursor.pos + quote >= spans[i].start && cursor.pos <= spans[i].end + quote) return i - 1;
  }
  return std::nullopt;
}

}  // namespace

// The group comes from the fix's line alone; a heading is named only when the first edit lies on
// that line and touches a single cell.
FixSite fix_site(const ParsedFile& doc, const FixRecord& fix) {
  FixSite site;
  if (!fix.line) return site;
  const ParsedGroup* group = group_on_line(doc, *fix.line);
  if (group == nullptr) return site;
  site.group = group->code;
  if (fix.edits.empty() || fix.edits.front().line != *fix.line) return site;
  const FixEdit& edit = fix.edits.front();
  const auto record = detail::LineTexts(doc).at(edit.line);
  // An edit covering the whole record, such as a row quoted anew, belongs to no one column.
  if (!record || (edit.start == 0 && edit.end >= char_count(*record))) return site;
  const auto column = column_at(*record, edit.start);
  // A column past the group's headings names no heading, leaving only the group set.
  if (column && *column < group->headings.size()) site.heading = group->headings[*column];
  return site;
}

namespace detail {

FixRecord make_fix(FixKind kind, std::string label, std::optional<std::uint32_t> line, bool risk,
                   std::vector<FixEdit> edits) {
  // The rule is always taken from the kind, so the fix is filed under its kind's rule whatever
  // label it carries.
  return FixRecord{kind, std::move(label), std::string(fix_kind_rule(kind)), line, risk, std::move(edits)};
}

// Only exactly one takes the singular; zero reads as plural, as in "0 cells".
std::string_view plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

const std::string_view kLabelNormalizeCrlf = "Normalise all line endings to CRLF (Rule 2a)";
const std::string_view kLabelStripBom = "Strip the UTF-8 byte-order mark (Rule 1)";
const std::string_view kLabelInsertTranDlim =
    "Insert the default record-link delimiter \"|\" into TRAN_DLIM (Rule 11a)";
const std::string_view kLabelInsertTranRcon =
    "Insert the default record-link concatenator \"+\" into TRAN_RCON (Rule 11b)";

// `spaced` is true when at least one break became a space rather than being deleted.
std::string label_strip_embedded_cr(std::uint32_t line, bool spaced) {
  if (spaced) return "Replace embedded CR/LF on line " + number(line) + " with a space (Rule 6)";
  return "Delete embedded CR/LF on line " + number(line) + " (Rule 6)";
}

std::string label_rename_duplicate_heading(std::string_view heading, std::string_view new_name) {
  return "Rename duplicate heading " + std::string(heading) + "\u2192" + std::string(new_name) +
         " (may surface a Rule 9 unknown-heading finding)";
}

std::string label_reformat_numeric(std::string_view old_text, std::string_view new_text, std::string_view type) {
  return "Reformat " + std::string(old_text) + std::string(kArrow) + std::string(new_text) + " to match TYPE " +
         std::string(type) + " (Rule 8)";
}

std::string label_canonicalize_datetime(std::string_view old_text, std::string_view new_text) {
  return "Canonicalise datetime " + std::string(old_text) + std::string(kArrow) + std::string(new_text) +
         " (ISO 8601, Rule 8)";
}

std::string label_normalize_typography(std::uint64_t replaced, std::uint32_t line) {
  return "Replace " + number(replaced) + " non-ASCII character" + std::string(plural(replaced)) +
         " with ASCII on line " + number(line) + " (Rule 1)";
}

std::string label_pad_short_row(std::uint32_t line, std::uint64_t added, std::uint64_t headings) {
  return "Pad DATA row on line " + number(line) + " with " + number(added) + " empty field" +
         std::string(plural(added)) + " to match the " + number(headings) + "-column HEADING (Rule 4)";
}

std::string label_quote_unquoted_row(std::uint64_t fields, std::uint32_t line) {
  return "Enclose the " + number(fields) + " field" + std::string(plural(fields)) + " of the DATA row on line " +
         number(line) + " in double quotes (Rule 5)";
}

std::string label_trim_abbreviation(std::string_view value, std::string_view trimmed, std::string_view heading,
                                    std::uint64_t cells) {
  return "Trim the whitespace around abbreviation " + std::string(value) + std::string(kArrow) +
         std::string(trimmed) + " under " + std::string(heading) + " (" + number(cells) + " cell" +
         std::string(plural(cells)) + ", Rule 16)";
}

// Lists every code pair across all headings, so `listed` counts pairs rather than headings. Two
// codes under one heading give "codes as asked: A → B under H; C → D under H".
std::string label_recode_abbreviation(const RecodeMap& rewrites, std::uint64_t cells, std::uint64_t rows_removed) {
  std::string list;
  std::uint64_t listed = 0;
  for (const auto& [heading, codes] : rewrites) {
    for (const auto& [code, new_code] : codes) {
      // The post-increment puts "; " before every pair but the first.
      if (listed++ > 0) list += "; ";
      list += code + std::string(kArrow) + new_code + " under " + heading;
    }
  }
  return "Rewrite ABBR code" + std::string(plural(listed)) + " as asked: " + list + " (" + number(cells) + " cell" +
         std::string(plural(cells)) + ", " + number(rows_removed) + " ABBR row" + std::string(plural(rows_removed)) +
         " removed, Rule 16)";
}

// Returns only a suffix, beginning with a space, to be appended to another fix's label.
std::string label_repeated_key(std::uint32_t first, std::uint32_t second) {
  return " (may make the rows on lines " + number(first) + " and " + number(second) + " Rule 10a duplicates)";
}

}  // namespace detail
}  // namespace borelith
