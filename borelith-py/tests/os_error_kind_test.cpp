/*
 * Tests that os_error_kind maps errno values to OsErrorKind. Some codes share a kind: EACCES and
 * EPERM are both PermissionDenied, and EAGAIN and EWOULDBLOCK are both WouldBlock.
 */
#include "os_error_kind.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace borelith::py {
namespace {

// Any errno without a kind of its own falls back to Other, including zero, as ENOSPC, EROFS and
// EXDEV show.
TEST(OsErrorKind, EachErrnoFindsItsKind) {
  const struct {
    int code;
    OsErrorKind kind;
  } cases[] = {
      {ENOENT, OsErrorKind::NotFound},
      {EACCES, OsErrorKind::PermissionDenied},
      {EPERM, OsErrorKind::PermissionDenied},
      {ECONNREFUSED, OsErrorKind::ConnectionRefused},
      {ECONNRESET, OsErrorKind::ConnectionReset},
      {ECONNABORTED, OsErrorKind::ConnectionAborted},
      {EPIPE, OsErrorKind::BrokenPipe},
      {EEXIST, OsErrorKind::AlreadyExists},
      {EAGAIN, OsErrorKind::WouldBlock},
      {EWOULDBLOCK, OsErrorKind::WouldBlock},
      {ENOTDIR, OsErrorKind::NotADirectory},
      {EISDIR, OsErrorKind::IsADirectory},
      {ETIMEDOUT, OsErrorKind::TimedOut},
      {EINTR, OsErrorKind::Interrupted},
      {ENOMEM, OsErrorKind::OutOfMemory},
      {ENOSPC, OsErrorKind::Other},
      {EROFS, OsErrorKind::Other},
      {EXDEV, OsErrorKind::Other},
      {0, OsErrorKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_kind(c.code), c.kind) << "errno " << c.code;
}

}  // namespace
}  // namespace borelith::py
