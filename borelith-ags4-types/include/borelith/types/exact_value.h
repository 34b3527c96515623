// Whether a cell's text reads to its typed value without loss, and the
// comparison of two cells that a revision diff and a merge share: a change
// may never hide behind a lossy read.
#pragma once

#include <optional>
#include <string_view>

#include <borelith/types/ags_value.h>

namespace borelith {

// The typed value of a cell under its TYPE code (parse_ags_value) when the
// text reads exactly; none when it reads to null or with loss. Exactness is
// decided from the text itself, whatever route the value took:
//   - a number is exact when the text's decimal value equals the value's own
//     shortest decimal form: "1.2" under 0DP (fraction dropped), an integer
//     text beyond what the value carries, or a decimal text with more
//     significant digits than a double keeps, is inexact. Two exact texts
//     thus read to equal numbers exactly when their decimal values are equal
//     ("1.50" and "1.5", " 5" and "5", "1e3" and "1000" under 0DP);
//   - a date-time is inexact when its fraction of a second has a non-zero
//     digit beyond the nanosecond;
//   - texts and booleans read exactly (texts are trimmed; "Y" is true).
std::optional<AgsValue> parse_ags_value_exact(std::optional<std::string_view> raw, std::string_view code);

// Two cells hold the same content when both are absent, both texts are
// present and identical byte for byte, or both read exactly to equal typed
// values (an integer never equals a decimal). A cell that is absent, blank,
// unreadable or read with loss equals only the identical text.
bool cells_equivalent(std::optional<std::string_view> a, std::string_view type_a,
                      std::optional<std::string_view> b, std::string_view type_b);

}  // namespace borelith
