// What the file helpers share about paths given as text.
#pragma once

#include <string>

#include <borelith/platform/io_error.h>

namespace borelith::detail {

// A path reaches the system as a C string, so an embedded NUL would silently
// name another file.
inline bool path_has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

inline IoError nul_in_path_error() { return IoError{0, "path contains a NUL byte"}; }

}  // namespace borelith::detail
