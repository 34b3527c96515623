// Fetching memory before it is read, for loops whose next reads the CPU
// cannot foresee.
#pragma once

namespace borelith {

// Starts fetching the cache line holding `p`. Written so that the compiler
// keeps it: it counts __builtin_prefetch as free of effects and drops a
// function that does nothing else, calls and all.
inline void prefetch_line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace borelith
