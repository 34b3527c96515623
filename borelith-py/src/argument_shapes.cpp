#include "argument_shapes.h"

#include <cstring>

#include <borelith/platform/arrow_c.h>
#include <borelith/platform/arrow_import.h>
#include <borelith/platform/unicode.h>

namespace borelith::py {

namespace {

// Refuses a str and anything that is not a sequence; returns the length
// hint (0 when the object cannot give one).
std::size_t sequence_hint(PyObject* o) {
  if (PyUnicode_Check(o)) raise(PyExc_TypeError, "a str cannot be taken as a sequence of items");
  if (!PySequence_Check(o)) raise_not_instance(o, "Sequence");
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<std::size_t>(n);
}

std::string utf8_of(PyObject* item) {
  if (!PyUnicode_Check(item)) raise_not_instance(item, "str");
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(item, &n);  // refuses lone surrogates
  if (s == nullptr) throw PythonError{};
  return std::string(s, static_cast<std::size_t>(n));
}

// Calls `each` with every item of the sequence `o`, in iteration order.
template <class Each>
void for_each_item(PyObject* o, Each each) {
  PyRef it = PyRef::steal(PyObject_GetIter(o));
  if (!it) throw PythonError{};
  while (PyRef item = PyRef::steal(PyIter_Next(it.get()))) each(item.get());
  if (PyErr_Occurred()) throw PythonError{};
}

std::vector<std::string> text_list_of(PyObject* o) {
  std::vector<std::string> out;
  out.reserve(sequence_hint(o));
  for_each_item(o, [&](PyObject* item) { out.push_back(utf8_of(item)); });
  return out;
}

PyObject* slot_or_none(const Arguments& args, std::size_t i) { return args.raw(i) ? args.raw(i) : Py_None; }

}  // namespace

std::vector<std::string> text_list_arg(const Arguments& args, std::size_t i) {
  try {
    return text_list_of(slot_or_none(args, i));
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

std::optional<std::vector<std::string>> text_list_or_none_arg(const Arguments& args, std::size_t i) {
  if (!args.given(i)) return std::nullopt;
  return text_list_arg(args, i);
}

namespace {

// A dict of dicts of str: the outer keys, then each value, converted in the
// dicts' own order; an equal key replaces the earlier entry.
TextMaps text_maps_of(PyObject* o) {
  if (!PyDict_Check(o)) raise_not_instance(o, "dict");
  TextMaps maps;
  Py_ssize_t at = 0;
  PyObject* key = nullptr;
  PyObject* inner = nullptr;
  // Converting a str runs no Python code, so the dicts cannot change while
  // they are walked.
  while (PyDict_Next(o, &at, &key, &inner)) {
    std::string name = utf8_of(key);
    if (!PyDict_Check(inner)) raise_not_instance(inner, "dict");
    TextMaps::mapped_type texts;
    Py_ssize_t inner_at = 0;
    PyObject* from = nullptr;
    PyObject* to = nullptr;
    while (PyDict_Next(inner, &inner_at, &from, &to)) {
      std::string k = utf8_of(from);
      texts.insert_or_assign(std::move(k), utf8_of(to));
    }
    maps.insert_or_assign(std::move(name), std::move(texts));
  }
  return maps;
}

std::optional<TextMaps> text_maps_arg(const Arguments& args, std::size_t i) {
  if (!args.given(i)) return std::nullopt;
  try {
    return text_maps_of(args.raw(i));
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

}  // namespace

std::optional<RecodeMap> recode_map_arg(const Arguments& args, std::size_t i) { return text_maps_arg(args, i); }

std::optional<TextMaps> str_map_arg(const Arguments& args, std::size_t i) { return text_maps_arg(args, i); }

std::vector<std::vector<std::string>> rows_arg(const Arguments& args, std::size_t i) {
  try {
    PyObject* o = slot_or_none(args, i);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(sequence_hint(o));
    for_each_item(o, [&](PyObject* row) { rows.push_back(text_list_of(row)); });
    return rows;
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

namespace {

constexpr const char* kStreamCapsule = "arrow_array_stream";

// An imported table keeps the producer's arrays, and dropping it runs the
// producer's release callbacks, which may run Python code. It may be
// dropped while this call's own exception is pending (unwinding after a
// refusal): the exception is set aside across the release, so that the
// producer's code neither finds it pending nor replaces it. Whatever the
// release itself leaves pending is reported as unraisable. The functions
// that take tables hold the interpreter lock throughout, so the last owner
// drops the table with the lock held.
std::shared_ptr<const arrow::Table> released_with_error_held(std::shared_ptr<const arrow::Table> table) {
  const arrow::Table* raw = table.get();
  return std::shared_ptr<const arrow::Table>(raw, [held = std::move(table)](const arrow::Table*) mutable {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    held.reset();
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type, value, traceback);
  });
}

// The table behind an object with __arrow_c_stream__, its stream consumed.
std::shared_ptr<const arrow::Table> arrow_table_of(PyObject* o, const std::string& code) {
  PyRef method = PyRef::steal(PyObject_GetAttrString(o, "__arrow_c_stream__"));
  if (!method) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonError{};
    PyErr_Clear();
    raise(PyExc_ValueError, "Expected an object with dunder __arrow_c_stream__");
  }
  PyRef capsule = PyRef::steal(PyObject_CallObject(method.get(), nullptr));
  if (!capsule) throw PythonError{};
  if (!PyCapsule_CheckExact(capsule.get())) raise_not_instance(capsule.get(), "PyCapsule");
  auto* in = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.get(), kStreamCapsule));
  if (in == nullptr) throw PythonError{};
  // Moved out: the capsule's copy is released, so its destructor leaves it.
  ArrowArrayStream stream = *in;
  in->release = nullptr;
  auto table = arrow::import_stream(&stream);
  if (table) return released_with_error_held(std::move(*table));
  const arrow::ImportError& e = table.error();
  const std::string where = "arrow table of group " + quoted_form(code) + ": ";
  switch (e.kind) {
    case arrow::ImportError::Kind::BatchShape: raise(PyExc_TypeError, "All batches must have same schema");
    case arrow::ImportError::Kind::Stream: raise(PyExc_TypeError, where + e.message);
    default: raise(PyExc_ValueError, where + e.message);
  }
}

}  // namespace

std::vector<GroupTable> tables_arg(const Arguments& args, std::size_t i) {
  try {
    PyObject* o = slot_or_none(args, i);
    std::vector<GroupTable> tables;
    tables.reserve(sequence_hint(o));
    for_each_item(o, [&](PyObject* item) {
      if (!PyTuple_Check(item)) raise_not_instance(item, "tuple");
      const Py_ssize_t n = PyTuple_Size(item);
      if (n != 2)
        raise(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " + std::to_string(n));
      std::string code = utf8_of(PyTuple_GetItem(item, 0));
      auto table = arrow_table_of(PyTuple_GetItem(item, 1), code);
      tables.push_back({std::move(code), std::move(table)});
    });
    return tables;
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

HeldBytes HeldBytes::of(PyObject* o) {
  HeldBytes held;
  if (PyBytes_Check(o)) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(o, &p, &n) < 0) throw PythonError{};
    held.owner_ = PyRef::borrow(o);
    held.in_place_ = std::string_view(p, static_cast<std::size_t>(n));
  } else {
    held.copy_ = byte_string_of(o);
  }
  return held;
}

HeldBytes held_bytes_arg(const Arguments& args, std::size_t i) {
  try {
    return HeldBytes::of(slot_or_none(args, i));
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

std::vector<HeldBytes> held_bytes_list_arg(const Arguments& args, std::size_t i) {
  try {
    PyObject* o = slot_or_none(args, i);
    std::vector<HeldBytes> items;
    items.reserve(sequence_hint(o));
    for_each_item(o, [&](PyObject* item) { items.push_back(HeldBytes::of(item)); });
    return items;
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

std::string_view bytes_in_place_arg(const Arguments& args, std::size_t i) {
  PyObject* o = slot_or_none(args, i);
  try {
    if (!PyBytes_Check(o)) raise_not_instance(o, "bytes");
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(o, &p, &n) < 0) throw PythonError{};
    return std::string_view(p, static_cast<std::size_t>(n));
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

SecretText::SecretText(std::string_view text)
    : size_(text.size()), data_(std::make_unique<char[]>(text.size() + 1)) {
  std::memcpy(data_.get(), text.data(), text.size());
}

SecretText::~SecretText() { explicit_bzero(data_.get(), size_ + 1); }

std::unique_ptr<SecretText> secret_text_arg(const Arguments& args, std::size_t i) {
  PyObject* o = slot_or_none(args, i);
  try {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    Py_ssize_t n = 0;
    // The interpreter keeps this UTF-8 form with the str object; ours is
    // the only copy the call makes.
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (s == nullptr) throw PythonError{};
    return std::make_unique<SecretText>(std::string_view(s, static_cast<std::size_t>(n)));
  } catch (const PythonError&) {
    args.conversion_failed(i);
  }
}

}  // namespace borelith::py
