// Heading values: the conversion of a Python value by the heading's kind,
// and the Python object that reading a heading gives back.
//
// The stable ABI has no datetime C API, so date-times go through the
// interpreter's datetime module: attributes on the way in, a call of the
// class on the way out.
#include <cstring>
#include <new>
#include <string>

#include "arguments.h"
#include "call_frame.h"
#include "record_object_internal.h"

namespace borelith::records {

using py::PyRef;
using py::PythonError;

namespace {

// datetime.datetime, looked up on first need and kept for the process.
PyObject* g_datetime_class = nullptr;

// The first call imports datetime and keeps the class in g_datetime_class, never releasing it. If
// the import or lookup fails, the global stays null, the Python error propagates, and the next
// call tries again.
PyObject* datetime_class() {
  if (g_datetime_class == nullptr) {
    PyRef module = PyRef::steal(PyImport_ImportModule("datetime"));
    if (!module) py::throw_python_error();
    PyObject* cls = PyObject_GetAttrString(module.get(), "datetime");
    if (cls == nullptr) py::throw_python_error();
    // A non-type is refused, because callers cast the result to PyTypeObject for instance checks.
    if (!PyType_Check(cls)) {
      Py_DECREF(cls);
      py::fault("datetime.datetime is not a class");
    }
    g_datetime_class = cls;
  }
  return g_datetime_class;
}

// Bits of a packed date-time, from the low end: microsecond 21 (up to
// 1,999,999 for a leap second), second 6, minute 6, hour 5, day 5,
// month 4, year 14.
constexpr int kMicroBits = 21, kSecondBits = 6, kMinuteBits = 6, kHourBits = 5, kDayBits = 5, kMonthBits = 4;

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap_year(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long days_in_month(long year, long month) {
  static constexpr long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must already be 1 to 12; convert_datetime checks it earlier in the same condition, so
  // kDays is never indexed out of range.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// PyLong_AsLong returns -1 both for a real -1 and on failure, so the pending error tells them
// apart.
long read_int_attribute(PyObject* value, const char* name) {
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(value, name));
  if (!attribute) py::throw_python_error();
  long n = PyLong_AsLong(attribute.get());
  if (n == -1 && PyErr_Occurred()) py::throw_python_error();
  return n;
}

// Accepts datetime and its subclasses but refuses any with a tzinfo, checks each field against the
// calendar, then packs them. An error while reading an attribute propagates as a Python error.
std::uint64_t convert_datetime(PyObject* value) {
  if (!PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(datetime_class()))) {
    py::raise_not_instance(value, "datetime");
  }
  // A tzinfo that cannot even be read counts as none.
  PyRef tzinfo = PyRef::steal(PyObject_GetAttrString(value, "tzinfo"));
  if (!tzinfo) {
    PyErr_Clear();
  } else if (tzinfo.get() != Py_None) {
    py::raise(PyExc_TypeError, "expected a datetime without tzinfo");
  }
  DateTimeFields f{};
  long year = read_int_attribute(value, "year");
  long month = read_int_attribute(value, "month");
  long day = read_int_attribute(value, "day");
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    py::raise(PyExc_ValueError, "invalid or out-of-range date");
  }
  long hour = read_int_attribute(value, "hour");
  long minute = read_int_attribute(value, "minute");
  long second = read_int_attribute(value, "second");
  long micro = read_int_attribute(value, "microsecond");
  // A leap second is stored as second 59 with 1,000,000 added to the microsecond, so half a second
  // into it is second 59, microsecond 1,500,000. kMicroBits' 21 bits hold up to 2,097,151.
  const bool ordinary = second >= 0 && second <= 59 && micro >= 0 && micro <= 999'999;
  const bool leap = second == 59 && micro >= 1'000'000 && micro <= 1'999'999;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || !(ordinary || leap)) {
    py::raise(PyExc_ValueError, "invalid or out-of-range time");
  }
  f.year = static_cast<int>(year);
  f.month = static_cast<int>(month);
  f.day = static_cast<int>(day);
  f.hour = static_cast<int>(hour);
  f.minute = static_cast<int>(minute);
  f.second = static_cast<int>(second);
  f.microsecond = static_cast<int>(micro);
  return pack_moment(f);
}

