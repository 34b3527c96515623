/*
 * Turns a vectorcall's arguments (a positional array followed by the keyword values, plus a tuple
 * of keyword names) into native values. Arguments::match first places each argument in the slot of
 * its parameter, refusing surplus, unknown, repeated or missing arguments with TypeError. The
 * accessors then convert one slot each. Every accessor sends its failure through
 * conversion_failed, which adds a note naming the parameter to the pending exception and throws
 * PythonError. byte_string_of is shared with other converters, and copy_with_room gives a copy
 * spare capacity when asked.
 */
#include "arguments.h"

#include <cstring>
#include <vector>

namespace borelith::py {

namespace {

// "f()" for a module function, "Class.f()" for a method.
std::string function_label(const ParamSpec& spec) {
  std::string label;
  if (!spec.class_name.empty()) {
    label.append(spec.class_name);
    label += '.';
  }
  label.append(spec.function);
  label += "()";
  return label;
}

// Lists every required slot still empty, joined as 'a', as 'a' and 'b', or as 'a', 'b', and 'c'.
// For example: "f() missing 2 required positional arguments: 'x' and 'y'".
[[noreturn]] void raise_missing(const ParamSpec& spec, const Arguments& args) {
  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < spec.required; ++i) {
    if (args.raw(i) == nullptr) missing.push_back(spec.names[i]);
  }
  std::string names;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) {
      if (missing.size() == 2) {
        names += " and ";
      } else {
        names += i + 1 == missing.size() ? ", and " : ", ";
      }
    }
    names += '\'';
    names.append(missing[i]);
    names += '\'';
  }
  raise(PyExc_TypeError, function_label(spec) + " missing " + std::to_string(missing.size()) +
                             " required positional argument" + (missing.size() == 1 ? "" : "s") + ": " + names);
}

[[noreturn]] void raise_too_many(const ParamSpec& spec, Py_ssize_t given) {
  std::string text = function_label(spec) + " takes ";
  // The range appears only when some parameters are optional. With required 1, three names and 4
  // given: "f() takes from 1 to 3 positional arguments but 4 were given".
  if (spec.required != spec.names.size()) text += "from " + std::to_string(spec.required) + " to ";
  text += std::to_string(spec.names.size()) + " positional arguments but " + std::to_string(given) +
          (given == 1 ? " was" : " were") + " given";
  raise(PyExc_TypeError, text);
}

[[noreturn]] void raise_unexpected_keyword(const ParamSpec& spec, PyObject* keyword) {
  std::string label = function_label(spec);
  // %U takes the keyword as a str object, so the message can be built even when its UTF-8 form
  // could not be made.
  PyObject* text = PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'", label.c_str(), keyword);
  PyRef message = created(text);
  PyErr_SetObject(PyExc_TypeError, message.get());
  throw PythonError{};
}

// The numpy boolean scalar (numpy.bool_, called numpy.bool from NumPy 2).
bool is_numpy_bool(PyObject* obj) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  PyRef module = PyRef::steal(PyObject_GetAttrString(type, "__module__"));
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(obj)));
  // Compares the type's module and name as strings instead of importing numpy. Any failure to get
  // or read them is cleared and counts as not a numpy bool.
  if (!module || !name) {
    PyErr_Clear();
    return false;
  }
  const char* m = PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8AndSize(module.get(), nullptr) : nullptr;
  const char* n = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  if (m == nullptr || n == nullptr) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(m, "numpy") == 0 && (std::strcmp(n, "bool_") == 0 || std::strcmp(n, "bool") == 0);
}

}  // namespace

// None gets its own wording. Otherwise the qualified type name is used, or a placeholder if that
// lookup fails. This always ends by raising TypeError.
void raise_not_instance(PyObject* obj, std::string_view expected) {
  std::string text;
  if (obj == Py_None) {
    text = "'None' is not an instance of '" + std::string(expected) + "'";
  } else {
    std::string type_name = "<failed to extract type name>";
    PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
    Py_ssize_t n = 0;
    const char* s = name ? PyUnicode_AsUTF8AndSize(name.get(), &n) : nullptr;
    if (s != nullptr) {
      type_name.assign(s, static_cast<std::size_t>(n));
    } else {
      PyErr_Clear();
    }
    text = "'" + type_name + "' object is not an instance of '" + std::string(expected) + "'";
  }
  raise(PyExc_TypeError, text);
}

