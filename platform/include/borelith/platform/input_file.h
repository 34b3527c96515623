// Reading a file from its start to its end in pieces, for readers whose
// memory must not grow with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <borelith/platform/expected.h>
#include <borelith/platform/io_error.h>

namespace borelith {

// An open file, read front to back. Movable, not copyable; closed when
// destroyed.
class InputFile {
 public:
  // Opens the regular file `path` (a link to one included) for reading. A
  // folder fails with EISDIR; anything else that is not a regular file
  // fails with code 0 and "it is a FIFO, not a regular file" (a character
  // device, ...), unread: a FIFO would block the open until some writer came
  // and could then feed without end, as a device like /dev/zero does. The
  // open never waits for a FIFO's writer.
  static Expected<InputFile, IoError> open(const std::string& path);

  InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_hint_(other.size_hint_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Fills the start of `room` with the next bytes and returns how many;
  // 0 only at the end of the file (or for an empty `room`). Interrupted
  // reads are retried.
  Expected<std::size_t, IoError> read(std::span<char> room);

  // The size the file had when it was opened: a hint only, since the file
  // may change while it is read and some files (pipes, /proc) report 0.
  std::uint64_t size_hint() const { return size_hint_; }

 private:
  InputFile(int fd, std::uint64_t size_hint) : fd_(fd), size_hint_(size_hint) {}
  int fd_;
  std::uint64_t size_hint_;
};

}  // namespace borelith
