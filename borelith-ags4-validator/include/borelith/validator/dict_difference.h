// How a DICT row of a document departs from the standard definition it
// restates: one short note per field that differs, for the groups rule to
// list in its finding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// Appends `field`, " ", the document's value in quoted form, " vs standard "
// and the standard value trimmed and in quoted form, when the two differ:
// for "DICT_DESC" ignoring ASCII letter case, for every other field byte for
// byte. Only the standard value is trimmed. A document value of none (the
// DICT group has no such column) appends nothing.
void note_dict_difference(std::vector<std::string>& notes, std::string_view field,
                          std::optional<std::string_view> document_value, std::string_view standard_value);

}  // namespace borelith
