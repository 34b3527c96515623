// Little-endian numbers in the binary workbook formats (the compound file,
// BIFF8 and BIFF12). Each reads from a pointer the caller has checked.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace borelith::excel {

inline std::uint16_t le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::uint64_t le64(const char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

inline double le_double(const char* p) { return std::bit_cast<double>(le64(p)); }

}  // namespace borelith::excel
