// Large buffers the engine fills whole, backed by huge pages where the
// kernel offers them.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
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

}  // namespace borelith
