// The date-time reading without its shortcut for full-width texts, for the
// tests that compare the two.
#pragma once

#include <borelith/types/datetime.h>

#include <optional>
#include <string_view>

namespace borelith::detail {

// The text (already trimmed) read by the first pattern of parse_datetime
// that takes all of it.
std::optional<DateTime> datetime_by_patterns(std::string_view text);

}  // namespace borelith::detail
