/*
 * Records a field whose document value differs from the standard dictionary's as one readable
 * note. DICT_DESC is compared ignoring ASCII letter case; every other field is compared byte for
 * byte.
 */
#include <borelith/validator/dict_difference.h>

#include "ascii_case_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

namespace borelith {

void note_dict_difference(std::vector<std::string>& notes, std::string_view field,
                          std::optional<std::string_view> document_value, std::string_view standard_value) {
  // A field the document leaves out gets no note.
  if (!document_value) return;
  const std::string_view standard = trim_white_space(standard_value);
  const bool same = field == "DICT_DESC" ? detail::equal_ignoring_ascii_case(*document_value, standard)
                                         : *document_value == standard;
  if (same) return;
  notes.push_back(std::string(field) + " " + quoted_form(*document_value) + " vs standard " + quoted_form(standard));
}

}  // namespace borelith
