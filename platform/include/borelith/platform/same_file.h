// The one check of every door that reads one path and writes another: the
// destination must not be the source itself, or the write would replace
// what is being read.
#pragma once

#include <optional>
#include <string>

namespace borelith {

// None when `dest` is not the file `source` names; else the refusal,
// "destination " + dest + " is the same file as source " + source +
// "; nothing was written". The same file is the same device and inode, symbolic
// links followed (hard links too are one file). A path that names nothing
// (a destination yet to be made) or holds a NUL byte is another file.
std::optional<std::string> same_file_refusal(const std::string& source, const std::string& dest);

}  // namespace borelith
