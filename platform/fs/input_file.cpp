#include <borelith/platform/input_file.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.h"
#include "path_text.h"

namespace borelith {

namespace {

Expected<void, IoError> regular_file(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return unexpected(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return unexpected(IoError{0, detail::not_a_regular_file_text(st.st_mode)});
  return Ok{};
}

}  // namespace

Expected<InputFile, IoError> InputFile::open(const std::string& path) {
  if (detail::path_has_nul(path)) return unexpected(detail::nul_in_path_error());
  // Refused before opening: opening a device may already do something.
  struct stat named;
  if (::stat(path.c_str(), &named) == 0) {
    if (auto kind = regular_file(named); !kind) return unexpected(std::move(kind).error());
  }
  // What was looked at may have been swapped for a FIFO since: an open that
  // does not wait for a writer, and the kind of what was opened, settle it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  InputFile file(fd, 0);
  struct stat st;
  if (::fstat(fd, &st) != 0) return unexpected(IoError::from_errno(errno));
  if (auto kind = regular_file(st); !kind) return unexpected(std::move(kind).error());
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return unexpected(IoError::from_errno(errno));
  file.size_hint_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return file;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_hint_ = other.size_hint_;
    other.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Expected<std::size_t, IoError> InputFile::read(std::span<char> room) {
  for (;;) {
    const ssize_t n = ::read(fd_, room.data(), room.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
}

}  // namespace borelith
