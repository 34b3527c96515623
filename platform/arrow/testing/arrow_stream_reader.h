// A test consumer of the Arrow C stream interface that shares nothing with
// the engine's exporter but the C declarations: it reads a stream the way an
// outside library would, checks every structural promise of the interface
// it can see, and releases everything it received.
#pragma once

#include <borelith/platform/arrow_c.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace borelith::arrow_testing {

using Cell = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// One column's name, format and flags from the schema, plus one cell per row across all batches,
// with std::monostate for a null.
struct ReadColumn {
  std::string name;
  std::string format;
  std::int64_t flags = 0;
  std::vector<Cell> cells;  // every batch, in order
};

struct ReadTable {
  std::vector<ReadColumn> columns;
  std::int64_t batches = 0;
  std::string error;  // the first broken promise, empty when none
};

namespace detail {

// Requires 64-byte alignment, which read_child demands of every non-null buffer of a column.
inline bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

// Reads bits least significant first: i = 10 reads bit 2 of byte 1.
inline bool bit(const void* bits, std::int64_t i) {
  return (static_cast<const std::uint8_t*>(bits)[i >> 3] >> (i & 7)) & 1;
}

// Takes the sequence length from the lead byte's high bits, so 0xC3 (110xxxxx) gives 2. Each
// following byte must begin with bits 10, and a sequence cut off by the end fails.
inline bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Accepts only a flat struct whose columns are boolean, int64, double, utf8, zone-less microsecond
// timestamp or microsecond time64. It adds a ReadColumn per child as it goes and returns an empty
// string on success.
inline std::string check_schema(const ArrowSchema& s, ReadTable& out) {
  if (s.release == nullptr) return "schema already released";
  if (std::strcmp(s.format, "+s") != 0) return std::string("top-level format ") + s.format;
  if (s.dictionary != nullptr) return "top-level dictionary";
  for (std::int64_t i = 0; i < s.n_children; ++i) {
    const ArrowSchema* c = s.children[i];
    if (c == nullptr || c->release == nullptr) return "child schema missing or released";
    if (c->n_children != 0 || c->dictionary != nullptr) return "nested child schema";
    if (c->name == nullptr) return "child without a name";
    const std::string f = c->format;
    if (f != "b" && f != "l" && f != "g" && f != "u" && f != "tsu:" && f != "ttu")
      return "unexpected child format " + f;
    out.columns.push_back({c->name, f, c->flags, {}});
  }
  return {};
}

// Checks one column's layout against what its format needs, then appends a cell per row, read at
// offset + i. Utf8 needs three buffers and the rest need two. Nulls are counted from the bitmap
// and must equal null_count, so the unknown count of -1 is refused.
inline std::string read_child(const ArrowArray& a, std::int64_t rows, ReadColumn& col) {
  const std::string& f = col.format;
  const std::int64_t want_buffers = f == "u" ? 3 : 2;
  if (a.release == nullptr) return col.name + ": child released";
  if (a.length != rows) return col.name + ": child length differs from the batch";
  if (a.n_buffers != want_buffers) return col.name + ": wrong buffer count";
  if (a.n_children != 0 || a.dictionary != nullptr) return col.name + ": unexpected children";
  if (a.offset < 0 || a.null_count < 0) return col.name + ": negative offset or unknown null count";
  const void* validity = a.buffers[0];
  if (validity == nullptr && a.null_count != 0) return col.name + ": nulls without a validity bitmap";
  if (validity != nullptr && !aligned(validity)) return col.name + ": validity not 64-byte aligned";
  for (std::int64_t b = 1; b < a.n_buffers; ++b) {
    if (a.buffers[b] == nullptr) return col.name + ": null data buffer";
    if (!aligned(a.buffers[b])) return col.name + ": data buffer not 64-byte aligned";
  }
  std::int64_t nulls = 0;
  for (std::int64_t i = 0; i < a.length; ++i) {
    const std::int64_t j = a.offset + i;
    if (validity != nullptr && !bit(validity, j)) {
      ++nulls;
      col.cells.emplace_back(std::monostate{});
      continue;
    }
    if (f == "b") {
      col.cells.emplace_back(bit(a.buffers[1], j));
    } else if (f == "g") {
      col.cells.emplace_back(static_cast<const double*>(a.buffers[1])[j]);
    } else if (f == "u") {
      const auto* offsets = static_cast<const std::int32_t*>(a.buffers[1]);
      if (offsets[j] < 0 || offsets[j + 1] < offsets[j]) return col.name + ": offsets not ascending";
      const auto* bytes = static_cast<const unsigned char*>(a.buffers[2]) + offsets[j];
      const std::size_t n = static_cast<std::size_t>(offsets[j + 1] - offsets[j]);
      if (!valid_utf8(bytes, n)) return col.name + ": value is not UTF-8";
      col.cells.emplace_back(std::string(reinterpret_cast<const char*>(bytes), n));
    } else {
      // Int64, timestamp and time64 values are all read as 8-byte integers.
      col.cells.emplace_back(static_cast<const std::int64_t*>(a.buffers[1])[j]);
    }
  }
  if (nulls != a.null_count) return col.name + ": null_count does not match the bitmap";
  return {};
}

}  // namespace detail

