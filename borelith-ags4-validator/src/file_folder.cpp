// The files a FILE group declares, looked for beside the AGS4 file. Every
// path a document names is resolved below the FILE folder, one component at
// a time relative to an open folder: "." stays, ".." steps back up (never
// above the FILE folder), and a symbolic link is followed by reading it and
// resolving its target the same way, so neither a value nor a link on disk
// can lead the check outside.
#include <borelith/validator/file_folder.h>

#include "lookup_indexes_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <iterator>
#include <string_view>
#include <vector>

namespace borelith {
namespace {

constexpr std::string_view kRule20 = "AGS Format Rule 20";

// Links followed while resolving one path, as the kernel allows.
constexpr int kMaxLinks = 40;
// Folders open at once while resolving one path; a deeper path counts as
// missing rather than holding ever more descriptors.
constexpr std::size_t kMaxDepth = 256;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// `text` cut at each of `separators`; empty parts are kept (they add no
// level).
std::deque<std::string> split_path(std::string_view text, std::string_view separators) {
  std::deque<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find_first_of(separators, from);
    if (at == std::string_view::npos) at = text.size();
    parts.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  return parts;
}

// A document writes paths with "/" or "\"; a link on disk with "/" only.
constexpr std::string_view kDocumentSeparators = "/\\";

enum class Found { Nothing, Folder, File };

// What `parts` name below the folder open as `root`, links followed; nothing
// when a part does not exist, cannot be examined, or would lead above
// `root` (through "..", an absolute link or a link that climbs out).
Found resolve_beneath(int root, std::deque<std::string> parts) {
  std::vector<Descriptor> levels;  // the folders entered below root
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (levels.empty()) return Found::Nothing;
      levels.pop_back();
      continue;
    }
    if (part.find('\0') != std::string::npos || levels.size() >= kMaxDepth) return Found::Nothing;
    const int at = levels.empty() ? root : levels.back().get();
    Descriptor entry(::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0) return Found::Nothing;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return Found::Nothing;
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(at, part.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return Found::Nothing;
      target.resize(static_cast<std::size_t>(n));
      if (target.starts_with('/')) return Found::Nothing;
      std::deque<std::string> resolved = split_path(target, "/");
      parts.insert(parts.begin(), std::make_move_iterator(resolved.begin()), std::make_move_iterator(resolved.end()));
      continue;
    }
    if (!parts.empty() && !S_ISDIR(st.st_mode)) return Found::Nothing;
    levels.push_back(std::move(entry));
  }
  struct stat st;
  if (::fstat(levels.empty() ? root : levels.back().get(), &st) != 0) return Found::Nothing;
  if (S_ISDIR(st.st_mode)) return Found::Folder;
  if (S_ISREG(st.st_mode)) return Found::File;
  return Found::Nothing;
}

}  // namespace

void check_file_folder(const ParsedFile& doc, const std::filesystem::path* source, FindingsMap& map) {
  if (source == nullptr) return;
  const ParsedGroup* g = doc.group("FILE");
  if (g == nullptr) return;
  std::filesystem::path folder = source->parent_path();
  if (folder.empty()) folder = ".";
  folder /= "FILE";
  const Descriptor root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    push_error_text(map, kRule20, std::nullopt, "FILE",
                    "Sidecar 'FILE' folder not found next to the AGS4 file; files declared in the FILE group cannot "
                    "be located on disk.");
    return;
  }
  const auto fset_col = detail::heading_column(*g, "FILE_FSET");
  if (!fset_col) return;
  const auto name_col = detail::heading_column(*g, "FILE_NAME");
  for (const ParsedRow& row : g->rows) {
    const auto fset = cell_text(*g, row, *fset_col);
    if (!fset || fset->empty()) continue;
    std::deque<std::string> parts = split_path(*fset, kDocumentSeparators);
    if (resolve_beneath(root.get(), parts) != Found::Folder) {
      push_error(map, kRule20, row.line, "FILE",
                 "Declared FILE_FSET sub-folder 'FILE/" + std::string(*fset) + "' is missing on disk.");
      continue;
    }
    if (!name_col) continue;
    const auto name = cell_text(*g, row, *name_col);
    if (!name || name->empty()) continue;
    std::deque<std::string> name_parts = split_path(*name, kDocumentSeparators);
    parts.insert(parts.end(), std::make_move_iterator(name_parts.begin()), std::make_move_iterator(name_parts.end()));
    if (resolve_beneath(root.get(), std::move(parts)) != Found::File) {
      push_error(map, kRule20, row.line, "FILE",
                 "Declared file 'FILE/" + std::string(*fset) + "/" + std::string(*name) + "' is missing on disk.");
    }
  }
}

}  // namespace borelith
