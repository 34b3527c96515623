// Hand-made Arrow C structures, as an outside producer makes them: tests
// and the importer's fuzz target describe schemas, arrays and streams in
// plain values and get C structures that own copies of everything. Each
// buffer is its own allocation of exactly its bytes, so a reader that goes
// past one is caught by AddressSanitizer. Shares nothing with the engine but
// the C declarations.
#pragma once

#include <borelith/platform/arrow_c.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace borelith::arrow_testing {

struct CSchema {
  std::string format;
  std::optional<std::string> name = std::string();  // none: a null pointer
  std::int64_t flags = ARROW_FLAG_NULLABLE;
  std::vector<CSchema> children{};
  std::vector<CSchema> dictionary{};  // none or one
};

struct CArray {
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::int64_t offset = 0;
  std::vector<std::optional<std::string>> buffers{};  // none: a null pointer
  std::vector<CArray> children{};
  std::vector<CArray> dictionary{};  // none or one
  std::size_t misalign = 0;  // bytes by which every buffer starts past an 8-byte boundary
};

namespace detail {

inline std::atomic<std::int64_t>& live() {
  static std::atomic<std::int64_t> n{0};
  return n;
}

struct SchemaHold {
  std::string format;
  std::optional<std::string> name;
  std::vector<ArrowSchema> children;
  std::vector<ArrowSchema*> pointers;
  std::unique_ptr<ArrowSchema> dictionary;
};

inline void release_schema(ArrowSchema* s) {
  auto* h = static_cast<SchemaHold*>(s->private_data);
  for (ArrowSchema& c : h->children)
    if (c.release != nullptr) c.release(&c);
  if (h->dictionary && h->dictionary->release != nullptr) h->dictionary->release(h->dictionary.get());
  delete h;
  s->release = nullptr;
  --live();
}

struct ArrayHold {
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<const void*> buffers;
  std::vector<ArrowArray> children;
  std::vector<ArrowArray*> pointers;
  std::unique_ptr<ArrowArray> dictionary;
};

inline void release_array(ArrowArray* a) {
  auto* h = static_cast<ArrayHold*>(a->private_data);
  for (ArrowArray& c : h->children)
    if (c.release != nullptr) c.release(&c);
  if (h->dictionary && h->dictionary->release != nullptr) h->dictionary->release(h->dictionary.get());
  delete h;
  a->release = nullptr;
  --live();
}

}  // namespace detail

// Made and not yet released: schemas, arrays and streams.
inline std::int64_t live_c_structures() { return detail::live().load(); }

inline void make_c_schema(const CSchema& spec, ArrowSchema* out) {
  auto* h = new detail::SchemaHold{spec.format, spec.name, {}, {}, {}};
  h->children.resize(spec.children.size());
  for (std::size_t i = 0; i < spec.children.size(); ++i) {
    make_c_schema(spec.children[i], &h->children[i]);
    h->pointers.push_back(&h->children[i]);
  }
  if (!spec.dictionary.empty()) {
    h->dictionary = std::make_unique<ArrowSchema>();
    make_c_schema(spec.dictionary[0], h->dictionary.get());
  }
  *out = ArrowSchema{h->format.c_str(), h->name ? h->name->c_str() : nullptr, nullptr, spec.flags,
                     static_cast<std::int64_t>(h->children.size()), h->pointers.empty() ? nullptr : h->pointers.data(),
                     h->dictionary.get(), detail::release_schema, h};
  ++detail::live();
}

inline void make_c_array(const CArray& spec, ArrowArray* out) {
  auto* h = new detail::ArrayHold;
  for (const auto& b : spec.buffers) {
    if (!b) {
      h->buffers.push_back(nullptr);
      continue;
    }
    // Exactly the bytes, at an 8-byte boundary plus `misalign`.
    auto block = std::make_unique<char[]>(spec.misalign + b->size());
    std::memcpy(block.get() + spec.misalign, b->data(), b->size());
    h->buffers.push_back(block.get() + spec.misalign);
    h->storage.push_back(std::move(block));
  }
  h->children.resize(spec.children.size());
  for (std::size_t i = 0; i < spec.children.size(); ++i) {
    make_c_array(spec.children[i], &h->children[i]);
    h->pointers.push_back(&h->children[i]);
  }
  if (!spec.dictionary.empty()) {
    h->dictionary = std::make_unique<ArrowArray>();
    make_c_array(spec.dictionary[0], h->dictionary.get());
  }
  *out = ArrowArray{spec.length,
                    spec.null_count,
                    spec.offset,
                    static_cast<std::int64_t>(h->buffers.size()),
                    static_cast<std::int64_t>(h->children.size()),
                    h->buffers.empty() ? nullptr : h->buffers.data(),
                    h->pointers.empty() ? nullptr : h->pointers.data(),
                    h->dictionary.get(),
                    detail::release_array,
                    h};
  ++detail::live();
}

// A stream of `batches` under `schema`. With `fail_schema`, get_schema fails
// with EINVAL; get_next fails with EIO at batch `fail_at` (none when past the
// batches). `error` is what get_last_error then says (null when empty).
struct CStream {
  CSchema schema;
  std::vector<CArray> batches{};
  bool fail_schema = false;
  std::size_t fail_at = SIZE_MAX;
  std::string error{};
};

namespace detail {

struct StreamHold {
  CStream spec;
  std::size_t next = 0;
};

inline int stream_schema(ArrowArrayStream* s, ArrowSchema* out) {
  auto* h = static_cast<StreamHold*>(s->private_data);
  if (h->spec.fail_schema) return EINVAL;
  make_c_schema(h->spec.schema, out);
  return 0;
}

inline int stream_next(ArrowArrayStream* s, ArrowArray* out) {
  auto* h = static_cast<StreamHold*>(s->private_data);
  if (h->next == h->spec.fail_at) return EIO;
  if (h->next >= h->spec.batches.size()) {
    out->release = nullptr;
    return 0;
  }
  make_c_array(h->spec.batches[h->next++], out);
  return 0;
}

inline const char* stream_error(ArrowArrayStream* s) {
  auto* h = static_cast<StreamHold*>(s->private_data);
  return h->spec.error.empty() ? nullptr : h->spec.error.c_str();
}

inline void stream_release(ArrowArrayStream* s) {
  delete static_cast<StreamHold*>(s->private_data);
  s->release = nullptr;
  --live();
}

}  // namespace detail

inline void make_c_stream(CStream spec, ArrowArrayStream* out) {
  *out = ArrowArrayStream{detail::stream_schema, detail::stream_next, detail::stream_error, detail::stream_release,
                          new detail::StreamHold{std::move(spec)}};
  ++detail::live();
}

// Buffer bytes from values, and LSB-first bits.
template <class T>
std::string values(std::initializer_list<T> v) {
  return std::string(reinterpret_cast<const char*>(v.begin()), v.size() * sizeof(T));
}

inline std::string bits(std::initializer_list<int> v) {
  std::string out((v.size() + 7) / 8, '\0');
  std::size_t i = 0;
  for (int b : v) {
    if (b) out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
    ++i;
  }
  return out;
}

}  // namespace borelith::arrow_testing
