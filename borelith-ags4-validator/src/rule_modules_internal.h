// The rule modules, each answering some of the AGS4 rules. The rule runner
// calls them in one fixed order into one findings map. None fails or stops
// early: every problem becomes a finding, appended in the module's own order.
// Warning- and FYI-tier findings are pushed only when the options ask.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/findings.h>

namespace borelith::detail {

// Rules 1, 3, 5, 6 judged on each physical record as text. Reads only
// include_fyi.
void check_line_format(const ParsedFile& doc, const CheckOptions& options, FindingsMap& map);

// Rules 2, 2a, 2b, 4: rows outside groups, record terminators, the place of
// the UNIT and TYPE rows, field counts.
void check_structure(const ParsedFile& doc, FindingsMap& map);

// Rules 19, 19a, 19b: the shape of group codes and heading names.
void check_naming(const ParsedFile& doc, FindingsMap& map);

// Rules 7 and 9: duplicate headings, headings neither the dictionary nor the
// document's DICT group knows, and heading order. Reads the document's DICT
// group itself and layers it over `view`.
void check_dictionary(const ParsedFile& doc, const DictView& view, FindingsMap& map);

// Rule 8: DATA cells against their group's TYPE row; unique IDs.
void check_typed_values(const ParsedFile& doc, FindingsMap& map);

// Rules 10a-c, 11a-c: keys, required fields, parent links, record links.
void check_relational(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map);

// Rules 19b, 20: headings borrowed from other groups, FILE_FSET references.
void check_references(const ParsedFile& doc, const DictView& view, FindingsMap& map);

// Rules 13 to 18: PROJ, TRAN and the supporting UNIT, ABBR, TYPE, DICT groups.
void check_groups(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map);

}  // namespace borelith::detail
