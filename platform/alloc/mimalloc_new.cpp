// Routes every C++ allocation of the engine through mimalloc.
//
// The module links libstdc++ statically and keeps all of its symbols local
// (see borelith-py/exports.map), so these definitions are the only operator
// new/delete the engine's code and its copy of the standard library ever see:
// memory can never be allocated by one allocator and released by another.
// C libraries we call (zstd, ICU, OpenSSL) keep using the C heap for what
// they allocate and free themselves.
//
// mimalloc's own mi_new aborts the process when memory runs out (the C
// build of the library cannot throw), so the throwing forms are written
// here over mi_malloc, which returns null: a failed allocation runs the new
// handler, if one is installed, and otherwise throws std::bad_alloc, which
// unwinds to the call frame like any other fault.
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

template <class Allocate>
void* allocate_or_throw(Allocate allocate) {
  for (;;) {
    if (void* p = allocate()) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate(std::size_t n) {
  return allocate_or_throw([n] { return mi_malloc(n); });
}

void* allocate(std::size_t n, std::align_val_t a) {
  return allocate_or_throw([n, a] { return mi_malloc_aligned(n, static_cast<std::size_t>(a)); });
}

template <class... Args>
void* allocate_or_null(Args... args) noexcept {
  try {
    return allocate(args...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate_or_null(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, a);
}

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
