// Unicode letter case for the dictionary's code comparisons.
#pragma once

#include <string>
#include <string_view>

namespace borelith::detail {

// The full default lower-case mapping of a whole UTF-8 string (context
// rules such as final sigma included, no locale tailoring). Ill-formed
// UTF-8 sequences become U+FFFD first.
std::string lower_full(std::string_view text);

}  // namespace borelith::detail
