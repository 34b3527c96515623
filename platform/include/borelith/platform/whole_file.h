// Reading a whole file into memory.
#pragma once

#include <string>

#include <borelith/platform/expected.h>
#include <borelith/platform/io_error.h>

namespace borelith {

// Reads every byte of the file at `path`. A folder fails with EISDIR.
Expected<std::string, IoError> read_whole_file(const std::string& path);

}  // namespace borelith
