// The number readings without their shortcuts for short plain texts, for
// the tests that compare the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace borelith::detail {

// parse_number by the number grammar and the correctly rounded conversion.
std::optional<double> number_in_full(std::string_view text);

// parse_integer_value by the grammar's own checks and conversions.
std::optional<std::int64_t> integer_value_in_full(std::string_view text);

}  // namespace borelith::detail
