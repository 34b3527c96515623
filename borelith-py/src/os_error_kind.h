// The kind of an operating-system error, from its error number: the
// distinction callers act on (a missing folder, a refused permission, ...),
// which the module raises as the matching OSError subclass.
#pragma once

#include <cstdint>

namespace borelith::py {

enum class OsErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  TimedOut,
  Interrupted,
  OutOfMemory,
  Other,
};

// The kind of an errno value; Other for 0 (a failure the system did not
// report) and every number without a kind of its own.
OsErrorKind os_error_kind(int code);

}  // namespace borelith::py
