/*
 * Decodes BIFF's RK numbers to doubles and BIFF error bytes to CellError, giving nullopt for any
 * byte outside the eight listed codes.
 */
#include "biff.h"

#include <bit>

namespace borelith::excel {

double rk_value(std::uint32_t rk) {
  // Bit 1 set: a signed 30-bit integer by arithmetic shift (rk 502 gives 125); clear: the top 30
  // bits become a double's high word.
  double v = (rk & 2) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                           : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  return (rk & 1) != 0 ? v / 100 : v;
}

std::optional<CellError> biff_error(std::uint8_t code) {
  switch (code) {
    case 0x00: return CellError::Null;
    case 0x07: return CellError::Div0;
    case 0x0F: return CellError::Value;
    case 0x17: return CellError::Ref;
    case 0x1D: return CellError::Name;
    case 0x24: return CellError::Num;
    case 0x2A: return CellError::NA;
    case 0x2B: return CellError::GettingData;
    default: return std::nullopt;
  }
}

}  // namespace borelith::excel
