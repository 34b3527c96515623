// _borelith_arrow_probe: the module's Arrow table object on its own, built
// with AddressSanitizer (with the Arrow export layer it hands its tables
// out through), so that a Python consumer can be watched releasing what the
// object exports: a stream or schema released twice, or used after its
// release, stops the process with a report. Built only with the module's
// test hooks and loaded only by tests/python/test_arrow_stream_asan.py, in
// an interpreter with the sanitizer's runtime preloaded.
//   table(rows): an ArrowTable of `rows` rows, an int64 and a utf8 column;
//   live_exports(): the exported structures not yet released.
#include <Python.h>

#include <string>

#include <borelith/platform/arrow_export.h>

#include "arrow_table_object.h"
#include "call_frame.h"

namespace {

using namespace borelith;

PyObject* table(PyObject*, PyObject* arg) {
  return py::call_guarded([&] {
    const long rows = PyLong_AsLong(arg);
    if (rows < 0) py::raise(PyExc_ValueError, "rows must be an int of at least 0");
    arrow::FixedWidthBuilder<std::int64_t> numbers(arrow::DataType::int64());
    arrow::Utf8Builder texts;
    for (long i = 0; i < rows; ++i) {
      i % 7 ? numbers.append(i) : numbers.append_null();
      (void)texts.append("row " + std::to_string(i));
    }
    auto schema = std::make_shared<const arrow::Schema>(
        arrow::Schema{{{"n", arrow::DataType::int64(), true}, {"text", arrow::DataType::utf8(), false}}});
    auto batch = arrow::RecordBatch::make(schema, {numbers.finish(), texts.finish()}, rows);
    if (!batch) py::fault(batch.error().message());
    auto t = arrow::Table::make(schema, {std::move(*batch)});
    if (!t) py::fault(t.error().message());
    return py::new_arrow_table(std::make_shared<const arrow::Table>(std::move(*t)));
  });
}

PyObject* live_exports(PyObject*, PyObject*) {
  return py::call_guarded([&] { return py::new_int(arrow::detail::live_exports()); });
}

PyMethodDef g_methods[] = {
    {"table", table, METH_O, "table(rows)\n--\n\nAn ArrowTable of rows rows."},
    {"live_exports", live_exports, METH_NOARGS, "live_exports()\n--\n\nExported structures not yet released."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "_borelith_arrow_probe", "", -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__borelith_arrow_probe(void) {
  return PyModule_Create(&g_module);
}
