// Writing a file so that readers see either the old content or the whole new
// content, never a part: the bytes go to a temporary file in the destination's
// folder, are flushed to the device, and the temporary replaces the
// destination by rename. A failure at any step removes the temporary and
// leaves the destination as it was.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/platform/io_error.h>

namespace borelith {

// Writes `bytes` to `dest_path` through a temporary named
// ".borelith-build-<pid>-<nanoseconds>.tmp" in the destination's folder ("."
// when the path has no folder part). The temporary is created exclusively
// and never through a symbolic link, so a name that already exists fails
// with EEXIST instead of being shared. Source and destination of a caller
// may be the same file: it is replaced only once the new bytes are safe.
Expected<void, IoError> staged_write_io(const std::string& dest_path, std::string_view bytes);

// The same for content held in pieces, written one after the other.
Expected<void, IoError> staged_write_io(const std::string& dest_path, std::span<const std::string_view> pieces);

}  // namespace borelith
