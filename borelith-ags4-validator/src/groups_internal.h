// The steps of the group rules module (Rules 13 to 18 and their notices).
// check_groups (rules/groups.cpp) runs them in one fixed order and decides
// which warning and FYI steps run; each step appends only, with an empty
// Location, and never fails.
//
// Conventions of every step: a group is found by its exact code; the column
// of a heading is the first HEADING field equal to it byte for byte
// (heading_column); cells are read raw unless a step trims them.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/findings.h>

#include <cstdint>
#include <set>
#include <string_view>

namespace borelith::detail {

// The key of the notices about abbreviations, which the group rules and the
// abbreviation rules both give.
inline constexpr std::string_view kFyi16 = "FYI (Related to Rule 16)";

// The distinct non-empty raw cells of a column over the group's DATA rows,
// in byte order; rows without the cell are passed over.
std::set<std::string_view> column_values(const ParsedGroup& group, std::uint32_t column);

// Rules 13 and 14: the group exists and has exactly one DATA row.
void check_group_row_count(const ParsedFile& doc, std::string_view code, std::string_view key, FindingsMap& map);

// TRAN_AGS that is none of the edition numbers, under the caller's key and tier.
void check_tran_ags(const ParsedFile& doc, FindingsMap& map, std::string_view key, Severity severity);

// Rule 15: every unit of a UNIT row or a PU column is listed in UNIT_UNIT.
void check_unit_definitions(const ParsedFile& doc, FindingsMap& map);

// Rule 17: every TYPE-row code is listed in TYPE_TYPE.
void check_type_definitions(const ParsedFile& doc, FindingsMap& map);

// Rule 16: every code of a PA cell is declared in ABBR under its heading;
// with include_fyi, a whitespace or "did you mean" notice per undefined code.
void check_abbreviation_definitions(const ParsedFile& doc, const DictView& view, const CheckOptions& options,
                                    FindingsMap& map);

// ABBR rows whose description is not the standard one (FYI).
void check_abbr_descriptions(const ParsedFile& doc, const DictView& view, FindingsMap& map);

// ABBR rows declaring, under a heading with standard codes, a code the
// standard list lacks (FYI).
void check_abbr_standard_codes(const ParsedFile& doc, const DictView& view, FindingsMap& map);

// Codes under one ABBR heading that differ only by letter case, under the
// caller's key and tier.
void check_abbr_case(const ParsedFile& doc, FindingsMap& map, std::string_view key, Severity severity);

// Rule 18 (a DICT group when Rule 9 found non-standard headings), then, as
// the options ask, DICT rows that redeclare standard definitions and a
// malformed DICT group. Reads the Rule 9 findings already in `map`.
void check_dict_group(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map);

}  // namespace borelith::detail
