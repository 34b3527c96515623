// The shortest decimal text of a binary float: the fewest digits that read
// back as the same float (or double), independent of the process locale.
// Every writer of such texts lays them out from these digits.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace borelith {

// The shortest digits that read back as |value| (finite), and the decimal
// exponent of the first: |value| = d.ddd x 10^exponent.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};

template <class Float>
ShortestDigits shortest_digits(Float value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  ShortestDigits out;
  std::size_t i = 0;
  for (; sci[i] != 'e'; ++i)
    if (sci[i] != '.') out.digits += sci[i];
  std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+'), sci.data() + sci.size(), out.exponent);
  return out;
}

// The shortest text that reads back as the same value, written without an
// exponent and without a point when the value is whole: "45292.75",
// "0.0000001", "100000000000000000000", "-0"; "NaN", "inf", "-inf".
template <class Float>
void append_shortest_positional(std::string& out, Float value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += '0';
    return;
  }
  const auto [digits, exponent] = shortest_digits(value);
  const int length = static_cast<int>(digits.size());
  if (exponent >= length - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (length - 1)), '0');
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(exponent + 1));
  }
}

}  // namespace borelith
