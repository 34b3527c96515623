/*
 * Sorts errno values into OsErrorKind with a single switch; several numbers can share one kind.
 */
#include "os_error_kind.h"

#include <errno.h>

namespace borelith::py {

OsErrorKind os_error_kind(int code) {
  switch (code) {
    case ENOENT: return OsErrorKind::NotFound;
    // EPERM and EACCES both map to PermissionDenied.
    case EPERM:
    case EACCES: return OsErrorKind::PermissionDenied;
    case ECONNREFUSED: return OsErrorKind::ConnectionRefused;
    case ECONNRESET: return OsErrorKind::ConnectionReset;
    case ECONNABORTED: return OsErrorKind::ConnectionAborted;
    case EPIPE: return OsErrorKind::BrokenPipe;
    case EEXIST: return OsErrorKind::AlreadyExists;
    case EAGAIN: return OsErrorKind::WouldBlock;  // EWOULDBLOCK is the same number on Linux
    case ENOTDIR: return OsErrorKind::NotADirectory;
    case EISDIR: return OsErrorKind::IsADirectory;
    case ETIMEDOUT: return OsErrorKind::TimedOut;
    case EINTR: return OsErrorKind::Interrupted;
    case ENOMEM: return OsErrorKind::OutOfMemory;
    // Any number not listed above, 0 included, maps to Other.
    default: return OsErrorKind::Other;
  }
}

}  // namespace borelith::py
