/*
 * Implements the boundary every interpreter call crosses. detail::convert_current_exception sorts
 * the exception in flight: a PythonError leaves the Python exception pending, while a Fault,
 * std::bad_alloc or any other exception is reported on standard error and raised as the panic
 * exception. throw_python_error spots the panic coming back from Python and turns it back into an
 * already-reported Fault. The object helpers route every null result from the interpreter through
 * `created`, so a failed creation becomes a fault or bad_alloc. new_bytes_taking copies a large
 * string while giving its pages back.
 */
#include "call_frame.h"

#include <borelith/platform/huge_pages.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace borelith::py {

namespace {

// The panic exception's argument for a fault that carries no text.
constexpr std::string_view kGenericFault = "native code failed without a message";

// While this stays null, throw_python_error skips the panic check, since no pending exception can
// be the panic.
PyObject* g_panic_type = nullptr;  // created once, never released

// Keeps only what follows the last '/': "src/arguments.cpp" gives "arguments.cpp", and a path
// without a slash is returned whole.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Written from buffers on the stack: the fault may be that memory ran out.
void report_fault(std::string_view message, const std::source_location* where) {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
    std::snprintf(name, sizeof name, "<unnamed>");
  // snprintf cuts the header at 512 bytes; the message is written on its own with fwrite, so its
  // length is not limited.
  char head[512];
  if (where != nullptr) {
    std::snprintf(head, sizeof head, "thread '%s' faulted at %s:%u:\n", name, base_name(where->file_name()),
                  static_cast<unsigned>(where->line()));
  } else {
    std::snprintf(head, sizeof head, "thread '%s' faulted at <unknown location>:\n", name);
  }
  std::fputs(head, stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The text of the pending exception, which stays pending; empty when there
// is none or it cannot be shown.
std::string pending_error_text() {
  PyObject *type, *value, *tb;
  // The exception is taken out so that PyObject_Str can run; normalizing makes `value` an instance
  // even when only a type was set.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  std::string text;
  if (value != nullptr) {
    PyRef shown = PyRef::steal(PyObject_Str(value));
    Py_ssize_t n = 0;
    const char* s = shown ? PyUnicode_AsUTF8AndSize(shown.get(), &n) : nullptr;
    if (s != nullptr) text.assign(s, static_cast<std::size_t>(n));
    // Clears any error raised while getting the text, so the restore below puts back the original
    // exception alone.
    PyErr_Clear();
  }
  PyErr_Restore(type, value, tb);
  return text;
}

void raise_panic(std::string_view message, const std::source_location* where, bool reported) {
  // Whatever is pending is dropped so that the panic replaces it; a fault already reported
  // (reported == true) is not printed again.
  PyErr_Clear();
  if (message.empty()) message = kGenericFault;
  if (!reported) report_fault(message, where);
  PyObject* type = panic_exception_type();
  if (type == nullptr) return;  // the interpreter's own error stays pending
  // The "replace" handler keeps invalid UTF-8 in a what() text from making the decoding fail.
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return;
  PyErr_SetObject(type, text.get());
}

// Uses write on descriptor 2 with a static message: nothing is allocated or buffered, since this
// runs when conversion itself has failed.
[[noreturn]] void abort_at_boundary() noexcept {
  static const char kMessage[] = "uncaught panic at ffi boundary\n";
  [[maybe_unused]] ssize_t n = ::write(2, kMessage, sizeof kMessage - 1);
  std::abort();
}

}  // namespace

void fault(std::string message, std::source_location where) { throw Fault(std::move(message), where); }

void raise(PyObject* type, std::string_view message) {
  PyRef text = new_str(message);
  PyErr_SetObject(type, text.get());
  throw PythonError{};
}

void throw_python_error(std::source_location where) {
  // A failed call with nothing pending still leaves an exception, so the entry never returns NULL
  // without one.
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonError{};
  }
  if (g_panic_type != nullptr && PyErr_ExceptionMatches(g_panic_type)) {
    // The text is read before PyErr_PrintEx, which prints the exception and clears it; the Fault
    // is marked reported so raise_panic prints no second report.
    std::string message = pending_error_text();
    static const char kNotice[] =
        "borelith: resuming an internal fault that came back out of a call into Python\n"
        "Python traceback below:\n";
    std::fputs(kNotice, stderr);
    std::fflush(stderr);
    PyErr_PrintEx(0);
    throw Fault(std::move(message), where, /*reported=*/true);
  }
  throw PythonError{};
}

PyRef created(PyObject* o, std::source_location where) {
  if (o == nullptr) {
    // The interpreter short of memory is the fault every other failed
    // allocation is, and is reported as the same "out of memory".
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw std::bad_alloc();
    // For example, "the interpreter could not create an object: <text of the pending exception>";
    // raise_panic later clears that pending exception.
    std::string why = pending_error_text();
    fault("the interpreter could not create an object" + (why.empty() ? std::string() : ": " + why), where);
  }
  return PyRef::steal(o);
}

PyRef new_str(std::string_view utf8, std::source_location where) {
  return created(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())), where);
}

