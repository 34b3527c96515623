#include <borelith/platform/staged_write.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "path_text.h"

namespace borelith {

namespace {

std::string temporary_path_for(const std::string& dest_path) {
  std::string folder = std::filesystem::path(dest_path).parent_path().string();
  if (folder.empty()) folder = ".";
  struct timespec now {};
  long nanos = 0;
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec >= 0) nanos = now.tv_nsec;
  std::string name = ".borelith-build-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + ".tmp";
  return (std::filesystem::path(folder) / name).string();
}

Expected<void, IoError> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return unexpected(IoError{0, "failed to write whole buffer"});
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return Ok{};
}

// Everything after the temporary exists; the caller removes it on failure.
Expected<void, IoError> fill_and_replace(int fd, const std::string& tmp, const std::string& dest,
                                         std::span<const std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    auto written = write_all(fd, piece);
    if (!written) {
      ::close(fd);
      return written;
    }
  }
  if (::fsync(fd) != 0) {
    IoError err = IoError::from_errno(errno);
    ::close(fd);
    return unexpected(std::move(err));
  }
  // On Linux the descriptor is released even when close reports an error, so
  // it is never closed twice; the error still means the data may be lost.
  if (::close(fd) != 0) return unexpected(IoError::from_errno(errno));
  if (::rename(tmp.c_str(), dest.c_str()) != 0) return unexpected(IoError::from_errno(errno));
  return Ok{};
}

}  // namespace

Expected<void, IoError> staged_write_io(const std::string& dest_path, std::string_view bytes) {
  return staged_write_io(dest_path, std::span<const std::string_view>(&bytes, 1));
}

Expected<void, IoError> staged_write_io(const std::string& dest_path, std::span<const std::string_view> pieces) {
  if (detail::path_has_nul(dest_path)) return unexpected(detail::nul_in_path_error());
  const std::string tmp = temporary_path_for(dest_path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  auto done = fill_and_replace(fd, tmp, dest_path, pieces);
  if (!done) ::unlink(tmp.c_str());
  return done;
}

}  // namespace borelith
