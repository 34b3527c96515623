// The Rule 8 judgement of one non-empty DT cell against its column's UNIT,
// which lays out the value with the placeholder letters d, h, m, s, y.
#pragma once

#include <optional>
#include <string_view>

#include <borelith/types/datetime.h>

namespace borelith::detail {

// True when the cell has the UNIT's shape, reads as a real date and time,
// and lies within 1677-09-21T00:12:43 .. 2262-04-11T23:47:16 (the range of
// nanosecond timestamps that downstream data tools hold).
bool datetime_cell_passes(std::string_view cell, std::string_view unit);

// One UNIT read once for the many cells of its column: passes(cell) is
// datetime_cell_passes(cell, unit). A UNIT of ASCII characters without
// surrounding white space (every UNIT in practice) fixes the cell's length
// and the class of each of its bytes (DateTimeLayout), so a cell is judged
// byte by byte; any other UNIT is handed to datetime_cell_passes. The
// UNIT's text must outlive the object.
class DateTimeUnit {
 public:
  explicit DateTimeUnit(std::string_view unit);
  bool passes(std::string_view cell) const;

 private:
  std::string_view unit_;
  std::optional<DateTimeLayout> layout_;  // for a UNIT judged byte by byte
};

}  // namespace borelith::detail