PyRef new_bytes_taking(std::string bytes, std::source_location where) {
  // The room past the text goes first: a huge page only partly written is
  // resident in full.
  give_back_pages(bytes.data() + bytes.size() + 1, bytes.capacity() - bytes.size());
  // A null source makes the interpreter allocate an uninitialized buffer of the full size, which
  // the loop below fills.
  PyRef out = created(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes.size())), where);
  char* to = PyBytes_AsString(out.get());
  // Stretches end on the source's 2 MiB boundaries, so that each gives
  // back whole pages (and whole huge pages) of it.
  constexpr std::uintptr_t kStretch = std::uintptr_t{1} << 21;
  const char* from = bytes.data();
  // If `from` lies 0x1F0000 bytes past a 2 MiB boundary, the first stretch is 0x200000 − 0x1F0000
  // = 64 KiB; after that, stretches are whole 2 MiB until the last remainder.
  for (std::size_t left = bytes.size(); left > 0;) {
    const std::size_t len =
        std::min<std::size_t>(left, kStretch - (reinterpret_cast<std::uintptr_t>(from) & (kStretch - 1)));
    std::memcpy(to, from, len);
    // Each stretch is given back only after its bytes are in the bytes object, so at most one
    // stretch is held twice.
    give_back_pages(from, len);
    from += len;
    to += len;
    left -= len;
  }
  return out;
}

PyRef new_int(std::int64_t v, std::source_location where) { return created(PyLong_FromLongLong(v), where); }

PyRef new_uint(std::uint64_t v, std::source_location where) {
  return created(PyLong_FromUnsignedLongLong(v), where);
}

PyRef new_bool(bool v) { return PyRef::borrow(v ? Py_True : Py_False); }

PyRef new_pair(PyRef first, PyRef second, std::source_location where) {
  // The tuple is made before the items are released, so if creation throws, first and second still
  // own their references and unwinding frees them.
  PyRef tuple = created(PyTuple_New(2), where);
  PyTuple_SetItem(tuple.get(), 0, first.release());  // steals
  PyTuple_SetItem(tuple.get(), 1, second.release());
  return tuple;
}

void add_note_to_pending(std::string_view note) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value != nullptr) {
    if (tb != nullptr) PyException_SetTraceback(value, tb);
    PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
    PyRef done = text ? PyRef::steal(PyObject_CallMethod(value, "add_note", "O", text.get())) : PyRef();
    // A failed add_note is cleared, so only the original exception is restored.
    if (!done) PyErr_Clear();
  }
  PyErr_Restore(type, value, tb);
}

PyObject* panic_exception_type() {
  // If creation fails, the pointer stays null and the next call tries again.
  if (g_panic_type == nullptr) {
    g_panic_type = PyErr_NewExceptionWithDoc(
        "_borelith_native.PanicException",
        "An internal fault in the native engine. It derives from BaseException so that handlers for "
        "Exception let it through; the process keeps running.",
        PyExc_BaseException, nullptr);
  }
  return g_panic_type;
}

namespace detail {

// The outer try catches anything the conversion itself throws and aborts. Fault is caught before
// std::exception, from which it derives, so that its location and reported flag are kept.
void convert_current_exception() noexcept {
  try {
    try {
      throw;
    } catch (const PythonError&) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    } catch (const Fault& f) {
      raise_panic(f.message(), &f.where(), f.reported());
    } catch (const std::bad_alloc&) {
      raise_panic("out of memory", nullptr, false);
    } catch (const std::exception& e) {
      raise_panic(e.what(), nullptr, false);
    } catch (...) {
      raise_panic({}, nullptr, false);
    }
  } catch (...) {
    abort_at_boundary();
  }
}

}  // namespace detail

}  // namespace borelith::py
