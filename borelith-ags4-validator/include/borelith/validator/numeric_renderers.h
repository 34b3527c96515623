// A number written the way a numeric TYPE asks ("nSCI", "nSF", "nDP"),
// exactly as the typed values are rendered for output, so that a repaired
// cell reads back the same as an emitted one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace borelith {

// Exponent form with min(n, 30) digits after the point: "1.23e3" for 1234.5
// and n 2, "0.00e0" for zero, "1.e3" for n 0 (the point stays).
std::string render_scientific(std::uint64_t n, double x);

// n significant figures (at most 30): "120" for 123.456 and n 2, and the
// text the typed-values rule compares a cell with.
std::string render_significant(std::uint64_t n, double x);

// Plain decimal notation with min(n, 30) decimals, ties to even, a negative
// sign kept when the value rounds to zero ("-0.00").
std::string render_decimals(std::uint64_t n, double x);

struct NumericRenderer {
  std::string_view suffix;  // of the TYPE code, upper case
  std::string (*render)(std::uint64_t n, double x);
};

// In the order a TYPE code is tested against the suffixes.
inline constexpr std::array<NumericRenderer, 3> kNumericRenderers = {{
    {"SCI", render_scientific},
    {"SF", render_significant},
    {"DP", render_decimals},
}};

}  // namespace borelith
