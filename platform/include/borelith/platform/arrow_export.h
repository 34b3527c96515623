// Handing the engine's Arrow data to a consumer through the C data and C
// stream interfaces (arrow_c.h).
//
// Each function fills the caller's structure; the consumer then owns it and
// releases it exactly once. What was exported stays valid however long the
// consumer keeps it, independent of the engine's own objects: the exported
// structures hold references to the immutable buffers. Exporting never
// copies column data. Allocation failure throws std::bad_alloc, except
// inside the stream's callbacks, which report ENOMEM instead.
#pragma once

#include <borelith/platform/arrow_c.h>
#include <borelith/platform/arrow_table.h>

#include <cstdint>
#include <memory>

namespace borelith::arrow {

void export_field(const Field& field, ArrowSchema* out);
// A schema as the struct ("+s") of its fields.
void export_schema(const Schema& schema, ArrowSchema* out);
void export_array(std::shared_ptr<const Array> array, ArrowArray* out);
// A batch as a struct array without nulls whose children are its columns.
void export_batch(const RecordBatch& batch, ArrowArray* out);
// A stream over the table's batches, in order.
void export_stream(std::shared_ptr<const Table> table, ArrowArrayStream* out);

namespace detail {
// Exported structures (schemas, arrays and their children, streams) not yet
// released: lets tests prove that every release ran exactly once.
std::int64_t live_exports();
}  // namespace detail

}  // namespace borelith::arrow
