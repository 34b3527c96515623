// The rule catalogue: one JSON text describing the 27 AGS4 rules this
// validator applies ("schema_version" 1, then "rules", each with "rule",
// "title", "checks", "severity", "fixable" and "observations").
//
// The text is constant data of the build, kept as the file
// src/rule_catalogue.json (UTF-8, two-space indent, CR LF line breaks) and
// embedded byte for byte; the engine fingerprint covers it.
#pragma once

#include <string_view>

namespace borelith {

std::string_view rule_catalogue_json();

}  // namespace borelith
