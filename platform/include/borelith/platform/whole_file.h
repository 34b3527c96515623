// Reading a whole file into memory.
#pragma once

#include <cstddef>
#include <string>

#include <borelith/platform/expected.h>
#include <borelith/platform/io_error.h>

namespace borelith {

// Reads every byte of the regular file at `path` (links followed). A folder
// fails with EISDIR, anything else that is not a regular file (a FIFO, a
// device) as InputFile::open says, unread.
// `spare_per_kib` bytes per KiB of content are left as capacity beyond it,
// for a reader that appends a little to the bytes it takes over; capacity
// never written costs address space, not memory.
Expected<std::string, IoError> read_whole_file(const std::string& path, std::size_t spare_per_kib = 0);

}  // namespace borelith
