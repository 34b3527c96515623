#include "parse_functions.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/parse/reader.h>
#include <borelith/validator/validate.h>

#include "argument_shapes.h"
#include "arguments.h"
#include "arrow_table_object.h"
#include "call_frame.h"
#include "group_tables.h"
#include "hostopts.h"
#include "reading_class.h"
#include "result_dict.h"

namespace borelith::py {
namespace {

constexpr std::string_view kNames[] = {"path", "text", "data", "encoding", "only_groups"};
constexpr ParamSpec kPrimitivesSpec{"parse_primitives", {}, std::span(kNames, 4), 0};
constexpr ParamSpec kArrowSpec{"parse_arrow", {}, std::span(kNames, 4), 0};
constexpr ParamSpec kCompatSpec{"parse_compat_arrow", {}, kNames, 0};

// The source arguments, converted in parameter order. The copies of `text`
// and `data` leave the reader the room it takes for unescaped cells, as a
// file read whole does.
struct Source {
  std::optional<std::string> path, text, data, encoding;

  static Source from(const Arguments& a) {
    Source s;
    s.path = a.text_or_none(0);
    s.text = a.text_or_none(1, kOwnedInputSparePerKib);
    s.data = a.byte_string_or_none(2, kOwnedInputSparePerKib);
    s.encoding = a.text_or_none(3);
    return s;
  }
};

// The encoding refusal comes before the source check (a text source, which
// ignores the label, is refused all the same), and both before any reading.
Expected<const Encoding*, Failure> checked_arguments(const Source& source) {
  auto encoding = encoding_arg(source.encoding);
  if (!encoding) return unexpected(std::move(encoding).error());
  if (!source.path && !source.text && !source.data)
    return unexpected(Failure{FailureKind::BadArgs, "one of path, text, or data is required"});
  return *encoding;
}

// Reads and parses the source: `path` first, then `text` (read as UTF-8
// whatever the encoding says), then `data`. Touches no Python object, so it
// may run without the lock. The source's copy of the bytes is handed to the
// reader, whose document takes it over as its text where it can. No result
// reads the document's table of physical records: it is left out.
Expected<ParsedFile, Failure> read_document(Source source, const Encoding& encoding) {
  constexpr LineTable kLines = LineTable::Left;
  auto doc = source.path   ? read_source(*source.path, encoding, kLines)
             : source.text ? decode_owned_source(std::move(*source.text), encoding_of(EncodingId::Utf8), kLines)
                           : decode_owned_source(std::move(*source.data), encoding, kLines);
  if (!doc) return unexpected(engine_failure(doc.error()));
  return std::move(*doc);
}

// The call's document: the argument checks, then the read and the parse,
// with the interpreter lock released for these when `release_lock` is set.
Expected<ParsedFile, Failure> document_of(Source source, bool release_lock) {
  const auto encoding = checked_arguments(source);
  if (!encoding) return unexpected(encoding.error());
  if (!release_lock) return read_document(std::move(source), **encoding);
  std::optional<Expected<ParsedFile, Failure>> doc;
  {
    ReleasedLock unlocked;
    doc.emplace(read_document(std::move(source), **encoding));
  }
  return std::move(*doc);
}

PyRef optional_line(const std::optional<std::uint32_t>& line) {
  return line ? new_uint(*line) : PyRef::borrow(Py_None);
}

// "group_line", "heading_line", "unit_line", "type_line".
void set_lines(const PyRef& d, const ParsedGroup& g) {
  dict_set(d, "group_line", new_uint(g.group_line));
  dict_set(d, "heading_line", optional_line(g.heading_line));
  dict_set(d, "unit_line", optional_line(g.unit_line));
  dict_set(d, "type_line", optional_line(g.type_line));
}

void set_metadata(const PyRef& d, const ParsedGroup& g) {
  dict_set(d, "headings", new_text_list(g.headings));
  dict_set(d, "units", new_text_list(g.units));
  dict_set(d, "types", new_text_list(g.types));
}

PyRef line_numbers(const ParsedGroup& g) {
  PyRef list = created(PyList_New(static_cast<Py_ssize_t>(g.rows.size())));
  for (std::size_t r = 0; r < g.rows.size(); ++r)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(r), new_uint(g.rows[r].line).release());  // steals
  return list;
}

// The shared head of every result: "ok", "group_order", "tran_ags".
ResultDict result_head(const ParsedFile& doc) {
  ResultDict d = ResultDict::success();
  d.text_list("group_order", doc.group_order);
  d.optional_text("tran_ags", tran_ags_value(doc));
  return d;
}

// Every group in the order of its first GROUP row.
template <class Visit>
void for_each_group(const ParsedFile& doc, Visit visit) {
  for (const std::string& code : doc.group_order)
    if (const ParsedGroup* g = doc.group(code)) visit(code, *g);
}

// --- parse_primitives ------------------------------------------------------

PyRef primitive_rows(const ParsedGroup& g) {
  const PyRef line_key = new_str("line"), values_key = new_str("values");
  const std::string_view text = *g.text;
  PyRef rows = created(PyList_New(static_cast<Py_ssize_t>(g.rows.size())));
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    const ParsedRow& row = g.rows[r];
    const Span* spans = row_spans(g, row);
    PyRef values = created(PyList_New(static_cast<Py_ssize_t>(row.count)));
    for (std::uint32_t i = 0; i < row.count; ++i)
      PyList_SetItem(values.get(), i, new_str(text.substr(spans[i].start, spans[i].end - spans[i].start)).release());
    PyRef item = created(PyDict_New());
    PyRef line = new_uint(row.line);
    if (PyDict_SetItem(item.get(), line_key.get(), line.get()) < 0 ||
        PyDict_SetItem(item.get(), values_key.get(), values.get()) < 0)
      throw_python_error();
    PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(r), item.release());
  }
  return rows;
}

