// The encodings by identifier and by label.
#include "borelith/platform/encoding.h"

#include <algorithm>

#include "encoding_tables_internal.h"

namespace borelith {

// Indexes the table by the enumerator's value, so id must lie below kEncodingCount.
const Encoding& encoding_of(EncodingId id) {
  return detail::kEncodings[static_cast<std::size_t>(id)];
}

const Encoding* encoding_for_label(std::string_view label) {
  const detail::LabelEntry* first = detail::kLabels;
  const detail::LabelEntry* last = first + detail::kLabelCount;
  // Binary search needs kLabels sorted by byte order; matching is exact, so callers must trim and
  // lower-case the label first.
  const detail::LabelEntry* hit = std::lower_bound(
      first, last, label,
      [](const detail::LabelEntry& e, std::string_view l) { return e.label < l; });
  // lower_bound stops at the first entry not below label, so an unknown label lands on a neighbour
  // and fails here.
  if (hit == last || hit->label != label) return nullptr;
  return &encoding_of(hit->id);
}

bool encoding_is_wide(const Encoding& enc) {
  return enc.id == EncodingId::Utf16Le || enc.id == EncodingId::Utf16Be;
}

}  // namespace borelith
