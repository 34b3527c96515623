// Rules 13 to 18: the PROJ and TRAN groups and the supporting UNIT, ABBR,
// TYPE and DICT groups, with the notices that go with them. This file holds
// the entry with the order and gating of the steps, the presence rules, the
// TRAN_AGS notice and the UNIT and TYPE definition rules; the ABBR steps are
// in abbreviations.cpp, the DICT steps in dict_group.cpp.
#include "groups_internal.h"
#include "lookup_indexes_internal.h"
#include "rule_modules_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/validator/validate.h>

#include <array>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule13 = "AGS Format Rule 13";
constexpr std::string_view kRule14 = "AGS Format Rule 14";
constexpr std::string_view kRule15 = "AGS Format Rule 15";
constexpr std::string_view kRule17 = "AGS Format Rule 17";
constexpr std::string_view kWarning14 = "Warning (Related to Rule 14)";
constexpr std::string_view kWarning16 = "Warning (Related to Rule 16)";
constexpr std::string_view kFyi = "FYI";

// "4.0" is accepted as well, though no edition has that name.
constexpr std::array<std::string_view, 6> kRecognisedAgsVersions = {"4.0.3", "4.0.4", "4.1.1", "4.0", "4.1", "4.2"};

}  // namespace

// Blank cells are dropped, and the result is a set in byte order, so each distinct value appears
// once.
std::set<std::string_view> column_values(const ParsedGroup& group, std::uint32_t column) {
  // Rows repeat a few values many times: the distinct ones are found through
  // a hash table first, and only they are put in byte order.
  std::set<std::string_view> out;
  for (std::string_view cell : distinct_cells(group, column)) {
    if (!cell.empty()) out.insert(cell);
  }
  return out;
}

// A missing group gives one error with no line, and a group with no rows gives an error on its
// GROUP line. Otherwise every row after the first gets its own error, so three DATA rows give two
// errors, on rows 2 and 3.
void check_group_row_count(const ParsedFile& doc, std::string_view code, std::string_view key, FindingsMap& map) {
  const std::string name(code);
  const ParsedGroup* g = doc.group(code);
  if (g == nullptr) {
    push_error(map, key, std::nullopt, code, name + " group not found.");
    return;
  }
  if (g->rows.empty()) {
    push_error(map, key, g->group_line, code, "The " + name + " group must contain at least one DATA row.");
    return;
  }
  for (std::size_t r = 1; r < g->rows.size(); ++r) {
    push_error(map, key, g->rows[r].line, code, "The " + name + " group must contain only one DATA row.");
  }
}

// Nothing is reported when there is no TRAN_AGS value. The value must match a listed edition byte
// for byte. The finding carries no line and an empty location.
void check_tran_ags(const ParsedFile& doc, FindingsMap& map, std::string_view key, Severity severity) {
  const std::optional<std::string> value = tran_ags_value(doc);
  if (!value) return;
  for (std::string_view known : kRecognisedAgsVersions) {
    if (*value == known) return;
  }
  push_finding(map, key, std::nullopt, "TRAN",
               "TRAN_AGS is not a recognized AGS4 version: " + quoted_form(*value) +
                   ". The standard editions are 4.0.3 / 4.0.4 / 4.1 / 4.1.1 / 4.2.",
               Location{}, severity);
}

// Gathers units from each group's UNIT row and from the cells of columns whose TYPE is PU. The
// UNIT group itself is included. Each unit is then checked against the UNIT_UNIT values.
void check_unit_definitions(const ParsedFile& doc, FindingsMap& map) {
  const ParsedGroup* unit_group = doc.group("UNIT");
  if (unit_group == nullptr) {
    push_error_text(map, kRule15, std::nullopt, "UNIT", "UNIT group not found.");
    return;
  }
  FirstUseMap in_use;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    const std::string row_place = "the UNIT row of " + code;
    for (const std::string& unit : g->units) note_unit_first_use(unit, row_place, in_use);
    for (std::uint32_t i = 0; i < g->types.size(); ++i) {
      // Trimmed, so a TYPE cell of " PU " still marks its column as holding units.
      if (trim_white_space(g->types[i]) != "PU") continue;
      const std::string place =
          "column " + (i < g->headings.size() ? g->headings[i] : std::string("?")) + " of " + code;
      for (std::string_view unit : column_values(*g, i)) note_unit_first_use(unit, place, in_use);
    }
  }
  std::set<std::string_view> defined;
  // When UNIT_UNIT is absent, nothing counts as defined and every unit in use is reported.
  if (const std::optional<std::uint32_t> column = heading_column(*unit_group, "UNIT_UNIT")) {
    defined = column_values(*unit_group, *column);
  }
  for (const auto& [unit, place] : in_use) {
    if (defined.contains(unit)) continue;
    push_error(map, kRule15, std::nullopt, "UNIT",
               "Unit " + quoted_form(unit) + " (first used in " + place + ") is not defined in the UNIT group.");
  }
}

// Every trimmed TYPE cell in the file except empty ones and "TYPE" must appear under TYPE_TYPE.
// Each undefined type is reported once, in byte order.
void check_type_definitions(const ParsedFile& doc, FindingsMap& map) {
  const ParsedGroup* type_group = doc.group("TYPE");
  if (type_group == nullptr) {
    push_error_text(map, kRule17, std::nullopt, "TYPE", "TYPE group not found.");
    return;
  }
  std::set<std::string_view> defined;
  if (const std::optional<std::uint32_t> column = heading_column(*type_group, "TYPE_TYPE")) {
    defined = column_values(*type_group, *column);
  }
  std::set<std::string_view> in_use;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    for (const std::string& field : g->types) {
      const std::string_view type = trim_white_space(field);
      if (!type.empty() && type != "TYPE") in_use.insert(type);
    }
  }
  for (std::string_view type : in_use) {
    if (defined.contains(type)) continue;
    push_error(map, kRule17, std::nullopt, "TYPE",
               "Data type " + quoted_form(type) + " is not defined in the TYPE group.");
  }
}

// Runs the error rules first, then the optional notices. TRAN_AGS is reported as a warning when
// warnings are on, else as an FYI when FYIs are on, never both. The ABBR case check is a warning
// only for edition 4.2 with warnings on; otherwise it becomes an FYI. For example, warnings on,
// edition 4.1 and FYIs on give the FYI form.
void check_groups(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map) {
  const bool warnings = options.include_warnings;
  const bool fyi = options.include_fyi;
  const bool edition_4_2 = view.edition == DictVersion::V4_2;
  check_group_row_count(doc, "PROJ", kRule13, map);
  check_group_row_count(doc, "TRAN", kRule14, map);
  check_unit_definitions(doc, map);
  check_abbreviation_definitions(doc, view, options, map);
  check_type_definitions(doc, map);
  check_dict_group(doc, view, options, map);
  if (warnings) check_tran_ags(doc, map, kWarning14, Severity::Warning);
  if (warnings && edition_4_2) check_abbr_case(doc, map, kWarning16, Severity::Warning);
  if (fyi && !warnings) check_tran_ags(doc, map, kFyi, Severity::Fyi);
  if (fyi) check_abbr_descriptions(doc, view, map);
  if (fyi) check_abbr_standard_codes(doc, view, map);
  if (fyi && !(warnings && edition_4_2)) check_abbr_case(doc, map, kFyi16, Severity::Fyi);
}

}  // namespace borelith::detail
