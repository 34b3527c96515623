// The Rule 8 judgement of one non-empty DT cell against its column's UNIT,
// which lays out the value with the placeholder letters d, h, m, s, y.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace borelith::detail {

// True when the cell has the UNIT's shape, reads as a real date and time,
// and lies within 1677-09-21T00:12:43 .. 2262-04-11T23:47:16 (the range of
// nanosecond timestamps that downstream data tools hold).
bool datetime_cell_passes(std::string_view cell, std::string_view unit);

// One UNIT read once for the many cells of its column: passes(cell) is
// datetime_cell_passes(cell, unit). A UNIT of ASCII characters without
// surrounding white space (every UNIT in practice) fixes the cell's length
// and the class of each of its bytes, so a cell is judged byte by byte;
// any other UNIT is handed to datetime_cell_passes. The UNIT's text must
// outlive the object.
class DateTimeUnit {
 public:
  explicit DateTimeUnit(std::string_view unit);
  bool passes(std::string_view cell) const;

 private:
  enum class Field : std::uint8_t { Year, TwoDigitYear, Month, Day, Hour, Minute, Second };
  struct Run {
    Field field;
    std::uint32_t start, length;
  };
  enum class Byte : std::uint8_t { Literal, Digit, Sign };
  std::string_view unit_;
  bool compiled_ = false;
  bool never_ = false;  // a placeholder run no cell can satisfy
  std::vector<Byte> bytes_;  // what the cell's byte at each place must be
  std::vector<Run> runs_;
};

}  // namespace borelith::detail
