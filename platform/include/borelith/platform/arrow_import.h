// Taking Arrow data in from another library through the C data and C
// stream interfaces (arrow_c.h): schemas and arrays of every type in
// arrow_array.h's TypeId, nested and dictionary-encoded ones included.
//
// Imported structures are outside input. Before a buffer is read, the
// importer checks everything the interface lets it see: the format string,
// the number of buffers and children for the type, non-negative lengths and
// offsets, offsets ascending and inside what the type's data holds, text
// values valid UTF-8 (names included), view and union references inside
// their buffers and children, run ends ascending, dictionary indices inside
// the dictionary, and the declared null count against the validity bitmap.
// What it cannot see, it trusts: that each buffer really spans the bytes
// the lengths and offsets imply. A refused structure is never read beyond
// what its lengths and offsets imply.
//
// Ownership: every function that takes a C structure takes it over (the
// caller's copy has a null `release` afterwards, on success and failure
// alike) and releases it exactly once, when the last array holding its
// buffers goes. A producer's release may call back into the producer (a
// Python library's may need the interpreter lock): drop imported tables on
// a thread where that is allowed. Buffers that are not aligned to their
// values are copied; all others are used in place.
#pragma once

#include <borelith/platform/arrow_c.h>
#include <borelith/platform/arrow_table.h>
#include <borelith/platform/expected.h>

#include <memory>
#include <string>

namespace borelith::arrow {

// Why the importer refused. The message is user-facing, one line, and
// begins with the column concerned, as "column 2 (LOCA_ID): " (0-based
// position and name), where there is one; callers put the table's name in
// front.
struct ImportError {
  enum class Kind {
    Schema,      // the producer gave no schema, or one this importer refuses
    Stream,      // the producer failed to deliver a batch
    BatchShape,  // a batch whose columns are not those of the schema
    Malformed,   // an array that breaks the C data interface
  };
  Kind kind;
  std::string message;
};

// One field: its name (empty when null), type and nullability.
Expected<Field, ImportError> import_field(const ArrowSchema& schema);

// The schema of a batch: a struct ("+s") whose children are the fields;
// the schema's own name, flags and metadata are not looked at.
Expected<Schema, ImportError> import_schema(const ArrowSchema& schema);

// One array of `type`, taken over.
Expected<std::shared_ptr<const Array>, ImportError> import_array(const DataType& type, ArrowArray* array);

// One batch, a struct array whose children are the columns of `schema`,
// taken over. A batch with another number of columns is BatchShape; one
// whose rows are marked null is Malformed.
Expected<RecordBatch, ImportError> import_batch(std::shared_ptr<const Schema> schema, ArrowArray* batch);

// A whole stream, taken over and read to its end: its schema and every
// batch, in order. The stream is released before this returns.
Expected<std::shared_ptr<const Table>, ImportError> import_stream(ArrowArrayStream* stream);

}  // namespace borelith::arrow
