// Dates and times of day as ISO 8601 texts, the one layout every writer of
// the engine uses: "2024-01-31" (years outside 0000 to 9999 with "-" or "+"
// before them) and "12:30:00" with a fraction only when it is not zero, in
// 3, 6 or 9 digits, the fewest that are exact ("12:30:00.500").
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace borelith {

// v in decimal, at least `width` digits (zeros before).
inline void append_padded(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

inline void append_iso_date(std::string& out, std::int64_t year, unsigned month, unsigned day) {
  if (year < 0) {
    out += '-';
    append_padded(out, static_cast<std::uint64_t>(-year), 4);
  } else {
    if (year > 9999) out += '+';
    append_padded(out, static_cast<std::uint64_t>(year), 4);
  }
  out += '-';
  append_padded(out, month, 2);
  out += '-';
  append_padded(out, day, 2);
}

// ".500" for half a second (nanoseconds below 10^9); nothing for none.
inline void append_fraction(std::string& out, std::uint64_t nanoseconds) {
  if (nanoseconds == 0) return;
  out += '.';
  if (nanoseconds % 1'000'000 == 0) {
    append_padded(out, nanoseconds / 1'000'000, 3);
  } else if (nanoseconds % 1'000 == 0) {
    append_padded(out, nanoseconds / 1'000, 6);
  } else {
    append_padded(out, nanoseconds, 9);
  }
}

inline void append_iso_time(std::string& out, unsigned hour, unsigned minute, unsigned second,
                            std::uint64_t nanoseconds) {
  append_padded(out, hour, 2);
  out += ':';
  append_padded(out, minute, 2);
  out += ':';
  append_padded(out, second, 2);
  append_fraction(out, nanoseconds);
}

}  // namespace borelith