Arguments Arguments::match(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Slots are indexed by parameter position, so a spec longer than kMaxParams is refused before
  // any slot is written.
  if (spec.names.size() > kMaxParams) fault("parameter list of " + std::string(spec.function) + " is too long");
  Arguments out(spec);
  const std::size_t count = spec.names.size();
  // Checked before copying, so the positional loop never writes past the last parameter.
  if (static_cast<std::size_t>(nargs) > count) raise_too_many(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out.slots_[static_cast<std::size_t>(i)] = args[i];

  // Keyword values follow the positional ones in args, so keyword k's value is args[nargs + k].
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* keyword = PyTuple_GetItem(kwnames, k);
    Py_ssize_t len = 0;
    const char* utf8 = keyword ? PyUnicode_AsUTF8AndSize(keyword, &len) : nullptr;
    if (utf8 == nullptr) {
      PyErr_Clear();  // not representable in UTF-8: no parameter has that name
      raise_unexpected_keyword(spec, keyword);
    }
    const std::string_view name(utf8, static_cast<std::size_t>(len));
    std::size_t slot = 0;
    while (slot < count && spec.names[slot] != name) ++slot;
    if (slot == count) raise_unexpected_keyword(spec, keyword);
    // The slot was already filled, either by position or by an earlier keyword.
    if (out.slots_[slot] != nullptr) {
      raise(PyExc_TypeError, function_label(spec) + " got multiple values for argument '" + std::string(name) + "'");
    }
    out.slots_[slot] = args[nargs + k];
  }

  // Only the first spec.required slots must be filled. raise_missing then reports all of the
  // missing ones together.
  for (std::size_t i = 0; i < spec.required; ++i) {
    if (out.slots_[i] == nullptr) raise_missing(spec, out);
  }
  return out;
}

void Arguments::conversion_failed(std::size_t i) const {
  // Makes sure there is an exception to attach the note to before PythonError is thrown.
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  add_note_to_pending("while processing '" + std::string(spec_->names[i]) + "'");
  throw PythonError{};
}

namespace {

// n bytes from p in a string of exactly the capacity asked for.
std::string copy_with_room(const char* p, std::size_t n, std::size_t room_per_kib) {
  // With a room of 0 the copy is exact. Otherwise it reserves one room per full KiB plus one more:
  // n = 3000 with room 16 reserves 3000 + 2·16 + 16 = 3048.
  if (room_per_kib == 0) return std::string(p, n);
  std::string out;
  out.reserve(n + n / 1024 * room_per_kib + room_per_kib);
  out.append(p, n);
  return out;
}

}  // namespace

std::string Arguments::text(std::size_t i, std::size_t room_per_kib) const {
  PyObject* o = slots_[i];
  try {
    // An absent argument is reported as None.
    if (o == nullptr || !PyUnicode_Check(o)) raise_not_instance(o ? o : Py_None, "str");
  } catch (const PythonError&) {
    conversion_failed(i);
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);  // refuses lone surrogates
  if (s == nullptr) conversion_failed(i);
  return copy_with_room(s, static_cast<std::size_t>(n), room_per_kib);
}

std::string Arguments::text_or(std::size_t i, std::string_view fallback) const {
  // Only an absent argument takes the fallback; an explicit None goes to text and is refused
  // there.
  return slots_[i] == nullptr ? std::string(fallback) : text(i);
}

std::optional<std::string> Arguments::text_or_none(std::size_t i, std::size_t room_per_kib) const {
  if (!given(i)) return std::nullopt;
  return text(i, room_per_kib);
}

bool Arguments::flag(std::size_t i) const {
  PyObject* o = slots_[i];
  // True and False are matched by identity, so an int such as 1 is refused. A numpy bool is the
  // only other value accepted, and it is read through its truth value.
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  try {
    if (o != nullptr && o != Py_None && is_numpy_bool(o)) {
      int truth = PyObject_IsTrue(o);
      if (truth < 0) throw PythonError{};
      return truth != 0;
    }
    raise_not_instance(o ? o : Py_None, "bool");
  } catch (const PythonError&) {
    conversion_failed(i);
  }
}

