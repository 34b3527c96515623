// What every call from the interpreter goes through on its way in and out.
//
// A body (a module function, a method, a type slot, the execution step)
// runs inside call_guarded and ends in one of three ways:
//   - it returns its new result object;
//   - it throws PythonError after setting a Python exception, which the
//     entry then leaves pending and returns NULL;
//   - anything else escapes it (a Fault, std::bad_alloc, any C++ exception):
//     an internal fault, reported on standard error and raised as the panic
//     exception, a subclass of BaseException so that `except Exception`
//     does not swallow it. The process keeps running and the next call
//     works; the body's own state is released by unwinding. The report
//     allocates nothing, so that it works when memory has run out; the
//     thread's exception state is made ready before the body runs
//     (exception_state.h).
// Should converting a fault fail in turn, the process aborts with
// "uncaught panic at ffi boundary".
//
// Python objects are touched only with the interpreter lock held; a body
// that releases the lock (ReleasedLock) touches none while it is released
// and throws no PythonError from there.
#pragma once

#include <Python.h>

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include <borelith/platform/exception_state.h>

#include "py_ref.h"

namespace borelith::py {

// A Python exception is pending; the entry returns NULL with it.
struct PythonError {};

// An internal fault: a broken invariant or an unexpected failure of native
// code. Thrown through fault().
class Fault : public std::exception {
 public:
  Fault(std::string message, std::source_location where, bool reported = false)
      : message_(std::move(message)), where_(where), reported_(reported) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::source_location& where() const { return where_; }
  // True for a fault already reported on standard error (one resumed after
  // it came back out of a call into Python).
  bool reported() const { return reported_; }

 private:
  std::string message_;
  std::source_location where_;
  bool reported_;
};

[[noreturn]] void fault(std::string message, std::source_location where = std::source_location::current());

// Sets `type` with `message` as the pending exception and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view message);

// For a C-API call that failed: throws PythonError for the pending
// exception. The panic exception coming back out of Python is no ordinary
// exception: a notice and its traceback go to standard error, and the
// fault continues as a Fault up to the boundary of the outer call.
[[noreturn]] void throw_python_error(std::source_location where = std::source_location::current());

// `o` is a new reference from a C-API call that creates an object; a null
// means the interpreter could not create it, which is an internal fault.
PyRef created(PyObject* o, std::source_location where = std::source_location::current());

PyRef new_str(std::string_view utf8, std::source_location where = std::source_location::current());
// A bytes object holding `bytes`, which it takes over: the room past the
// text, then each stretch of the text once it is copied, is given back to
// the kernel, so that a large output and its copy are never both resident
// in full.
PyRef new_bytes_taking(std::string bytes, std::source_location where = std::source_location::current());
PyRef new_int(std::int64_t v, std::source_location where = std::source_location::current());
PyRef new_uint(std::uint64_t v, std::source_location where = std::source_location::current());
PyRef new_bool(bool v);
// The tuple (first, second).
PyRef new_pair(PyRef first, PyRef second, std::source_location where = std::source_location::current());

// Attaches `note` to the pending exception (BaseException.add_note); if
// that fails, the exception stays pending without the note.
void add_note_to_pending(std::string_view note);

// The panic exception type, created on first use and kept for the life of
// the process. Null only when the interpreter could not create it.
PyObject* panic_exception_type();

namespace detail {
// Inside a catch block: turns the exception in flight into the pending
// Python exception. Never throws; aborts the process when it cannot do its
// work.
void convert_current_exception() noexcept;
}  // namespace detail

// Runs a body that returns its result as a PyRef; returns the new reference,
// or NULL with an exception pending.
template <class Body>
PyObject* call_guarded(Body&& body) noexcept {
  ready_exception_state();
  try {
    return body().release();
  } catch (...) {
    detail::convert_current_exception();
    return nullptr;
  }
}

// The same for a body that returns nothing (the execution step): 0 or -1.
template <class Body>
int call_guarded_status(Body&& body) noexcept {
  ready_exception_state();
  try {
    body();
    return 0;
  } catch (...) {
    detail::convert_current_exception();
    return -1;
  }
}

// Releases the interpreter lock for its lifetime, so that other Python
// threads run while the body reads, parses or checks.
class ReleasedLock {
 public:
  ReleasedLock() : state_(PyEval_SaveThread()) {}
  ~ReleasedLock() { PyEval_RestoreThread(state_); }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace borelith::py
