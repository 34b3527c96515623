// Matching a call's arguments to a function's parameters, and converting
// each one.
//
// Every parameter of every function is positional-or-keyword. A body
// matches first (surplus positional arguments, unknown keywords, a
// parameter given twice and missing required parameters raise TypeError
// with the interpreter's own wording), then converts the slots one by one
// in parameter order, so that the first parameter that cannot be converted
// ends the call. A failed conversion raises the converter's own exception
// with the note "while processing '<parameter>'".
//
// Conventions shared by every converter:
//   - `*_or_none` converters: an omitted argument and an explicit None are
//     both absent.
//   - converters with a default take the default only when the argument is
//     omitted; None there, and for a required parameter, is refused.
//   - a wrong type raises TypeError "'<type>' object is not an instance of
//     '<expected>'", or "'None' is not an instance of '<expected>'".
#pragma once

#include <Python.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "call_frame.h"

namespace borelith::py {

// The parameter list of one function or method, constant data.
struct ParamSpec {
  std::string_view function;
  std::string_view class_name;  // empty for a module function
  std::span<const std::string_view> names;
  std::size_t required;  // leading parameters without a default
};

class Arguments {
 public:
  static constexpr std::size_t kMaxParams = 20;

  // Matches a vector call; raises the matching TypeError (PythonError).
  static Arguments match(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

  // The argument in slot `i`, borrowed from the call; null when omitted.
  PyObject* raw(std::size_t i) const { return slots_[i]; }
  // Supplied and not None.
  bool given(std::size_t i) const { return slots_[i] != nullptr && slots_[i] != Py_None; }

  // Text: a str or a subclass, taken as UTF-8. `room_per_kib` leaves that
  // much spare capacity per KiB of the copy (and as much again), for a
  // caller that appends to it in place, as the AGS4 reader does.
  std::string text(std::size_t i, std::size_t room_per_kib = 0) const;
  std::string text_or(std::size_t i, std::string_view fallback) const;
  std::optional<std::string> text_or_none(std::size_t i, std::size_t room_per_kib = 0) const;

  // Flags: True or False only (or a NumPy boolean, through its truth value).
  bool flag(std::size_t i) const;
  bool flag_or(std::size_t i, bool fallback) const;

  // Byte strings: bytes, bytearray or a sequence of integers 0..255, copied
  // (with spare capacity as for text).
  std::string byte_string(std::size_t i, std::size_t room_per_kib = 0) const;
  std::optional<std::string> byte_string_or_none(std::size_t i, std::size_t room_per_kib = 0) const;

  // Integers: an int (or anything with __index__) that fits `Int`;
  // OverflowError otherwise.
  template <std::integral Int>
  Int integer_or(std::size_t i, Int fallback) const {
    return slots_[i] == nullptr ? fallback : checked_integer<Int>(i);
  }
  template <std::integral Int>
  std::optional<Int> integer_or_none(std::size_t i) const {
    if (!given(i)) return std::nullopt;
    return checked_integer<Int>(i);
  }

  // An instance of `type` or of a subtype, borrowed from the call.
  PyObject* instance(std::size_t i, PyTypeObject* type, std::string_view type_name) const;
  PyObject* instance_or_none(std::size_t i, PyTypeObject* type, std::string_view type_name) const;

  // Raises the converter's pending exception with the note naming slot `i`.
  [[noreturn]] void conversion_failed(std::size_t i) const;

 private:
  Arguments(const ParamSpec& spec) : spec_(&spec) {}

  std::int64_t integer_value(std::size_t i, std::int64_t min, std::uint64_t max) const;
  template <std::integral Int>
  Int checked_integer(std::size_t i) const {
    return static_cast<Int>(integer_value(i, static_cast<std::int64_t>(std::numeric_limits<Int>::min()),
                                          static_cast<std::uint64_t>(std::numeric_limits<Int>::max())));
  }

  const ParamSpec* spec_;
  std::array<PyObject*, kMaxParams> slots_{};
};

// A byte string: bytes, bytearray or a sequence of integers 0..255, copied
// (bytes and bytearray with `room_per_kib` spare capacity as Arguments::text
// leaves). Raises the conversion's error (PythonError) otherwise; a str is
// refused.
std::string byte_string_of(PyObject* o, std::size_t room_per_kib = 0);

// Raises TypeError "'<type of obj>' object is not an instance of '<expected>'"
// ("'None' is not an instance of '<expected>'" for None).
[[noreturn]] void raise_not_instance(PyObject* obj, std::string_view expected);

}  // namespace borelith::py
