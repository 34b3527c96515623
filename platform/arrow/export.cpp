/*
 * Hands schemas, arrays, record batches and tables to a consumer through the Arrow C data and
 * stream interfaces. Each published C struct owns a heap block (SchemaPrivate, ArrayPrivate or
 * StreamPrivate). That block holds the strings, the child structs and the pointer arrays the
 * struct points into, and an array's block also keeps a reference to the source Array so the
 * buffers stay alive. Every node is fully built before it is published, so an exception leaves
 * `out` untouched and releases the children already made. Release callbacks free children and the
 * dictionary first, then the block, and clear release. g_live_exports counts published nodes that
 * are not yet released.
 */
#include <borelith/platform/arrow_export.h>
#include <borelith/platform/exception_state.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace borelith::arrow {
namespace {

// One is added in each publish and in export_stream, and one is taken away in each release.
// Children and dictionaries count on their own.
std::atomic<std::int64_t> g_live_exports{0};

// ---- schemas ----------------------------------------------------------------

struct SchemaPrivate {
  // out->format and out->name point into these strings, so they must live exactly as long as the
  // exported schema.
  std::string format;
  std::string name;
  std::vector<ArrowSchema> children;
  // The array handed out as out->children. It points into `children`, so neither vector may change
  // size once the schema is published.
  std::vector<ArrowSchema*> child_pointers;
  ArrowSchema dictionary{};  // a Dictionary's values; release null otherwise
};

void release_schema(ArrowSchema* schema) {
  auto* p = static_cast<SchemaPrivate*>(schema->private_data);
  // A child the consumer moved out has a null release and is its own now.
  for (ArrowSchema& child : p->children)
    if (child.release != nullptr) child.release(&child);
  if (p->dictionary.release != nullptr) p->dictionary.release(&p->dictionary);
  delete p;
  // A null release is how the C interface marks a struct as released.
  schema->private_data = nullptr;
  schema->release = nullptr;
  g_live_exports.fetch_sub(1, std::memory_order_relaxed);
}

// Fills `out` with a schema that owns `p`; the children are filled by the
// caller afterwards through p->children.
void publish_schema(SchemaPrivate* p, std::int64_t flags, ArrowSchema* out) {
  out->format = p->format.c_str();
  out->name = p->name.c_str();
  out->metadata = nullptr;
  out->flags = flags;
  out->n_children = static_cast<std::int64_t>(p->children.size());
  // A node with no children hands out a null children pointer instead of the data of an empty
  // vector.
  out->children = p->child_pointers.empty() ? nullptr : p->child_pointers.data();
  out->dictionary = p->dictionary.release != nullptr ? &p->dictionary : nullptr;
  out->release = release_schema;
  out->private_data = p;
  g_live_exports.fetch_add(1, std::memory_order_relaxed);
}

// ---- arrays -----------------------------------------------------------------

struct ArrayPrivate {
  std::shared_ptr<const Array> array;  // keeps the buffers alive
  // Buffer addresses in C order, handed out as out->buffers. They stay valid because `array` holds
  // the Array that owns them.
  std::vector<const void*> buffers;
  std::vector<ArrowArray> children;
  std::vector<ArrowArray*> child_pointers;
  ArrowArray dictionary{};  // a Dictionary's values; release null otherwise
};

void release_array(ArrowArray* array) {
  auto* p = static_cast<ArrayPrivate*>(array->private_data);
  for (ArrowArray& child : p->children)
    if (child.release != nullptr) child.release(&child);
  if (p->dictionary.release != nullptr) p->dictionary.release(&p->dictionary);
  delete p;
  array->private_data = nullptr;
  array->release = nullptr;
  g_live_exports.fetch_sub(1, std::memory_order_relaxed);
}

void publish_array(ArrayPrivate* p, std::int64_t length, std::int64_t null_count, std::int64_t offset,
                   ArrowArray* out) {
  out->length = length;
  out->null_count = null_count;
  out->offset = offset;
  out->n_buffers = static_cast<std::int64_t>(p->buffers.size());
  out->n_children = static_cast<std::int64_t>(p->children.size());
  out->buffers = p->buffers.empty() ? nullptr : p->buffers.data();
  out->children = p->child_pointers.empty() ? nullptr : p->child_pointers.data();
  out->dictionary = p->dictionary.release != nullptr ? &p->dictionary : nullptr;
  out->release = release_array;
  out->private_data = p;
  g_live_exports.fetch_add(1, std::memory_order_relaxed);
}

// Exports `n` children with `fill`; if one throws, the ones already made are
// released before the exception goes on.
template <class T, class Fill>
void export_children(std::vector<T>& children, std::vector<T*>& pointers, std::size_t n, Fill fill) {
  // Each slot starts zeroed with a null release, so the cleanup below releases only the children
  // that were fully published. A child whose own export threw cleans up after itself and stays
  // unpublished.
  children.assign(n, T{});
  pointers.resize(n);
  try {
    for (std::size_t i = 0; i < n; ++i) {
      // The pointer is set before the fill, so pointers[i] is ready even for the child that fails.
      pointers[i] = &children[i];
      fill(i, &children[i]);
    }
  } catch (...) {
    for (T& child : children)
      if (child.release != nullptr) child.release(&child);
    throw;
  }
}

// ---- streams ----------------------------------------------------------------

struct StreamPrivate {
  std::shared_ptr<const Table> table;
  std::size_t next = 0;
  std::string last_error;
};

// The callbacks cross a C boundary: nothing may escape them.
template <class Body>
int guarded(ArrowArrayStream* stream, Body body) {
  // Runs first on every callback, before anything that could throw.
  ready_exception_state();  // a consumer may call from a thread of its own
  auto* p = static_cast<StreamPrivate*>(stream->private_data);
  try {
    body(*p);
    // A success clears the previous message, so get_last_error then returns null.
    p->last_error.clear();
    return 0;
  } catch (const std::bad_alloc&) {
    p->last_error = "out of memory";
    // Allocation failure maps to ENOMEM. Any other standard exception maps to EIO, and its what()
    // text becomes the last error.
    return ENOMEM;
  } catch (const std::exception& e) {
    p->last_error = e.what();
    return EIO;
  }
}

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
  // Each call builds a fresh exported schema from the table, owned by the consumer.
  return guarded(stream, [out](StreamPrivate& p) { export_schema(*p.table->schema(), out); });
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
  return guarded(stream, [out](StreamPrivate& p) {
    const auto& batches = p.table->batches();
    if (p.next >= batches.size()) {
      // The end of the stream is a released array with success returned. Every later call reports
      // the end again.
      out->release = nullptr;  // end of stream
      return;
    }
    export_batch(batches[p.next], out);
    // The cursor moves only after a successful export, so a batch that failed is tried again on
    // the next call.
    ++p.next;
  });
}

