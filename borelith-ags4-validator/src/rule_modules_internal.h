// The rule modules, each answering some of the AGS4 rules. The rule runner
// calls them in one fixed order into one findings map. None fails or stops
// early: every problem becomes a finding, appended in the module's own order.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/findings.h>

namespace borelith::detail {

// Rules 1, 3, 5, 6 judged on each physical record as text. Reads only
// include_fyi.
void check_line_format(const ParsedFile& doc, const CheckOptions& options, FindingsMap& map);

// Rules 2, 2a, 2b, 4: rows outside groups, record terminators, the place of
// the UNIT and TYPE rows, field counts.
void check_structure(const ParsedFile& doc, FindingsMap& map);

}  // namespace borelith::detail
