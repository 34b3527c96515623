// Page advice for the large buffers the engine fills whole: huge pages
// where the kernel offers them while they fill, and their pages given back
// as soon as what they hold has been copied out.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace borelith {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size)
// with transparent huge pages: the first touch of each then costs one page
// fault instead of 512, which on a buffer of tens of MB is a good part of
// the time spent filling it. Only for a buffer that will be written through
// (reserved for exactly what it will hold): the pages advised lie inside it,
// so no more memory becomes resident than the buffer itself takes. A hint
// only; where the kernel refuses or lacks it nothing changes.
inline void prefer_huge_pages(const void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + size) & ~(kHuge - 1);
  if (size >= 2 * kHuge && last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Gives the whole pages inside [data, data + size) back to the kernel: they
// stop being resident and read as zeros when touched again. For a buffer
// whose bytes have been copied out and that is about to be freed unread, so
// that it and its copy are never both resident in full. A hint only, like
// prefer_huge_pages.
inline void give_back_pages(const void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + size) & ~(kPage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace borelith
