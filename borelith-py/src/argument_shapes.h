// Converters for arguments that are more than one plain value: a list of
// texts, a recode map, a grid of text rows, a byte string read in place, and a passphrase.
// They follow the conventions of arguments.h: the first failure raises the
// converter's exception with the note naming the parameter.
#pragma once

#include <Python.h>

#include <cstddef>
#include <map>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/reference/recode.h>

#include "arguments.h"
#include "group_table.h"
#include "py_ref.h"

namespace borelith::py {

// A sequence of str (not a str itself), copied as UTF-8 in iteration order.
std::vector<std::string> text_list_arg(const Arguments& args, std::size_t i);

// Absent or None: none; otherwise as text_list_arg.
std::optional<std::vector<std::string>> text_list_or_none_arg(const Arguments& args, std::size_t i);

// Absent or None: none; otherwise a dict from heading to a dict from code to
// new code, all str; both levels end up in byte order of their keys,
// whatever order the dicts had.
std::optional<RecodeMap> recode_map_arg(const Arguments& args, std::size_t i);

// A map from a name to a map from a name to a text, ordered by bytes at
// both levels (a RecodeMap is one).
using TextMaps = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;
static_assert(std::is_same_v<TextMaps, RecodeMap>);

// Absent or None: none; otherwise a dict from str to a dict from str to
// str, as the `units` and `types` arguments of the emit functions give the
// texts of each group's headings.
std::optional<TextMaps> str_map_arg(const Arguments& args, std::size_t i);

// A sequence of rows, each converted as text_list_arg; rows may differ in
// length.
std::vector<std::vector<std::string>> rows_arg(const Arguments& args, std::size_t i);

// A sequence (not a str) of 2-tuples (group code str, table), the table any
// object with __arrow_c_stream__ (pyarrow, polars, DuckDB, ...), whose
// stream is consumed and read to its end now, in iteration order. Refused:
// a non-tuple item (cast error for "tuple"), a tuple of another length
// (ValueError), a table without the method (ValueError "Expected an object
// with dunder __arrow_c_stream__"), a method giving something other than a
// capsule (cast error for "PyCapsule"), a capsule of another name (the
// interpreter's ValueError); a stream the importer refuses raises, after
// "arrow table of group <code quoted>: ", ValueError for its schema or a
// malformed array, TypeError when the producer fails to deliver a batch,
// and TypeError "All batches must have same schema" for a batch whose
// columns are not the schema's.
std::vector<GroupTable> tables_arg(const Arguments& args, std::size_t i);

// A byte string argument, or one item of a list of them. A bytes object is
// read in place and held: it cannot change, and the call keeps the
// interpreter lock until it returns, so no copy of up to hundreds of MB is
// needed. Every other accepted form is copied.
class HeldBytes {
 public:
  // Raises the conversion's error (PythonError) for anything that is not a
  // byte string.
  static HeldBytes of(PyObject* o);

  std::string_view view() const { return owner_ ? in_place_ : std::string_view(copy_); }
  // Drops a copy once what it held has been read into native form.
  void release() { std::string().swap(copy_); }

 private:
  PyRef owner_;  // the bytes object read in place
  std::string_view in_place_;
  std::string copy_;
};

// One byte string argument.
HeldBytes held_bytes_arg(const Arguments& args, std::size_t i);

// A sequence (not a str) of byte strings, in iteration order.
std::vector<HeldBytes> held_bytes_list_arg(const Arguments& args, std::size_t i);

// The buffer of a bytes object (or of a bytes subclass instance), read in
// place: valid while the call holds its argument. bytearray, memoryview and
// everything else are refused with the cast error for "bytes".
std::string_view bytes_in_place_arg(const Arguments& args, std::size_t i);

// A passphrase: its UTF-8 copied into memory that is overwritten with zeros
// when released, so no copy of ours outlives the call.
class SecretText {
 public:
  explicit SecretText(std::string_view text);
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// A str (or subclass) taken as a SecretText.
std::unique_ptr<SecretText> secret_text_arg(const Arguments& args, std::size_t i);

}  // namespace borelith::py