bool Arguments::flag_or(std::size_t i, bool fallback) const { return slots_[i] == nullptr ? fallback : flag(i); }

std::string byte_string_of(PyObject* o, std::size_t room_per_kib) {
  // bytes and bytearray are copied straight from their buffers, and str is refused. Any other
  // sequence must yield integers 0..255, so [1, 255] gives the two bytes 0x01 and 0xFF. That last
  // path ignores room_per_kib.
  if (PyBytes_Check(o)) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(o, &p, &n) < 0) throw PythonError{};
    return copy_with_room(p, static_cast<std::size_t>(n), room_per_kib);
  }
  if (PyByteArray_Check(o)) {
    return copy_with_room(PyByteArray_AsString(o), static_cast<std::size_t>(PyByteArray_Size(o)), room_per_kib);
  }
  if (PyUnicode_Check(o)) raise(PyExc_TypeError, "a str cannot be taken as a sequence of bytes");
  if (!PySequence_Check(o)) raise_not_instance(o, "Sequence");
  std::string out;
  // The size serves only as a reservation hint; if it cannot be found, the error is cleared and
  // the items are still read.
  Py_ssize_t hint = PySequence_Size(o);
  if (hint < 0) {
    PyErr_Clear();
  } else {
    out.reserve(static_cast<std::size_t>(hint));
  }
  PyRef it = PyRef::steal(PyObject_GetIter(o));
  if (!it) throw PythonError{};
  while (PyRef item = PyRef::steal(PyIter_Next(it.get()))) {
    if (!PyIndex_Check(item.get())) raise_not_instance(item.get(), "int");
    PyRef index = PyRef::steal(PyNumber_Index(item.get()));
    if (!index) throw PythonError{};
    long v = PyLong_AsLong(index.get());
    if (v == -1 && PyErr_Occurred()) throw PythonError{};
    // For example 256 or -1 raises OverflowError here.
    if (v < 0 || v > 255) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    out.push_back(static_cast<char>(v));
  }
  // PyIter_Next returns null both at the end and on an error; this check tells the two apart.
  if (PyErr_Occurred()) throw PythonError{};
  return out;
}

std::string Arguments::byte_string(std::size_t i, std::size_t room_per_kib) const {
  try {
    return byte_string_of(slots_[i] ? slots_[i] : Py_None, room_per_kib);
  } catch (const PythonError&) {
    conversion_failed(i);
  }
}

std::optional<std::string> Arguments::byte_string_or_none(std::size_t i, std::size_t room_per_kib) const {
  if (!given(i)) return std::nullopt;
  return byte_string(i, room_per_kib);
}

std::int64_t Arguments::integer_value(std::size_t i, std::int64_t min, std::uint64_t max) const {
  PyObject* o = slots_[i] ? slots_[i] : Py_None;
  try {
    if (o == Py_None || !PyIndex_Check(o)) raise_not_instance(o, "int");
    PyRef index = PyRef::steal(PyNumber_Index(o));
    if (!index) throw PythonError{};
    long long v = PyLong_AsLongLong(index.get());  // OverflowError beyond 64 bits
    if (v == -1 && PyErr_Occurred()) throw PythonError{};
    // The v > 0 test keeps a negative v from being cast to a huge unsigned value. With min 0 and
    // max 255, -3 fails the min test and 300 fails the max test.
    if (v < min || (v > 0 && static_cast<std::uint64_t>(v) > max)) {
      raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return v;
  } catch (const PythonError&) {
    conversion_failed(i);
  }
}

PyObject* Arguments::instance(std::size_t i, PyTypeObject* type, std::string_view type_name) const {
  PyObject* o = slots_[i] ? slots_[i] : Py_None;
  // Subclass instances pass through PyObject_TypeCheck. An absent argument is reported as None.
  if (!PyObject_TypeCheck(o, type)) {
    try {
      raise_not_instance(o, type_name);
    } catch (const PythonError&) {
      conversion_failed(i);
    }
  }
  return o;
}

PyObject* Arguments::instance_or_none(std::size_t i, PyTypeObject* type, std::string_view type_name) const {
  // An argument that is not given yields nullptr rather than a type check.
  return given(i) ? instance(i, type, type_name) : nullptr;
}

}  // namespace borelith::py
