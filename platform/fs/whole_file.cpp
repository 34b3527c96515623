#include <borelith/platform/whole_file.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "path_text.h"

namespace borelith {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Expected<std::string, IoError> read_whole_file(const std::string& path) {
  if (detail::path_has_nul(path)) return unexpected(detail::nul_in_path_error());
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return unexpected(IoError::from_errno(errno));
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return unexpected(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return unexpected(IoError::from_errno(EISDIR));

  // The size is a hint only: the file may grow or shrink while it is read,
  // and some files (pipes, /proc) report 0.
  std::string bytes;
  std::size_t filled = 0;
  bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 8192);
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace borelith
