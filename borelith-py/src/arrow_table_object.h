// The table object: a Python object carrying one native Arrow table, as the
// parse functions and Reading.table_for hand them out. Python consumers
// (pyarrow, polars, DuckDB, ...) take it through the Arrow PyCapsule
// protocol, without a copy of the column data:
//   __arrow_c_stream__(requested_schema=None): a capsule named
//     "arrow_array_stream" holding a stream over the table's batches;
//   __arrow_c_schema__(): a capsule named "arrow_schema" holding the
//     table's schema as a struct.
// Every call exports afresh; each export keeps the table's immutable
// buffers alive for as long as its consumer holds it. A capsule's
// destructor releases a structure the consumer did not move out, so an
// export is released exactly once whoever ends up with it.
//
// The class "ArrowTable" (module part "builtins") is a handle class
// (handle_class.h): read-only, not subclassable, not instantiable from
// Python, and not an attribute of the module.
#pragma once

#include <Python.h>

#include <memory>

#include <borelith/platform/arrow_table.h>

#include "py_ref.h"

namespace borelith::py {

// A new table object owning `table`.
PyRef new_arrow_table(std::shared_ptr<const arrow::Table> table);

// The class, built on first use.
PyTypeObject* arrow_table_type();

}  // namespace borelith::py
