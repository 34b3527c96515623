/*
 * Serves the raw read functions to Python. read_groups_raw_entry matches its arguments against
 * kReadSpec, reads the file with read_groups, and turns a refusal into ValueError through
 * refusal_text. It then builds one dictionary per group with group_object, keyed in the reader's
 * order. The two render entries convert a headings list and a rows list from Python and return the
 * text of render_json or render_csv. Each entry runs its whole body inside call_guarded.
 */
#include "raw_read_functions.h"

#include <borelith/core/ags4_codec.h>
#include <borelith/core/group_rendering.h>
#include <borelith/validator/engine_error.h>

#include "argument_shapes.h"
#include "arguments.h"
#include "call_frame.h"
#include "codec_failure.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

constexpr std::string_view kReadNames[] = {"path", "recover_duplicate_headings", "truncate_excess_fields"};
// The 1 agrees with the registered signature, where path is the only parameter with no default.
constexpr ParamSpec kReadSpec{"read_groups_raw", {}, kReadNames, 1};

constexpr std::string_view kRenderNames[] = {"headings", "rows"};
// Both render specs use the same two names and the 2 of their registered signatures, where
// headings and rows both have no default.
constexpr ParamSpec kRenderJsonSpec{"render_read_json", {}, kRenderNames, 2};
constexpr ParamSpec kRenderCsvSpec{"render_read_csv", {}, kRenderNames, 2};

// {"headings": [...], "rows": [[...], ...]}: every row has one cell per
// heading, the empty text where the row is short.
PyRef group_object(const RawGroup& group) {
  // The headings, not the longest row, fix the width of every row list.
  const std::size_t width = group.headings.size();
  const std::size_t height = group.parsed.rows.size();
  PyRef rows = created(PyList_New(static_cast<Py_ssize_t>(height)));
  for (std::size_t r = 0; r < height; ++r) {
    PyRef row = created(PyList_New(static_cast<Py_ssize_t>(width)));
    for (std::size_t c = 0; c < width; ++c) {
      // A row shorter than the headings has no cell at c, and that place gets the empty text: with
      // three headings and a two-cell row, the third item is "".
      const std::string_view cell = raw_group_cell(group, r, c).value_or(std::string_view());
      // PyList_SetItem takes over the new string, so release() hands it on without a decrement.
      // Each slot of the fresh list is filled once before the list is used.
      PyList_SetItem(row.get(), static_cast<Py_ssize_t>(c), new_str(cell).release());  // steals
    }
    // The row list is passed on the same way, so rows owns every row it holds.
    PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(r), row.release());
  }
  PyRef out = created(PyDict_New());
  dict_set(out, "headings", new_text_list(group.headings));
  dict_set(out, "rows", rows);
  return out;
}

// A document the reader refuses is reported in the words of every other
// door that reads one ("not a parseable AGS4 file: ...", the refusal of an
// AGS3 file); a UTF-16 or UTF-32 file keeps the codec's advice, as this
// reading takes no encoding to name.
std::string refusal_text(const CodecError& error) {
  // A failure with no parse error attached (one not about the text of the document) keeps the
  // codec's own message, with kParameterHints.
  if (!error.parse) return error.message(kParameterHints);
  const ParseError::Kind kind = error.parse->kind;
  if (kind == ParseError::Kind::Utf16 || kind == ParseError::Kind::Utf32) {
    // UTF-16 and UTF-32 are tested before the general parse mapping, so these two kinds get the
    // not-AGS4 message built from error.text instead.
    return EngineError::not_ags4(error.text).message();
  }
  return engine_error_from_parse(*error.parse).message();
}

}  // namespace

PyObject* read_groups_raw_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kReadSpec, args, nargs, kwnames);
    const std::string path = a.text(0);
    ReadOptions options;
    options.recover_duplicate_headings = a.flag_or(1, false);
    // Excess fields are refused unless truncate_excess_fields is true.
    options.excess_fields = a.flag_or(2, false) ? ExcessFields::Truncate : ExcessFields::Refuse;
    auto read = read_groups(path, options);
    // Unlike the parse functions, this function raises ValueError for a file it cannot read,
    // instead of returning a failure dictionary.
    if (!read) raise(PyExc_ValueError, refusal_text(read.error()));
    const CollectorPause pause;
    PyRef groups = created(PyDict_New());
    // The Python dict is filled in read->order, and its insertion order is the order the caller
    // sees. A code in order with no group entry is skipped, and a code listed twice keeps a single
    // key.
    for (const std::string& code : read->order) {
      auto it = read->groups.find(code);
      if (it != read->groups.end()) dict_set(groups, code, group_object(it->second));
    }
    PyRef out = created(PyDict_New());
    // "order" is copied as it stands, so it may list a code that "groups" lacks.
    dict_set(out, "order", new_text_list(read->order));
    dict_set(out, "groups", groups);
    return out;
  });
}

PyObject* render_read_json_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kRenderJsonSpec, args, nargs, kwnames);
    // Both arguments are converted to C++ values before any rendering starts.
    const std::vector<std::string> headings = text_list_arg(a, 0);
    const std::vector<std::vector<std::string>> rows = rows_arg(a, 1);
    return new_str(render_json(headings, rows));
  });
}

PyObject* render_read_csv_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kRenderCsvSpec, args, nargs, kwnames);
    const std::vector<std::string> headings = text_list_arg(a, 0);
    const std::vector<std::vector<std::string>> rows = rows_arg(a, 1);
    return new_str(render_csv(headings, rows));
  });
}

}  // namespace borelith::py
