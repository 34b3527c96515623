#include <borelith/platform/whole_file.h>

#include <borelith/platform/huge_pages.h>
#include <borelith/platform/input_file.h>

namespace borelith {

Expected<std::string, IoError> read_whole_file(const std::string& path, std::size_t spare_per_kib) {
  auto file = InputFile::open(path);
  if (!file) return unexpected(std::move(file).error());

  // One byte beyond the size seen at opening, so that a file of unchanged
  // size is read without growing the buffer.
  std::string bytes;
  std::size_t filled = 0;
  const std::size_t hint = file->size_hint() > 0 ? static_cast<std::size_t>(file->size_hint()) : 0;
  const std::size_t first_size = hint > 0 ? hint + 1 : 8192;
  bytes.reserve(first_size + (spare_per_kib > 0 ? hint / 1024 * spare_per_kib + spare_per_kib : 0));
  prefer_huge_pages(bytes.data(), first_size);  // before the first touch: the spare stays out
  bytes.resize(first_size);
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    auto n = file->read(std::span<char>(bytes.data() + filled, bytes.size() - filled));
    if (!n) return unexpected(std::move(n).error());
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace borelith
