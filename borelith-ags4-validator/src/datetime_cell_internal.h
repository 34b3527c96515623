// The Rule 8 judgement of one non-empty DT cell against its column's UNIT,
// which lays out the value with the placeholder letters d, h, m, s, y.
#pragma once

#include <string_view>

namespace borelith::detail {

// True when the cell has the UNIT's shape, reads as a real date and time,
// and lies within 1677-09-21T00:12:43 .. 2262-04-11T23:47:16 (the range of
// nanosecond timestamps that downstream data tools hold).
bool datetime_cell_passes(std::string_view cell, std::string_view unit);

}  // namespace borelith::detail
