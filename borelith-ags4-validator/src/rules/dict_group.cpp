// The document's own DICT group: Rule 18 (a file with non-standard headings
// must define them in a DICT group), DICT rows that restate a group or
// heading the standard dictionary already defines (the standard definition
// applies; a warning when reading DICT literally would mislead), and a DICT
// group too malformed for its definitions to be checked.
#include "ascii_case_internal.h"
#include "groups_internal.h"
#include "lookup_indexes_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/validator/dict_difference.h>
#include <borelith/validator/status_tokens.h>

#include <array>

namespace borelith::detail {
namespace {

// Looked up in the map to learn whether any Rule 9 finding was already pushed.
constexpr std::string_view kRule9 = "AGS Format Rule 9";
constexpr std::string_view kRule18 = "AGS Format Rule 18";
constexpr std::string_view kWarning18 = "Warning (Related to Rule 18)";
constexpr std::string_view kFyi18 = "FYI (Related to Rule 18)";

// Becomes the reason of a group redeclaration whose parent differs, and any non-empty reason turns
// the finding into a warning.
constexpr std::string_view kParentReason =
    "it gives the group a different parent, so a reader that takes DICT literally gets the group hierarchy wrong";
constexpr std::string_view kKeyReason =
    "it drops KEY, so a reader that takes DICT literally gets the row key wrong";

// Whether the status names KEY anywhere, in any ASCII letter case.
bool status_mentions_key(std::string_view status) {
  // Tests every three-character window, so "KEY" inside a longer token also counts; a status
  // shorter than three characters never does.
  for (std::size_t i = 0; i + 3 <= status.size(); ++i) {
    if (equal_ignoring_ascii_case(status.substr(i, 3), "KEY")) return true;
  }
  return false;
}

struct DictColumns {
  // Each entry holds the column of its DICT heading, and is none when the DICT group's HEADING row
  // lacks that heading.
  std::optional<std::uint32_t> type, group, heading, status, data_type, unit, parent, description;
};

DictColumns dict_columns(const ParsedGroup& dict) {
  return {heading_column(dict, "DICT_TYPE"), heading_column(dict, "DICT_GRP"),  heading_column(dict, "DICT_HDNG"),
          heading_column(dict, "DICT_STAT"), heading_column(dict, "DICT_DTYP"), heading_column(dict, "DICT_UNIT"),
          heading_column(dict, "DICT_PGRP"), heading_column(dict, "DICT_DESC")};
}

// The cell of an existing column trimmed (a missing cell is empty); none
// when the column does not exist.
std::optional<std::string_view> trimmed_cell(const ParsedGroup& dict, const ParsedRow& row,
                                             std::optional<std::uint32_t> column) {
  // A missing column gives none while a missing or blank cell gives an empty text, and callers
  // pass this distinction on.
  if (!column) return std::nullopt;
  return trim_white_space(cell_text(dict, row, *column).value_or(std::string_view()));
}

struct Redeclaration {
  std::string subject;
  std::vector<std::string> differences;
  // The subject names what is restated, and differences lists field by field where the row departs
  // from the standard.
  std::string_view reason;  // empty: none
};

std::optional<Redeclaration> group_redeclaration(const ParsedGroup& dict, const ParsedRow& row,
                                                 const DictColumns& cols, const DictView& standard,
                                                 std::string_view g) {
  // Only groups the standard dictionary knows are redeclarations; a DICT row for a custom group
  // gives none.
  const std::optional<GroupDef> def = group_def(standard, g);
  if (!def) return std::nullopt;
  Redeclaration out{"group " + std::string(g) + ", a standard group", {}, {}};
  if (std::optional<std::string_view> parent = trimmed_cell(dict, row, cols.parent)) {
    // "-" is read as an empty parent before the comparison and the note.
    if (*parent == "-") parent = std::string_view();
    // Any difference from the standard parent sets the reason, whatever the new parent is.
    if (*parent != def->parent) out.reason = kParentReason;
    note_dict_difference(out.differences, "DICT_PGRP", parent, def->parent);
  }
  note_dict_difference(out.differences, "DICT_DESC", trimmed_cell(dict, row, cols.description), def->description);
  return out;
}

std::optional<Redeclaration> heading_redeclaration(const ParsedGroup& dict, const ParsedRow& row,
                                                   const DictColumns& cols, const DictView& standard,
                                                   std::string_view g) {
  const std::optional<std::string_view> h = trimmed_cell(dict, row, cols.heading);
  // A heading row without a DICT_HDNG column or with a blank heading is not matched.
  if (!h || h->empty()) return std::nullopt;
  const std::optional<HeadingDef> def = heading_def(standard, g, *h);
  if (!def) return std::nullopt;
  Redeclaration out{std::string(g) + "." + std::string(*h) + ", a standard heading", {}, {}};
  if (const std::optional<std::string_view> status = trimmed_cell(dict, row, cols.status)) {
    // The reason is set only when the standard status mentions KEY and the DICT status does not;
    // adding KEY never sets it.
    if (status_mentions_key(def->status) && !status_mentions_key(*status)) out.reason = kKeyReason;
    // Statuses are compared as token lists, so a status whose tokens match the standard is not
    // listed as different.
    if (status_tokens(*status) != status_tokens(def->status)) {
      note_dict_difference(out.differences, "DICT_STAT", status, def->status);
    }
  }
  note_dict_difference(out.differences, "DICT_DTYP", trimmed_cell(dict, row, cols.data_type), def->type);
  note_dict_difference(out.differences, "DICT_UNIT", trimmed_cell(dict, row, cols.unit), def->unit);
  note_dict_difference(out.differences, "DICT_DESC", trimmed_cell(dict, row, cols.description), def->description);
  return out;
}

void check_redeclarations(const ParsedGroup& dict, const DictColumns& cols, const DictView& view,
                          const CheckOptions& options, FindingsMap& map) {
  // Without a DICT_GRP column no row can name a group.
  if (!cols.group) return;
  // The comparison is against the edition's standard tables only, never against definitions the
  // DICT group itself adds.
  const DictView standard{view.edition};
  for (const ParsedRow& row : dict.rows) {
    // cols.group exists here, so trimmed_cell always returns a value.
    const std::string_view g = *trimmed_cell(dict, row, cols.group);
    if (g.empty()) continue;
    const std::optional<std::string_view> type = trimmed_cell(dict, row, cols.type);
    // Only a DICT_TYPE of "group", in any letter case, makes a group row; every other row,
    // including rows of a DICT without DICT_TYPE, is judged as a heading row.
    const bool group_row = type && equal_ignoring_ascii_case(*type, "group");
    const std::optional<Redeclaration> r = group_row ? group_redeclaration(dict, row, cols, standard, g)
                                                     : heading_redeclaration(dict, row, cols, standard, g);
    if (!r) continue;
    // Subject and edition first, then any differences in parentheses joined by ", ".
    std::string text = "DICT declares " + r->subject + " in " + std::string(view.edition.text());
    if (!r->differences.empty()) {
      text += " (";
      for (std::size_t i = 0; i < r->differences.size(); ++i) {
        if (i > 0) text += ", ";
        text += r->differences[i];
      }
      text += ")";
    }
    // A row with a reason becomes an FYI when warnings are off but FYIs are on; a row without a
    // reason can only ever be an FYI.
    if (!r->reason.empty() && options.include_warnings) {
      push_finding(map, kWarning18, row.line, "DICT",
                   text + "; " + std::string(r->reason) + ". The standard definition applies.", Location{},
                   Severity::Warning);
    } else if (options.include_fyi) {
      push_finding(map, kFyi18, row.line, "DICT", text + "; the standard definition applies.", Location{},
                   Severity::Fyi);
    }
  }
}

void check_structure(const ParsedGroup& dict, const DictColumns& cols, FindingsMap& map) {
  // Without a HEADING row the findings point at the GROUP line.
  const std::uint32_t header_line = dict.heading_line.value_or(dict.group_line);
  const std::array<std::pair<std::string_view, std::optional<std::uint32_t>>, 3> required = {
      {{"DICT_TYPE", cols.type}, {"DICT_GRP", cols.group}, {"DICT_HDNG", cols.heading}}};
  // One warning for each of the three required columns that is absent.
  for (const auto& [name, column] : required) {
    if (column) continue;
    push_finding(map, kWarning18, header_line, "DICT",
                 "DICT group is missing the required " + std::string(name) +
                     " column; its non-standard definitions can't be validated.",
                 Location{}, Severity::Warning);
  }
  // Rows can be checked only when DICT_GRP exists.
  if (!cols.group) return;
  for (const ParsedRow& row : dict.rows) {
    const std::optional<std::string_view> g = cell_text(dict, row, *cols.group);
    // A missing cell and an empty cell both count as blank.
    if (!g || g->empty()) {
      push_finding(map, kWarning18, row.line, "DICT",
                   "DICT row has a blank DICT_GRP \u2014 every DICT definition must name the group it belongs to.",
                   Location{}, Severity::Warning);
      continue;
    }
    const std::optional<std::string_view> type = cols.type ? cell_text(dict, row, *cols.type) : std::nullopt;
    // Only rows whose DICT_TYPE reads "heading", in any case, need a heading; rows are skipped
    // when the DICT_TYPE column is absent.
    if (!type || !equal_ignoring_ascii_case(*type, "heading")) continue;
    const std::optional<std::string_view> h = cols.heading ? cell_text(dict, row, *cols.heading) : std::nullopt;
    // An absent DICT_HDNG column and an empty cell both draw the warning.
    if (h && !h->empty()) continue;
    push_finding(map, kWarning18, row.line, "DICT",
                 "DICT row defines a HEADING for group " + quoted_form(*g) + " but DICT_HDNG is blank.", Location{},
                 Severity::Warning);
  }
}

}  // namespace

void check_dict_group(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map) {
  const ParsedGroup* dict = doc.group("DICT");
  if (dict == nullptr) {
    // Depends on the Rule 9 findings already being in the map, so this must run after the module
    // that pushes Rule 9; run earlier, it would never report the missing DICT group.
    if (map.contains(kRule9)) {
      push_error_text(map, kRule18, std::nullopt, "DICT",
                      "DICT group not found, but the file uses non-standard headings (see Rule 9) that must be "
                      "defined in a DICT group.");
    }
    return;
  }
  const DictColumns cols = dict_columns(*dict);
  // Redeclarations can yield either tier, so they run when either is asked for; the structure
  // checks push only warnings.
  if (options.include_warnings || options.include_fyi) check_redeclarations(*dict, cols, view, options, map);
  if (options.include_warnings) check_structure(*dict, cols, map);
}

}  // namespace borelith::detail
