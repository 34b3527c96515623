/*
 * Turns a number into scientific, significant-figure or fixed-decimal text, first capping the
 * requested digit count at 30 and then handing it to the shared number formatters.
 */
#include <borelith/validator/numeric_renderers.h>

#include <borelith/types/number.h>

#include <algorithm>

namespace borelith {
namespace {

// Digit counts beyond 30 write no more digits.
int capped(std::uint64_t n) { return static_cast<int>(std::min<std::uint64_t>(n, 30)); }

}  // namespace

std::string render_scientific(std::uint64_t n, double x) { return exponent_text(x, capped(n)); }

std::string render_significant(std::uint64_t n, double x) {
  return format_number(x, static_cast<unsigned>(capped(n)));
}

std::string render_decimals(std::uint64_t n, double x) { return fixed_text(x, capped(n)); }

}  // namespace borelith
