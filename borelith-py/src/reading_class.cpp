/*
 * Defines the Reading handle class over a ReadDocument. table_for and emit each borrow the
 * document from self and build their result on demand. table_for goes through typed_group_table
 * with the document's DICT overlay, and emit goes through write_parsed_document into a string. The
 * method table, slot table and spec describe the type to CPython, and the TypeCell creates it when
 * the type is first needed. new_reading computes the overlay, then moves document and overlay into
 * a new handle owned by a PyRef.
 */
#include "reading_class.h"

#include <string>
#include <string_view>

#include <borelith/emit/reemit.h>

#include "arguments.h"
#include "arrow_table_object.h"
#include "call_frame.h"
#include "group_tables.h"
#include "handle_class.h"
#include "registration.h"

namespace borelith::py {
namespace {

constexpr std::string_view kTableForNames[] = {"code",       "content_hash", "with_keys", "key_prefix",
                                               "with_lines", "first_row",    "row_count"};
// Only code has no default; the other six names follow their defaults in the method's docstring.
constexpr ParamSpec kTableForSpec{"table_for", "Reading", kTableForNames, 1};

PyObject* table_for(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kTableForSpec, args, nargs, kwnames);
    const std::string code = a.text(0);
    TypedTableOptions options;
    options.content_hash = a.flag_or(1, false);
    options.with_keys = a.flag_or(2, true);
    // None and an empty prefix both give the empty text. The prefix is held in its own local for
    // the whole call, not built inside the options.
    const std::string key_prefix = a.text_or_none(3).value_or(std::string());
    options.key_prefix = key_prefix;
    options.line_numbers = a.flag_or(4, false);
    options.first_row = a.integer_or<std::size_t>(5, 0);
    // row_count is set only when the caller gives a number, leaving the options' own default (to
    // the end of the group) for None.
    if (const auto count = a.integer_or_none<std::size_t>(6)) options.row_count = *count;
    SharedBorrow<ReadDocument> read(self);
    // The lookup is by the exact code, so a code in the wrong case finds no group.
    const ParsedGroup* group = read->doc.group(code);
    // A missing group gives a new reference to None, not an error.
    if (group == nullptr) return PyRef::borrow(Py_None);
    // The document's DICT overlay goes in with the group, so a custom group's types and keys come
    // from the document's own DICT rows.
    auto table = typed_group_table(read->dict, *group, options);
    // The group code is put in the message so the caller can tell which table failed.
    if (!table) raise(PyExc_RuntimeError, "arrow batch for " + code + ": " + table.error().message());
    return new_arrow_table(std::move(*table));
  });
}

PyObject* emit(PyObject* self, PyObject*) {
  return call_guarded([&] {
    SharedBorrow<ReadDocument> read(self);
    const ParsedFile& doc = read->doc;
    std::string out;
    // The buffer starts at the source size plus an eighth (an 8000-byte source reserves 9000),
    // room for the quotes and CR LF ends the writer adds. With no kept text it reserves nothing.
    out.reserve(doc.text ? doc.text->size() + doc.text->size() / 8 : 0);
    BufferSink sink(out);
    // The reader keeps a line break inside a quoted cell, which no AGS4
    // output can carry: an ordinary refusal of this document, not a fault.
    if (auto ok = write_parsed_document(doc, sink); !ok) raise(PyExc_ValueError, ok.error().message());
    return new_str(out);
  });
}

// The last, all-null row marks the end of the table for CPython.
PyMethodDef g_methods[] = {
    {"table_for", as_cfunction(table_for), METH_FASTCALL | METH_KEYWORDS,
     "table_for($self, code, content_hash=False, with_keys=True, key_prefix=None, with_lines=False, first_row=0, row_count=None)\n--\n\n"
     "The typed Arrow table of group code (exact, case-sensitive), built now, or None when the document has no "
     "such group: of its DATA rows from first_row on, row_count of them (None: to the end), so that a large "
     "group can be taken a slice at a time. With with_keys its first columns are _id and _parent_id: "
     "fingerprints of a row's KEY values "
     "and of its parent row's, so that a SAMP row's _parent_id is the _id of its LOCA row; key_prefix, when "
     "given, starts every one of their values (a caller's scope, such as the delivery, for identities that must "
     "not meet another document's). With with_lines a column _line follows the headings: the line of each "
     "row's DATA record. With content_hash the last column, _content_hash, fingerprints the row's typed "
     "values."},
    {"emit", emit, METH_NOARGS,
     "emit($self)\n--\n\n"
     "The document written back as AGS4 text: every group once, in the order of its first GROUP row, every "
     "field quoted, CR LF line ends, the DATA values exactly as read. A cell holding a line break cannot be "
     "written as AGS4 and raises ValueError."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&handle_dealloc<ReadDocument>)},
    {Py_tp_doc, const_cast<char*>("A parsed AGS4 document kept natively by parse_arrow: typed tables of its "
                                  "groups on demand, and the document written back.")},
    {Py_tp_methods, g_methods},
    {0, nullptr},
};

// The instance size is that of the handle object holding a ReadDocument, so each Reading carries
// the document inline.
PyType_Spec g_spec = {"builtins.Reading", sizeof(HandleObject<ReadDocument>), 0,
                      static_cast<unsigned int>(kHandleClassFlags), g_slots};

TypeCell g_type("Reading", &g_spec);

}  // namespace

PyTypeObject* reading_type() { return g_type.get(); }

PyRef new_reading(ParsedFile doc) {
  // The overlay is computed before the document is moved, since doc is empty of its contents after
  // std::move.
  FileDictOverlay dict = file_dict_overlay(doc);
  return new_handle(reading_type(), ReadDocument{std::move(doc), std::move(dict)});
}

}  // namespace borelith::py