// "groups" of parse_primitives and parse_arrow: per group its lines and
// its HEADING, UNIT and TYPE fields, then `rows_key` with rows(group).
template <class Rows>
PyRef metadata_groups(const ParsedFile& doc, std::string_view rows_key, Rows rows) {
  PyRef groups = created(PyDict_New());
  for_each_group(doc, [&](const std::string& code, const ParsedGroup& g) {
    PyRef group = created(PyDict_New());
    set_lines(group, g);
    set_metadata(group, g);
    dict_set(group, rows_key, rows(g));
    dict_set(groups, code, group);
  });
  return groups;
}

PyRef parse_primitives(const Arguments& a) {
  auto doc = document_of(Source::from(a), false);
  if (!doc) return failure_dict(doc.error());
  const CollectorPause pause;  // a dictionary and a list per row
  ResultDict d = result_head(*doc);
  d.groups(metadata_groups(*doc, "rows", primitive_rows));
  return std::move(d).finish();
}

// --- parse_arrow -----------------------------------------------------------

PyRef parse_arrow(const Arguments& a) {
  auto doc = document_of(Source::from(a), true);
  if (!doc) return failure_dict(doc.error());
  const CollectorPause pause;  // a few containers per group, and groups can be many
  ResultDict d = result_head(*doc);
  d.groups(metadata_groups(*doc, "line_numbers", line_numbers));
  d.object("_handle", new_reading(std::move(*doc)));
  return std::move(d).finish();
}

// --- parse_compat_arrow ----------------------------------------------------

PyRef group_records(const ParsedFile& doc) {
  PyRef list = created(PyList_New(static_cast<Py_ssize_t>(doc.group_records.size())));
  for (std::size_t i = 0; i < doc.group_records.size(); ++i) {
    const GroupRecord& r = doc.group_records[i];
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_pair(new_str(r.code), new_uint(r.line)).release());
  }
  return list;
}

PyRef ragged_rows(const ParsedGroup& g) {
  PyRef list = created(PyList_New(0));
  for (const ParsedRow& row : g.rows) {
    if (row.count == g.headings.size()) continue;
    PyRef item = new_pair(new_uint(row.line), new_uint(row.count));
    if (PyList_Append(list.get(), item.get()) < 0) throw_python_error();
  }
  return list;
}

PyRef parse_compat_arrow(const Arguments& a) {
  Source source = Source::from(a);
  const std::optional<std::vector<std::string>> only_groups = text_list_or_none_arg(a, 4);
  auto doc = document_of(std::move(source), true);
  if (!doc) return failure_dict(doc.error());

  // An absent or empty selection selects every group; membership is exact.
  std::set<std::string, std::less<>> selected;
  if (only_groups) selected.insert(only_groups->begin(), only_groups->end());
  const CollectorPause pause;  // a pair per GROUP row and per ragged row
  ResultDict d = result_head(*doc);
  d.object("group_records", group_records(*doc));
  PyRef groups = created(PyDict_New());
  for_each_group(*doc, [&](const std::string& code, const ParsedGroup& g) {
    PyRef group = created(PyDict_New());
    dict_set(group, "headings", new_text_list(g.headings));
    set_lines(group, g);
    dict_set(group, "line_numbers", line_numbers(g));
    dict_set(group, "ragged", ragged_rows(g));
    if (selected.empty() || selected.contains(code)) {
      auto table = compat_group_table(g);
      if (!table) raise(PyExc_RuntimeError, "compat arrow for " + code + ": " + table.error().message());
      dict_set(group, "table", new_arrow_table(std::move(*table)));
    }
    dict_set(groups, code, group);
  });
  d.groups(std::move(groups));
  return std::move(d).finish();
}

}  // namespace

PyRef kept_reading(ParsedFile doc) {
  const CollectorPause pause;  // a few containers per group, and groups can be many
  PyRef d = created(PyDict_New());
  dict_set(d, "group_order", new_text_list(doc.group_order));
  dict_set(d, "groups", metadata_groups(doc, "rows", [](const ParsedGroup& g) { return new_uint(g.rows.size()); }));
  dict_set(d, "_handle", new_reading(std::move(doc)));
  return d;
}

PyObject* parse_primitives_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] { return parse_primitives(Arguments::match(kPrimitivesSpec, args, nargs, kwnames)); });
}

PyObject* parse_arrow_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] { return parse_arrow(Arguments::match(kArrowSpec, args, nargs, kwnames)); });
}

PyObject* parse_compat_arrow_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded(
      [&] { return parse_compat_arrow(Arguments::match(kCompatSpec, args, nargs, kwnames)); });
}

}  // namespace borelith::py
