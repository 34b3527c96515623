/*
 * Builds the Python dicts that the document-level functions return. success() starts a dict
 * holding only "ok": True. Each typed member converts its value to a Python object and passes it
 * through insert to dict_set, so keys appear in the order of the calls, and finish() hands the
 * dict over. failure_dict writes its keys with dict_set directly.
 */
#include "result_dict.h"

#include "call_frame.h"

namespace borelith::py {

namespace {

PyRef new_dict() { return created(PyDict_New()); }

}  // namespace

void dict_set(const PyRef& dict, std::string_view key, const PyRef& value) {
  PyRef k = new_str(key);
  if (PyDict_SetItem(dict.get(), k.get(), value.get()) < 0) throw_python_error();
}

ResultDict ResultDict::success() {
  ResultDict d(new_dict());
  // Inserting "ok" here makes it the first key of every success dict, before any key its caller
  // adds.
  d.insert("ok", new_bool(true));
  return d;
}

void ResultDict::insert(std::string_view key, const PyRef& value) { dict_set(dict_, key, value); }

void ResultDict::object(std::string_view key, PyRef value) { insert(key, value); }

void ResultDict::text(std::string_view key, std::string_view value) { insert(key, new_str(value)); }

void ResultDict::optional_text(std::string_view key, const std::optional<std::string>& value) {
  // An empty optional still sets the key, to None, so the dict has the same keys whether or not
  // the value exists.
  insert(key, value ? new_str(*value) : PyRef::borrow(Py_None));
}

void ResultDict::integer(std::string_view key, std::uint64_t value) { insert(key, new_uint(value)); }

void ResultDict::small_integer(std::string_view key, std::uint32_t value) { insert(key, new_uint(value)); }

void ResultDict::optional_count(std::string_view key, std::optional<std::uint32_t> value) {
  insert(key, value ? new_uint(*value) : PyRef::borrow(Py_None));
}

void ResultDict::text_list(std::string_view key, const std::vector<std::string>& values) {
  insert(key, new_text_list(values));
}

void ResultDict::valid(bool value) { insert("valid", new_bool(value)); }

void ResultDict::exit_code(std::int32_t value) { insert("exit_code", new_int(value)); }

void ResultDict::char_span(std::uint32_t start, std::uint32_t end) {
  insert("char_span", new_pair(new_uint(start), new_uint(end)));
}

void ResultDict::groups(PyRef dict) { insert("groups", dict); }

void ResultDict::line_numbers(const std::vector<std::uint32_t>& lines) {
  PyRef list = created(PyList_New(static_cast<Py_ssize_t>(lines.size())));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // PyList_SetItem steals the new reference, hence release(); every slot of the fresh list gets
    // filled, so none is left empty.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_uint(lines[i]).release());
  }
  insert("line_numbers", list);
}

PyRef new_text_list(const std::vector<std::string>& values) {
  PyRef list = created(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_str(values[i]).release());
  }
  return list;
}

PyRef failure_dict(const Failure& failure) {
  PyRef dict = new_dict();
  dict_set(dict, "ok", new_bool(false));
  dict_set(dict, "error_kind", new_str(failure.kind_text()));
  dict_set(dict, "error", new_str(failure.message));
  dict_set(dict, "exit_code", new_int(failure.exit_code()));
  // "input" is the only key added conditionally, and only when the failure carries an input index.
  if (failure.input) dict_set(dict, "input", new_uint(*failure.input));
  return dict;
}

}  // namespace borelith::py
