/*
 * Decides whether a date-time cell fits its UNIT and names a valid instant inside the checked
 * window. The general path first matches the cell against the UNIT one scalar value at a time. It
 * then reads the number of each placeholder run and finally checks calendar ranges and the bounds
 * kFirstCheckedDateTime to kLastCheckedDateTime. DateTimeUnit builds a byte layout once for a
 * plain ASCII UNIT, and for any other UNIT falls back to the general path on every cell.
 */
#include <borelith/validator/datetime_cell.h>

#include <borelith/parse/text.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace borelith {
namespace {

bool is_placeholder(char32_t c) { return c == 'd' || c == 'h' || c == 'm' || c == 's' || c == 'y'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Step one: the cell follows the UNIT character by character.
bool has_unit_shape(std::string_view cell, std::string_view unit) {
  // i and j are byte offsets into cell and unit, each advanced by the length of the scalar value
  // just decoded.
  std::size_t i = 0, j = 0;
  while (j < unit.size()) {
    if (i >= cell.size()) return false;
    auto [u, ulen] = decode_utf8_at(unit, j);
    auto [c, clen] = decode_utf8_at(cell, i);
    // A placeholder matches any single digit here; run lengths are checked later, by read_fields.
    if (is_placeholder(u)) {
      if (!is_digit(c)) return false;
    } else if (u == '+') {
      if (c != '+' && c != '-') return false;
    } else if (u != c || ulen != clen || unit.substr(j, ulen) != cell.substr(i, clen)) {
      return false;
    }
    i += clen;
    j += ulen;
  }
  // A cell with characters left over after the UNIT ends fails.
  return i == cell.size();
}

// Drops everything from the first Z on, so "2020-01-02T03:04Z" is read as "2020-01-02T03:04".
std::string_view cut_at_z(std::string_view s) {
  std::size_t at = s.find('Z');
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// Reads `n` ASCII digits of the cell at `pos`.
std::optional<std::uint64_t> read_digits(std::string_view cell, std::size_t& pos, std::size_t n) {
  // Fails when fewer than n characters remain.
  if (cell.size() - pos < n) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = cell[pos + k];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Keeps each value within 32 bits, so the uint32_t casts below keep it whole.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  pos += n;
  return v;
}

// Step two: the values the UNIT's placeholder runs name.
std::optional<UnitFields> read_fields(std::string_view cell, std::string_view unit) {
  cell = cut_at_z(cell);
  unit = cut_at_z(trim_white_space(unit));
  UnitFields f;
  // Decides what an "mm" run means: before any hour run it is the month, after one it is the
  // minute, so "yyyy-mm-ddThh:mm" reads month and then minute.
  bool seen_hour = false;
  std::size_t i = 0, j = 0;
  while (j < unit.size()) {
    const char u = unit[j];
    if (u == 'd' || u == 'm' || u == 'h' || u == 's' || u == 'y') {
      std::size_t run = 1;
      while (j + run < unit.size() && unit[j + run] == u) ++run;
      j += run;
      // Every placeholder but the year needs exactly two letters, while the year takes as many
      // digits as it has letters.
      if (u != 'y' && run != 2) return std::nullopt;
      auto v = read_digits(cell, i, run);
      if (!v) return std::nullopt;
      switch (u) {
        case 'd': f.day = static_cast<std::uint32_t>(*v); break;
        case 'h': f.hour = static_cast<std::uint32_t>(*v); seen_hour = true; break;
        case 's': f.second = static_cast<std::uint32_t>(*v); break;
        case 'm': (seen_hour ? f.minute : f.month) = static_cast<std::uint32_t>(*v); break;
        // A two-digit year pivots at 70: 69 becomes 2069 and 70 becomes 1970.
        default: f.year = run == 2 ? (*v < 70 ? 2000 + *v : 1900 + *v) : *v; break;
      }
      continue;
    }
    // A sign or a literal still needs a cell character to match.
    if (i >= cell.size()) return std::nullopt;
    if (u == '+') {
      if (cell[i] != '+' && cell[i] != '-') return std::nullopt;
      ++i;
      ++j;
      continue;
    }
    // A literal: the same character, compared as bytes of one scalar value.
    const std::size_t ulen = decode_utf8_at(unit, j).second;
    if (cell.substr(i, ulen) != unit.substr(j, ulen)) return std::nullopt;
    i += ulen;
    j += ulen;
  }
  // Trailing cell characters that no part of the UNIT consumed fail the cell.
  if (i != cell.size()) return std::nullopt;
  return f;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool is_leap(std::uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t days_in_month(std::uint64_t y, std::uint32_t m) {
  static constexpr std::array<std::uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes kDays by m - 1, so m must already be in 1..12.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

using Instant = std::array<std::uint64_t, 6>;

// The instant a text yyyy-mm-ddThh:mm:ss names.
constexpr Instant instant_of(std::string_view text) {
  // Any non-digit starts the next field, so "2000-01-02T03:04:05" gives {2000, 1, 2, 3, 4, 5}; the
  // text is read at compile time.
  Instant at{};
  std::size_t field = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') at[field] = at[field] * 10 + static_cast<std::uint64_t>(c - '0');
    else ++field;
  }
  return at;
}
constexpr Instant kMin = instant_of(kFirstCheckedDateTime);
constexpr Instant kMax = instant_of(kLastCheckedDateTime);

}  // namespace

bool datetime_fields_pass(const UnitFields& f) {
  // A second of 60 is allowed as a leap second.
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return false;
  // The month range is tested before days_in_month runs, because that call indexes its table by
  // month.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) return false;
  // A leap second is compared as 59, so 23:59:60 on the last checked day still falls inside the
  // window; arrays compare field by field, year first.
  const Instant at = {f.year, f.month, f.day, f.hour, f.minute, f.second == 60 ? 59u : f.second};
  return at >= kMin && at <= kMax;
}

bool datetime_cell_passes(std::string_view cell, std::string_view unit) {
  // An empty UNIT fails every cell, and shape is checked before any field is read.
  if (unit.empty() || !has_unit_shape(cell, unit)) return false;
  const auto f = read_fields(cell, unit);
  return f && datetime_fields_pass(*f);
}

DateTimeUnit::DateTimeUnit(std::string_view unit) : unit_(unit) {
  // A UNIT with surrounding white space or any non-ASCII byte keeps no layout, so passes uses the
  // general path for it.
  if (unit.empty() || trim_white_space(unit).size() != unit.size()) return;
  for (char c : unit) {
    if (static_cast<unsigned char>(c) >= 0x80) return;
  }
  // With such a UNIT a cell has its shape only when it is exactly as long
  // and each byte fits the UNIT's byte at the same place; the fields are
  // then read from the same places, up to the UNIT's first Z.
  layout_.emplace(unit);
}

bool DateTimeUnit::passes(std::string_view cell) const {
  // Without a layout each cell goes through the general two-step path.
  if (!layout_) return datetime_cell_passes(cell, unit_);
  if (!layout_->has_shape(cell)) return false;
  const auto f = layout_->fields_of_shaped(cell);
  return f && datetime_fields_pass(*f);
}

}  // namespace borelith
