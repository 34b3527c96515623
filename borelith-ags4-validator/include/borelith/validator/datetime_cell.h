// The Rule 8 judgement of one non-empty DT cell against its column's UNIT,
// which lays out the value with the placeholder letters d, h, m, s, y. The
// check asks it of every DT cell; a writer of DT cells asks it of what it
// writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <borelith/types/datetime.h>

namespace borelith {

// The first and the last instant a DT cell may stand for, ends included:
// the range of nanosecond timestamps that downstream data tools hold.
inline constexpr std::string_view kFirstCheckedDateTime = "1677-09-21T00:12:43";
inline constexpr std::string_view kLastCheckedDateTime = "2262-04-11T23:47:16";

// Whether the values a cell gives under its UNIT form a real date and time
// of day (a second of 60 taken as 59) within those instants.
bool datetime_fields_pass(const UnitFields& f);

// True when the cell has the UNIT's shape, reads as a real date and time,
// and lies within kFirstCheckedDateTime .. kLastCheckedDateTime.
bool datetime_cell_passes(std::string_view cell, std::string_view unit);

// One UNIT read once for the many cells of its column: passes(cell) is
// datetime_cell_passes(cell, unit). A UNIT of ASCII characters without
// surrounding white space (every UNIT in practice) fixes the cell's length
// and the class of each of its bytes (DateTimeLayout), so a cell is judged
// byte by byte; any other UNIT is handed to datetime_cell_passes.
class DateTimeUnit {
 public:
  explicit DateTimeUnit(std::string_view unit);
  bool passes(std::string_view cell) const;
  // Whether a cell is judged byte by byte, by DateTimeLayout(unit): then a
  // text that layout writes from `f` (text_of), each field the UNIT does
  // not name left at its default, passes exactly when `f` passes
  // datetime_fields_pass ("2024" under yyyy passes, though 2024-02-30
  // does not).
  bool judged_by_layout() const { return layout_.has_value(); }

 private:
  std::string unit_;
  std::optional<DateTimeLayout> layout_;  // for a UNIT judged byte by byte
};

}  // namespace borelith
