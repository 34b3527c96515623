// The compound file (structured storage) that holds an XLS workbook: a
// small FAT file system of fixed-size sectors inside one byte string, with
// a directory of named streams and a mini stream for streams under 4 KiB.
//
// Nothing the file declares is trusted: every sector number must lie in the
// file, a chain may visit each sector once (so a loop is refused instead of
// running forever or repeating bytes, and a chain takes at most as many
// steps as the file has sectors), and a stream may not claim more bytes
// than its chain holds. A stream is read in
// place, as the runs of file bytes its chain is made of, so opening one
// costs memory in proportion to its number of runs, not its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/platform/expected.h>

namespace borelith::excel {

// The signature every compound file starts with.
inline constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

class CompoundStream {
 public:
  // One stretch of the stream that lies contiguously in the file.
  struct Run {
    std::uint64_t stream_pos;
    std::uint64_t file_pos;
    std::uint64_t length;
  };

  CompoundStream() = default;
  CompoundStream(std::string_view file, std::vector<Run> runs, std::uint64_t size)
      : file_(file), runs_(std::move(runs)), size_(size) {}

  std::uint64_t size() const { return size_; }

  // The `n` bytes at `pos` (pos + n must not pass size()): a view into the
  // file when they lie in one run, else copied into `scratch`.
  std::string_view read(std::uint64_t pos, std::size_t n, std::string& scratch) const;

  // Where in the file the `n` bytes at `pos` lie, when they lie in one run.
  std::optional<std::uint64_t> file_offset(std::uint64_t pos, std::uint64_t n) const;

 private:
  std::size_t run_at(std::uint64_t pos) const;

  std::string_view file_;
  std::vector<Run> runs_;
  std::uint64_t size_ = 0;
  mutable std::size_t hint_ = 0;  // the run last read, for reading in order
};

class CompoundFile {
 public:
  // Checks the header and gathers the sector tables and the directory.
  // `bytes` must outlive the file and its streams.
  static Expected<CompoundFile, std::string> open(std::string_view bytes);

  // Whether the root storage holds a stream of this name (ASCII letters
  // compared without case, as the format compares names).
  bool has_stream(std::string_view name) const { return find(name).has_value(); }

  // The stream of this name in the root storage.
  Expected<CompoundStream, std::string> stream(std::string_view name) const;

 private:
  struct Entry {
    std::u16string name;
    std::uint8_t type;  // 1 storage, 2 stream, 5 root
    std::uint32_t left, right, child;
    std::uint32_t start;
    std::uint64_t size;
  };

  std::optional<std::size_t> find(std::string_view name) const;
  std::uint32_t fat_next(std::uint32_t sector) const;
  std::uint32_t mini_fat_next(std::uint32_t sector) const;
  Expected<std::vector<CompoundStream::Run>, std::string> sector_runs(std::uint32_t first,
                                                                     std::optional<std::uint64_t> size) const;

  std::string_view file_;
  unsigned shift_ = 9;
  std::uint64_t sector_count_ = 0;
  std::vector<std::uint32_t> fat_sectors_;  // where the FAT's own sectors are
  CompoundStream mini_fat_;
  CompoundStream mini_stream_;
  std::vector<Entry> entries_;
  std::vector<std::size_t> root_children_;  // entries directly in the root storage
};

}  // namespace borelith::excel
