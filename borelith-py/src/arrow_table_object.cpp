/*
 * Defines the ArrowTable handle class, which wraps a shared, immutable Arrow table, and its two
 * export methods. Each export borrows the table from `self`, has the engine fill a newly allocated
 * C structure, and wraps that structure in a named PyCapsule whose destructor releases whatever
 * the consumer left in it. capsule_of owns the structure until the capsule exists and frees it on
 * each failure before that point. The type is built on first use through g_type, and
 * new_arrow_table moves a table into a new instance.
 */
#include "arrow_table_object.h"

#include <string>
#include <string_view>

#include <borelith/platform/arrow_c.h>
#include <borelith/platform/arrow_export.h>

#include "arguments.h"
#include "call_frame.h"
#include "handle_class.h"
#include "registration.h"

namespace borelith::py {
namespace {

using TablePointer = std::shared_ptr<const arrow::Table>;

constexpr const char* kStreamCapsule = "arrow_array_stream";
constexpr const char* kSchemaCapsule = "arrow_schema";

// Capsule destructors run inside the interpreter's deallocation, with or
// without an exception in flight; they neither raise nor clear one.
void release_stream_capsule(PyObject* capsule) noexcept {
  // A capsule whose name no longer matches is left alone, and nothing is raised, as the destructor
  // rule above requires.
  if (!PyCapsule_IsValid(capsule, kStreamCapsule)) return;
  auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, kStreamCapsule));
  // A consumer that takes the stream clears `release`, so the stream is only freed here, never
  // released a second time.
  if (stream->release != nullptr) stream->release(stream);  // not moved out by a consumer
  delete stream;
}

void release_schema_capsule(PyObject* capsule) noexcept {
  if (!PyCapsule_IsValid(capsule, kSchemaCapsule)) return;
  auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, kSchemaCapsule));
  if (schema->release != nullptr) schema->release(schema);
  delete schema;
}

// A capsule owning `structure` (filled by `fill`), whose destructor
// releases it unless a consumer moved it out.
template <class Structure, class Fill>
PyRef capsule_of(const char* name, PyCapsule_Destructor destructor, Fill fill) {
  // The structure starts value-initialized, so `release` is null until `fill` sets it.
  auto* structure = new Structure{};
  try {
    fill(structure);
  } catch (...) {
    delete structure;
    throw;
  }
  PyObject* capsule = PyCapsule_New(structure, name, destructor);
  // If the capsule cannot be made, the filled structure is released through its own callback
  // before the pending Python error is thrown.
  if (capsule == nullptr) {
    structure->release(structure);
    delete structure;
    throw_python_error();
  }
  return PyRef::steal(capsule);
}

constexpr std::string_view kStreamNames[] = {"requested_schema"};
// Zero required parameters: requested_schema may be omitted, but match still rejects surplus
// positional arguments and unknown keywords.
constexpr ParamSpec kStreamSpec{"__arrow_c_stream__", "ArrowTable", kStreamNames, 0};

PyObject* arrow_c_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    SharedBorrow<TablePointer> table(self);
    // A requested schema is a wish, not a demand: the protocol lets a
    // producer that does not cast hand out its own schema.
    (void)Arguments::match(kStreamSpec, args, nargs, kwnames);
    return capsule_of<ArrowArrayStream>(kStreamCapsule, release_stream_capsule,
                                        [&](ArrowArrayStream* out) { arrow::export_stream(*table, out); });
  });
}

PyObject* arrow_c_schema(PyObject* self, PyObject*) {
  return call_guarded([&] {
    SharedBorrow<TablePointer> table(self);
    return capsule_of<ArrowSchema>(kSchemaCapsule, release_schema_capsule,
                                   [&](ArrowSchema* out) { arrow::export_schema(*(*table)->schema(), out); });
  });
}

PyObject* repr(PyObject* self) {
  return call_guarded([&] {
    SharedBorrow<TablePointer> table(self);
    // For a table of 3 rows and 2 fields this gives "<ArrowTable 3 rows, 2 columns>".
    return new_str("<ArrowTable " + std::to_string((*table)->num_rows()) + " rows, " +
                   std::to_string((*table)->schema()->fields.size()) + " columns>");
  });
}

PyMethodDef g_methods[] = {
    {"__arrow_c_stream__", as_cfunction(arrow_c_stream), METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_stream__($self, requested_schema=None)\n--\n\n"
     "The table as an Arrow C stream in a PyCapsule named \"arrow_array_stream\". The table's own schema is "
     "used whatever requested_schema asks."},
    {"__arrow_c_schema__", arrow_c_schema, METH_NOARGS,
     "__arrow_c_schema__($self)\n--\n\n"
     "The table's schema as an Arrow C schema in a PyCapsule named \"arrow_schema\"."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&handle_dealloc<TablePointer>)},
    {Py_tp_doc, const_cast<char*>("A read-only Arrow table made by the engine. Consumers take it through the "
                                  "Arrow PyCapsule protocol: pyarrow.table(t), polars.from_arrow(t), ...")},
    {Py_tp_methods, g_methods},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {0, nullptr},
};

// Each instance is sized to hold the shared table pointer, which handle_dealloc destroys.
PyType_Spec g_spec = {"builtins.ArrowTable", sizeof(HandleObject<TablePointer>), 0,
                      static_cast<unsigned int>(kHandleClassFlags), g_slots};

TypeCell g_type("ArrowTable", &g_spec);

}  // namespace

PyTypeObject* arrow_table_type() { return g_type.get(); }

PyRef new_arrow_table(std::shared_ptr<const arrow::Table> table) {
  return new_handle(arrow_table_type(), std::move(table));
}

}  // namespace borelith::py
