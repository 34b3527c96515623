#include "staged_write_function.h"

#include <array>

#include <borelith/platform/staged_write.h>

#include "argument_shapes.h"
#include "call_frame.h"
#include "os_error_kind.h"

namespace borelith::py {

namespace {

constexpr std::string_view kNames[] = {"path", "data", "follow_links"};
constexpr ParamSpec kSpec{"staged_write", {}, kNames, 2};

// The exception raised for each OsErrorKind, in declaration order.
PyObject* exception_for(OsErrorKind kind) {
  const std::array<PyObject*, 14> types = {
      PyExc_FileNotFoundError,      PyExc_PermissionError,   PyExc_ConnectionRefusedError,
      PyExc_ConnectionResetError,   PyExc_ConnectionAbortedError, PyExc_BrokenPipeError,
      PyExc_FileExistsError,        PyExc_BlockingIOError,   PyExc_NotADirectoryError,
      PyExc_IsADirectoryError,      PyExc_TimeoutError,      PyExc_InterruptedError,
      PyExc_MemoryError,            PyExc_OSError,
  };
  return types[static_cast<std::size_t>(kind)];
}

}  // namespace

void raise_os_error(const IoError& error) {
  // The single argument is the system's text, as the command line shows it
  // ("No such file or directory (os error 2)").
  raise(exception_for(os_error_kind(error.code)), error.message());
}

PyObject* staged_write_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kSpec, args, nargs, kwnames);
    const std::string path = a.text(0);
    const std::string_view data = bytes_in_place_arg(a, 1);
    const AtLink at_link = a.flag_or(2, true) ? AtLink::Follow : AtLink::Replace;
    auto written = staged_write_io(path, data, at_link);
    if (!written) raise_os_error(written.error());
    return PyRef::borrow(Py_None);
  });
}

}  // namespace borelith::py
