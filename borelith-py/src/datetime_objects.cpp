/*
 * Makes naive datetime objects by calling the datetime.datetime class. The class is found on first
 * use and cached in a process-wide pointer whose reference is never given back.
 */
#include "datetime_objects.h"

#include "call_frame.h"

namespace borelith::py {

namespace {

PyObject* g_datetime_class = nullptr;  // datetime.datetime; looked up once, never released

PyObject* datetime_class() {
  if (g_datetime_class == nullptr) {
    PyRef module = PyRef::steal(PyImport_ImportModule("datetime"));
    if (!module) throw_python_error();
    PyObject* cls = PyObject_GetAttrString(module.get(), "datetime");
    if (cls == nullptr) throw_python_error();
    // The module reference is dropped on return, while the class keeps the reference that
    // PyObject_GetAttrString returned.
    g_datetime_class = cls;
  }
  return g_datetime_class;
}

}  // namespace

PyRef new_naive_datetime(const DateTime& dt) {
  std::uint8_t second = dt.time.second;
  if (second == 60) {
    second = 59;
    if (PyErr_WarnEx(PyExc_UserWarning, "ignored leap-second, `datetime` does not support leap-seconds", 1) < 0) {
      PyErr_WriteUnraisable(nullptr);
    }
  }
  // Microseconds are nanoseconds divided by 1000, truncated: 1999 ns gives 1 µs.
  PyRef result = PyRef::steal(PyObject_CallFunction(
      datetime_class(), "iiiiiii", static_cast<int>(dt.date.year()), static_cast<int>(unsigned(dt.date.month())),
      static_cast<int>(unsigned(dt.date.day())), static_cast<int>(dt.time.hour), static_cast<int>(dt.time.minute),
      static_cast<int>(second), static_cast<int>(dt.time.nanosecond / 1000)));
  if (!result) throw_python_error();
  return result;
}

}  // namespace borelith::py
