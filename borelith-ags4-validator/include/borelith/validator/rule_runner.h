// Every AGS4 rule applied to one parsed document, in one fixed order, into
// one findings map. This is the only place that decides the order; it is
// part of the result (findings under a key shared by two rules keep it, and
// the group rules read what the earlier rules pushed).
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/findings.h>

namespace borelith {

// Line format, structure, naming, dictionary, typed values, the declared-TYPE
// step, relational, references, groups. Reads include_warnings and
// include_fyi; never fails.
void run_rules(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map);

}  // namespace borelith