const char* stream_get_last_error(ArrowArrayStream* stream) {
  auto* p = static_cast<StreamPrivate*>(stream->private_data);
  return p->last_error.empty() ? nullptr : p->last_error.c_str();
}

void stream_release(ArrowArrayStream* stream) {
  // Drops this stream's reference to the table. Arrays already exported keep their own references
  // to their data.
  delete static_cast<StreamPrivate*>(stream->private_data);
  stream->private_data = nullptr;
  stream->release = nullptr;
  g_live_exports.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void export_field(const Field& field, ArrowSchema* out) {
  const DataType& type = field.type;
  // The format is built from the whole type, so a Dictionary field gets its indices' format.
  auto* p = new SchemaPrivate{type.format(), field.name, {}, {}};
  std::int64_t flags = field.nullable ? ARROW_FLAG_NULLABLE : 0;
  try {
    if (type.id == TypeId::Dictionary) {
      // The field carries the indices' format; the values hang below it.
      if (type.ordered) flags |= ARROW_FLAG_DICTIONARY_ORDERED;
      // The values field (child 1) becomes the dictionary. The indices field (child 0) is not
      // exported as a child, so the field has no children.
      export_field(*type.children.at(1), &p->dictionary);
    } else {
      export_children(p->children, p->child_pointers, type.children.size(),
                      [&](std::size_t i, ArrowSchema* child) { export_field(*type.children[i], child); });
    }
  } catch (...) {
    for (ArrowSchema& child : p->children)
      if (child.release != nullptr) child.release(&child);
    delete p;
    throw;
  }
  // Published only once everything below exists, so a failure above never leaves a half-filled
  // `out`.
  publish_schema(p, flags, out);
}

void export_schema(const Schema& schema, ArrowSchema* out) {
  // The schema is exported as an unnamed, non-nullable struct ("+s" with flags 0) whose children
  // are the fields.
  auto* p = new SchemaPrivate{"+s", "", {}, {}};
  try {
    export_children(p->children, p->child_pointers, schema.fields.size(),
                    [&](std::size_t i, ArrowSchema* child) { export_field(schema.fields[i], child); });
  } catch (...) {
    delete p;
    throw;
  }
  publish_schema(p, 0, out);
}

void export_array(std::shared_ptr<const Array> array, ArrowArray* out) {
  auto* p = new ArrayPrivate;
  try {
    // Buffer addresses are taken now. The Array that keeps them valid is stored in p only once the
    // whole export has succeeded.
    for (const Buffer& b : array->buffers()) p->buffers.push_back(b.data());
    const auto& children = array->children();
    export_children(p->children, p->child_pointers, children.size(),
                    [&](std::size_t i, ArrowArray* child) { export_array(children[i], child); });
    if (array->dictionary()) export_array(array->dictionary(), &p->dictionary);
  } catch (...) {
    for (ArrowArray& child : p->children)
      if (child.release != nullptr) child.release(&child);
    delete p;
    throw;
  }
  // The reference stays valid after the move below, because only the shared_ptr moves, not the
  // Array it owns.
  const Array& a = *array;
  p->array = std::move(array);
  publish_array(p, a.length(), a.null_count(), a.offset(), out);
}

void export_batch(const RecordBatch& batch, ArrowArray* out) {
  auto* p = new ArrayPrivate;
  try {
    // A batch is exported as a struct array: one buffer slot for its validity, the columns as
    // children, and null count and offset both 0.
    p->buffers.push_back(nullptr);  // a batch has no nulls of its own
    const auto& columns = batch.columns();
    export_children(p->children, p->child_pointers, columns.size(),
                    [&](std::size_t i, ArrowArray* child) { export_array(columns[i], child); });
  } catch (...) {
    delete p;
    throw;
  }
  publish_array(p, batch.num_rows(), 0, 0, out);
}

void export_stream(std::shared_ptr<const Table> table, ArrowArrayStream* out) {
  // The stream holds the table until the consumer calls release.
  out->private_data = new StreamPrivate{std::move(table), 0, {}};
  out->get_schema = stream_get_schema;
  out->get_next = stream_get_next;
  out->get_last_error = stream_get_last_error;
  out->release = stream_release;
  g_live_exports.fetch_add(1, std::memory_order_relaxed);
}

namespace detail {
// A relaxed read, so it is only a snapshot while other threads export or release.
std::int64_t live_exports() { return g_live_exports.load(std::memory_order_relaxed); }
}  // namespace detail

}  // namespace borelith::arrow
