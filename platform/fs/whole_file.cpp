#include <borelith/platform/whole_file.h>

#include <borelith/platform/huge_pages.h>
#include <borelith/platform/input_file.h>

#include <memory>
#include <span>

namespace borelith {

Expected<std::string, IoError> read_whole_file(const std::string& path, std::size_t spare_per_kib) {
  auto file = InputFile::open(path);
  if (!file) return unexpected(std::move(file).error());

  // Reserved for the size seen at opening and the spare room. The bytes go
  // through a small buffer the cache holds and are appended from there: a
  // string sized first would be filled with zeros only to be written over,
  // one more pass over memory the size of the file.
  std::string bytes;
  const std::size_t hint = file->size_hint() > 0 ? static_cast<std::size_t>(file->size_hint()) : 0;
  bytes.reserve(hint + (spare_per_kib > 0 ? hint / 1024 * spare_per_kib + spare_per_kib : 0));
  prefer_huge_pages(bytes.data(), hint);  // before the first touch: the spare stays out
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  const auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  for (;;) {
    auto n = file->read(std::span<char>(piece.get(), kPiece));
    if (!n) return unexpected(std::move(n).error());
    if (*n == 0) break;
    bytes.append(piece.get(), *n);
  }
  return bytes;
}

}  // namespace borelith