PyRef datetime_to_python(std::uint64_t moment) {
  DateTimeFields f = unpack_moment(moment);
  const bool leap = f.microsecond >= 1'000'000;
  // Python's datetime has no leap second, so the extra million is removed and the value shows
  // second 59.
  if (leap) f.microsecond -= 1'000'000;
  PyRef out = py::created(PyObject_CallFunction(datetime_class(), "iiiiiii", f.year, f.month, f.day, f.hour,
                                                f.minute, f.second, f.microsecond));
  // PyErr_WriteUnraisable reports and clears the error, so the caller gets the value with no
  // exception pending.
  if (leap && PyErr_WarnEx(PyExc_UserWarning, "ignored leap-second, `datetime` does not support leap-seconds", 1) < 0) {
    // A warning turned into an error does not take the value away.
    PyErr_WriteUnraisable(out.get());
  }
  return out;
}

// The NumPy boolean scalar type (numpy.bool_, numpy.bool from NumPy 2),
// recognised by name so that NumPy need not be imported.
bool is_numpy_bool_type(PyTypeObject* type) {
  // A failure to read __module__ or the name, or a non-str __module__, is cleared and counts as
  // not a NumPy boolean; only the module "numpy" exactly matches.
  PyRef module = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  PyRef name = PyRef::steal(PyType_GetName(type));
  if (!module || !name || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return false;
  }
  const char* m = PyUnicode_AsUTF8AndSize(module.get(), nullptr);
  const char* n = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  if (m == nullptr || n == nullptr) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(m, "numpy") == 0 && (std::strcmp(n, "bool_") == 0 || std::strcmp(n, "bool") == 0);
}

bool convert_bool(PyObject* value) {
  // Python bools are taken directly. Any other value must be a NumPy boolean scalar, whose type's
  // __bool__ is then called with the value.
  if (PyBool_Check(value)) return value == Py_True;
  PyTypeObject* type = Py_TYPE(value);
  if (!is_numpy_bool_type(type)) py::raise_not_instance(value, "bool");
  PyRef method = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__bool__"));
  // A missing __bool__ becomes a TypeError naming the type; any other lookup error propagates.
  if (!method) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) py::throw_python_error();
    PyErr_Clear();
    PyRef shown = PyRef::steal(PyObject_Str(reinterpret_cast<PyObject*>(type)));
    if (!shown) py::throw_python_error();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(shown.get(), &size);
    if (text == nullptr) py::throw_python_error();
    py::raise(PyExc_TypeError, "object of type '" + std::string(text, static_cast<std::size_t>(size)) +
                                   "' does not define a '__bool__' conversion");
  }
  PyRef result = PyRef::steal(PyObject_CallFunctionObjArgs(method.get(), value, nullptr));
  if (!result) py::throw_python_error();
  if (!PyBool_Check(result.get())) py::raise_not_instance(result.get(), "bool");
  return result.get() == Py_True;
}

}  // namespace

// Fields go in from year to microsecond, each shifted up by the next field's width, so the year
// ends in the top bits and the microsecond in the low 21. Each field must already be in range or
// it spills into its neighbour. Year 1, month 1, day 1 at midnight gives ((1<<4|1)<<5|1)<<38, that
// is 545<<38.
std::uint64_t pack_moment(const DateTimeFields& f) {
  std::uint64_t m = static_cast<std::uint64_t>(f.year);
  m = (m << kMonthBits) | static_cast<std::uint64_t>(f.month);
  m = (m << kDayBits) | static_cast<std::uint64_t>(f.day);
  m = (m << kHourBits) | static_cast<std::uint64_t>(f.hour);
  m = (m << kMinuteBits) | static_cast<std::uint64_t>(f.minute);
  m = (m << kSecondBits) | static_cast<std::uint64_t>(f.second);
  m = (m << kMicroBits) | static_cast<std::uint64_t>(f.microsecond);
  return m;
}

