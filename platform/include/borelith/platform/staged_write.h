// Writing a file so that readers see either the old content or the whole new
// content, never a part. Every file the engine writes goes through here.
//
// The bytes go to a temporary file in the destination's folder, are flushed
// to the device, and the temporary then takes the destination's place by
// rename. A failure at any step removes the temporary and leaves the
// destination as it was. The new file keeps what the destination was:
//   - a symbolic link is followed (through every link in a chain) and its
//     final target is replaced, staged in the target's folder, so the link
//     stays a link (AtLink::Follow); or the link itself is replaced by the
//     new file and nothing is written outside the destination's folder
//     (AtLink::Replace);
//   - an existing file's permission bits carry over to the new file, and its
//     owner and group where the process may set them; they are applied
//     before the first byte is written, so a private file never has a
//     readable copy;
//   - a destination that exists and is not a regular file (a folder, a FIFO,
//     a device, a socket) is refused, untouched, with an error naming it
//     (EISDIR for a folder).
// Where the file system allows, the temporary has no name while it is
// written (O_TMPFILE) and is linked in only when complete: a new file under
// its own name, in one step; a file that replaces another under a temporary
// name, which a rename then moves over it. Elsewhere the temporary is named
// from the start. A named temporary is ".borelith-build-<pid>-<nanoseconds>
// .tmp" (or a caller's prefix, "<pid>-" and random letters, see create()),
// created exclusively and never through a symbolic link, so an existing
// name fails with EEXIST instead of being shared. Source and destination of
// a caller may be the same file: it is replaced only once the new bytes are
// safe.
//
// What a process killed part way leaves behind: nothing while the file is
// written, and nothing when it creates a new file; the complete temporary
// when it is killed between linking in and renaming over an existing file;
// the partial temporary at any point where the file system has no unnamed
// files. Such a temporary is removed by the first staged write of a later
// process into that folder: one that matches the name patterns, is a
// regular file of the same user, whose process no longer exists and which
// no process holds locked (every writer keeps its temporary locked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/platform/io_error.h>

namespace borelith {

// What a write does with a symbolic link found at the destination.
enum class AtLink {
  // Follows it and replaces its final target: for a path the user named,
  // who means the file the link names.
  Follow,
  // Replaces the link itself by the new regular file: for a name the
  // program chose beside another file (a certificate beside its AGS4 file),
  // where whoever could write that folder may have planted a link to any
  // file of the user's.
  Replace,
};

// A new version of one file, written piece by piece and put in place by
// commit(). Destroying it uncommitted discards it. After a failed append or
// commit it is discarded and every later call fails. Movable, not copyable;
// one writer at a time.
class StagedFile {
 public:
  // Small appends are gathered up to this many bytes before each write.
  static constexpr std::size_t kDefaultBuffer = 64 * 1024;

  // Looks at the destination (following links or not as `at_link` says,
  // refusing what is not a regular file) and creates the temporary.
  // `buffer_size` 0 writes every append as it comes; appends at least that
  // large are never copied. With a `random_prefix`, a named temporary is
  // called that prefix, the process id, "-", six random letters or digits
  // and ".tmp", drawn anew while the name is taken (at most 65,536 draws,
  // then "too many temporary files exist").
  static Expected<StagedFile, IoError> create(const std::string& dest_path,
                                              std::size_t buffer_size = kDefaultBuffer,
                                              std::string_view random_prefix = {},
                                              AtLink at_link = AtLink::Follow);

  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  Expected<void, IoError> append(std::string_view bytes);

  // Writes what is gathered and flushes the file to the device, so that
  // commit() has only to put it in place. A failure discards the file.
  Expected<void, IoError> flush();

  // Writes what is gathered, flushes the file to the device and puts it in
  // the destination's place.
  Expected<void, IoError> commit();

  // Bytes appended so far.
  std::uint64_t size() const;

 private:
  struct State;
  explicit StagedFile(std::unique_ptr<State> state);
  Expected<void, IoError> fail(IoError error);
  std::unique_ptr<State> state_;
};

// The whole of `bytes` through one StagedFile.
Expected<void, IoError> staged_write_io(const std::string& dest_path, std::string_view bytes,
                                        AtLink at_link = AtLink::Follow);

// The same for content held in pieces, written one after the other.
Expected<void, IoError> staged_write_io(const std::string& dest_path, std::span<const std::string_view> pieces,
                                        AtLink at_link = AtLink::Follow);

namespace detail {
// Tests turn unnamed temporaries off to exercise the named fallback that
// file systems without O_TMPFILE get. Process-wide; on by default.
void use_unnamed_temporaries(bool on);
// Tests forget which folders this process has swept of stale temporaries,
// so that the next staged write into a folder sweeps it again.
void forget_swept_folders();
}  // namespace detail

}  // namespace borelith
