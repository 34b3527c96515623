// Result and failure dictionaries of the document-level functions.
//
// A function that succeeds builds a ResultDict: a new dict whose first key
// is "ok" (True), then its own keys through the typed members below, in the
// order its interface gives (insertion order is part of the interface).
// A function that fails returns failure_dict: exactly "ok" (False),
// "error_kind", "error" and "exit_code", in this order, then "input" when
// the failure names one of several documents.
//
// Failing to create a key or value is an internal fault (the interpreter
// cannot allocate); a failed insertion raises the interpreter's error
// (PythonError) and the partly built dict is dropped.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "py_ref.h"

namespace borelith::py {

// Keeps the interpreter's cyclic garbage collector from running while a
// result of many containers is built: none of them can be garbage yet, and
// collections started by their own allocations would walk every container
// built so far, again and again, making the build superlinear. The
// collector's earlier state comes back at the end.
class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable() == 1) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool was_enabled_;
};

class ResultDict {
 public:
  static ResultDict success();

  void object(std::string_view key, PyRef value);
  void text(std::string_view key, std::string_view value);
  void optional_text(std::string_view key, const std::optional<std::string>& value);
  void integer(std::string_view key, std::uint64_t value);
  void small_integer(std::string_view key, std::uint32_t value);
  void optional_count(std::string_view key, std::optional<std::uint32_t> value);
  void text_list(std::string_view key, const std::vector<std::string>& values);
  void valid(bool value);                                 // "valid"
  void exit_code(std::int32_t value);                     // "exit_code"
  void char_span(std::uint32_t start, std::uint32_t end);  // "char_span": (start, end)
  void groups(PyRef dict);                                // "groups"
  void line_numbers(const std::vector<std::uint32_t>& lines);  // "line_numbers"

  PyRef finish() && { return std::move(dict_); }

 private:
  explicit ResultDict(PyRef dict) : dict_(std::move(dict)) {}
  void insert(std::string_view key, const PyRef& value);

  PyRef dict_;
};

PyRef failure_dict(const Failure& failure);

// Sets dict[key] = value; a failed insertion raises (PythonError).
void dict_set(const PyRef& dict, std::string_view key, const PyRef& value);

// A new list of str, one per text, in order.
PyRef new_text_list(const std::vector<std::string>& values);

}  // namespace borelith::py