// Takes fields from the low end in the reverse order of pack_moment; the year is whatever bits
// remain.
DateTimeFields unpack_moment(std::uint64_t m) {
  auto take = [&m](int bits) {
    int v = static_cast<int>(m & ((std::uint64_t{1} << bits) - 1));
    m >>= bits;
    return v;
  };
  DateTimeFields f{};
  f.microsecond = take(kMicroBits);
  f.second = take(kSecondBits);
  f.minute = take(kMinuteBits);
  f.hour = take(kHourBits);
  f.day = take(kDayBits);
  f.month = take(kMonthBits);
  f.year = static_cast<int>(m);
  return f;
}

// A block holds the size as raw std::size_t bytes, followed by the text with no NUL: "ab" takes
// sizeof(std::size_t) + 2 bytes. The caller owns the block and frees it with free_text_block.
char* new_text_block(const char* bytes, std::size_t size) {
  char* block = new char[sizeof(std::size_t) + size];
  std::memcpy(block, &size, sizeof size);
  // Size 0 skips the copy, so bytes is never read then.
  if (size != 0) std::memcpy(block + sizeof size, bytes, size);
  return block;
}

// memcpy reads the prefix without assuming its alignment. The view points into the block and lasts
// until the block is freed.
std::string_view text_of(const char* block) {
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  return {block + sizeof size, size};
}

void free_text_block(char* block) { delete[] block; }

// Builds a present Field with the one member chosen by kind. A conversion failure throws before
// any text block is allocated, so a failed call leaves nothing to free.
Field convert_value(ValueKind kind, PyObject* value) {
  Field f{};
  f.present = true;
  switch (kind) {
    case ValueKind::Str: {
      if (!PyUnicode_Check(value)) py::raise_not_instance(value, "str");
      Py_ssize_t size = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);  // refuses lone surrogates
      if (utf8 == nullptr) py::throw_python_error();
      f.text = new_text_block(utf8, static_cast<std::size_t>(size));
      break;
    }
    case ValueKind::Float:
      // PyFloat_AsDouble returns -1.0 on failure as well as for -1.0 itself, so the pending error
      // decides; the Int case below works the same way.
      f.real = PyFloat_AsDouble(value);
      if (f.real == -1.0 && PyErr_Occurred()) py::throw_python_error();
      break;
    case ValueKind::Int:
      f.integer = PyLong_AsLongLong(value);
      if (f.integer == -1 && PyErr_Occurred()) py::throw_python_error();
      break;
    case ValueKind::DateTime:
      f.moment = convert_datetime(value);
      break;
    case ValueKind::Bool:
      f.flag = convert_bool(value);
      break;
  }
  return f;
}

// Accepts only lists and their subclasses. The Field takes a new reference to the caller's own
// list rather than a copy.
Field convert_child_list(PyObject* value) {
  if (!PyList_Check(value)) py::raise_not_instance(value, "list");
  Field f{};
  Py_INCREF(value);
  f.list = value;
  f.present = true;
  return f;
}

PyRef field_to_python(ValueKind kind, const Field& field) {
  // An absent field reads as None, whatever its kind.
  if (!field.present) return PyRef::borrow(Py_None);
  switch (kind) {
    case ValueKind::Str:
      return py::new_str(text_of(field.text));
    case ValueKind::Float:
      return py::created(PyFloat_FromDouble(field.real));
    case ValueKind::Int:
      return py::new_int(field.integer);
    case ValueKind::DateTime:
      return datetime_to_python(field.moment);
    case ValueKind::Bool:
      return py::new_bool(field.flag);
  }
  // Reached only when kind is outside the enum's five values.
  py::fault("unknown value kind");
}

// Only Str fields own memory. Clearing present makes a second release free nothing.
void release_heading(ValueKind kind, Field& field) {
  if (field.present && kind == ValueKind::Str) free_text_block(field.text);
  field.present = false;
}

// Sets a SystemError if no exception is pending, adds a note naming the keyword, and throws
// PythonError, which carries no data; the interpreter's pending exception holds the error.
void raise_noted(std::string_view keyword) {
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  py::add_note_to_pending("while processing '" + std::string(keyword) + "'");
  throw PythonError{};
}

}  // namespace borelith::records
