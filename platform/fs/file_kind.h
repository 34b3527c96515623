// How messages name what a path holds when it is not a regular file: the
// readers and the staged write take regular files only, and say so alike.
#pragma once

#include <sys/stat.h>

#include <string>

namespace borelith::detail {

// "it is a FIFO, not a regular file" (a folder, a character device, a
// block device, a socket, something other).
inline std::string not_a_regular_file_text(mode_t mode) {
  const char* what = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "something other";
  return std::string("it is ") + what + ", not a regular file";
}

}  // namespace borelith::detail
