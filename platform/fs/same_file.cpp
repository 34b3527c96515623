/*
 * Refuses a write whose destination is its source: both paths are stat-ed with links followed, and
 * a matching device and inode yield the refusal message.
 */
#include <borelith/platform/same_file.h>

#include <sys/stat.h>

#include "path_text.h"

namespace borelith {

std::optional<std::string> same_file_refusal(const std::string& source, const std::string& dest) {
  if (detail::path_has_nul(source) || detail::path_has_nul(dest)) return std::nullopt;
  struct stat a, b;
  // A path that cannot be stat-ed, such as a destination not yet created, gives no refusal.
  if (::stat(source.c_str(), &a) != 0 || ::stat(dest.c_str(), &b) != 0) return std::nullopt;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return std::nullopt;
  return "destination " + dest + " is the same file as source " + source + "; nothing was written";
}

}  // namespace borelith