// Reads the whole stream and releases it. With `move_children`, every column
// is moved out of its batch, the batch is released first and the columns
// afterwards, as a consumer that keeps only some columns would do.
inline ReadTable read_stream(ArrowArrayStream* stream, bool move_children = false) {
  ReadTable out;
  // Keeps only the first failure. An empty reason changes nothing, so check results can be passed
  // in directly.
  auto fail = [&](std::string why) {
    if (out.error.empty()) out.error = std::move(why);
  };
  ArrowSchema schema{};
  // A failed get_schema still releases the stream before returning, with the producer's error text
  // when it gives one.
  if (stream->get_schema(stream, &schema) != 0) {
    fail(std::string("get_schema failed: ") + (stream->get_last_error(stream) ? stream->get_last_error(stream) : ""));
    stream->release(stream);
    return out;
  }
  fail(detail::check_schema(schema, out));
  schema.release(&schema);
  // The C interface requires release to clear its own pointer. The same check follows each batch,
  // each moved child and the stream.
  if (schema.release != nullptr) fail("schema release left release set");

  for (;;) {
    ArrowArray batch{};
    // A non-null placeholder, so that only a producer that writes a null release ends the loop.
    batch.release = reinterpret_cast<void (*)(ArrowArray*)>(1);  // must be overwritten
    if (stream->get_next(stream, &batch) != 0) {
      fail("get_next failed");
      break;
    }
    if (batch.release == nullptr) break;
    ++out.batches;
    if (batch.n_children != static_cast<std::int64_t>(out.columns.size())) fail("batch and schema differ in width");
    if (batch.n_buffers != 1 || batch.null_count != 0 || batch.offset != 0) fail("batch struct layout");
    std::vector<ArrowArray> moved;
    // Bounded by both counts, so a batch wider than the schema is never read past the known
    // columns.
    for (std::int64_t i = 0; i < batch.n_children && i < static_cast<std::int64_t>(out.columns.size()); ++i) {
      ArrowArray* child = batch.children[i];
      if (move_children) {
        // Copies the child out and clears release in the batch's copy. Releasing the batch then
        // leaves this child alone, and it is released on its own afterwards.
        moved.push_back(*child);
        child->release = nullptr;
        fail(detail::read_child(moved.back(), batch.length, out.columns[i]));
      } else {
        fail(detail::read_child(*child, batch.length, out.columns[i]));
      }
    }
    batch.release(&batch);
    if (batch.release != nullptr) fail("batch release left release set");
    for (ArrowArray& child : moved) {
      child.release(&child);
      if (child.release != nullptr) fail("child release left release set");
    }
  }
  stream->release(stream);
  if (stream->release != nullptr) fail("stream release left release set");
  return out;
}

}  // namespace borelith::arrow_testing
