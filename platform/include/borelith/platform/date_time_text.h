// Dates and times of day as ISO 8601 texts, the one layout every writer of
// the engine uses: "2024-01-31" (years outside 0000 to 9999 with "-" or "+"
// before them) and "12:30:00" with a fraction only when it is not zero, in
// 3, 6 or 9 digits, the fewest that are exact ("12:30:00.500").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace borelith {

// The write_ forms put the text at p and return its end; p must have room
// for kIsoDateRoom bytes (a date), kIsoTimeRoom (a time) or their sum. The
// append_ forms add the same text to a string.
inline constexpr std::size_t kIsoDateRoom = 28;  // a sign, 20 digits, "-mm-dd"
inline constexpr std::size_t kIsoTimeRoom = 18;  // "hh:mm:ss.nnnnnnnnn"

// v in decimal, at least `width` digits (zeros before; width at most 20).
inline char* write_padded(char* p, std::uint64_t v, int width) {
  if (width == 2 && v < 100) {  // months, days, hours, minutes, seconds
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
  }
  if (width == 4 && v < 10000) {  // years
    p[0] = static_cast<char>('0' + v / 1000);
    p[1] = static_cast<char>('0' + v / 100 % 10);
    p[2] = static_cast<char>('0' + v / 10 % 10);
    p[3] = static_cast<char>('0' + v % 10);
    return p + 4;
  }
  std::size_t n = 1;
  for (std::uint64_t rest = v / 10; rest != 0; rest /= 10) ++n;
  const std::size_t total = n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) : n;
  char* q = p + total;
  do {
    *--q = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (q != p) *--q = '0';
  return p + total;
}

inline char* write_iso_date(char* p, std::int64_t year, unsigned month, unsigned day) {
  if (year < 0) {
    *p++ = '-';
    p = write_padded(p, static_cast<std::uint64_t>(-year), 4);
  } else {
    if (year > 9999) *p++ = '+';
    p = write_padded(p, static_cast<std::uint64_t>(year), 4);
  }
  *p++ = '-';
  p = write_padded(p, month, 2);
  *p++ = '-';
  return write_padded(p, day, 2);
}

// ".500" for half a second (nanoseconds below 10^9); nothing for none.
inline char* write_fraction(char* p, std::uint64_t nanoseconds) {
  if (nanoseconds == 0) return p;
  *p++ = '.';
  if (nanoseconds % 1'000'000 == 0) return write_padded(p, nanoseconds / 1'000'000, 3);
  if (nanoseconds % 1'000 == 0) return write_padded(p, nanoseconds / 1'000, 6);
  return write_padded(p, nanoseconds, 9);
}

inline char* write_iso_time(char* p, unsigned hour, unsigned minute, unsigned second, std::uint64_t nanoseconds) {
  p = write_padded(p, hour, 2);
  *p++ = ':';
  p = write_padded(p, minute, 2);
  *p++ = ':';
  p = write_padded(p, second, 2);
  return write_fraction(p, nanoseconds);
}

inline void append_iso_date(std::string& out, std::int64_t year, unsigned month, unsigned day) {
  char text[kIsoDateRoom];
  out.append(text, write_iso_date(text, year, month, day));
}

inline void append_fraction(std::string& out, std::uint64_t nanoseconds) {
  char text[kIsoTimeRoom];
  out.append(text, write_fraction(text, nanoseconds));
}

inline void append_iso_time(std::string& out, unsigned hour, unsigned minute, unsigned second,
                            std::uint64_t nanoseconds) {
  char text[kIsoTimeRoom];
  out.append(text, write_iso_time(text, hour, minute, second, nanoseconds));
}

}  // namespace borelith
