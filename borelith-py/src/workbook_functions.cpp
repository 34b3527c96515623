/*
 * Python entry points converting between AGS4 and XLSX workbooks, either file to file or bytes to
 * bytes. Each entry matches its arguments, converts them, calls the excel conversion and unwraps
 * the result with or_raise, which raises on failure. File forms return the dict from
 * excel_result_dict, and bytes forms return the pair from output_and_stats: the output bytes and
 * that same dict.
 */
#include "workbook_functions.h"

#include <cstring>

#include <borelith/excel/excel.h>

#include "argument_shapes.h"
#include "arguments.h"
#include "call_frame.h"
#include "codec_failure.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

constexpr std::string_view kAgs4ToExcelNames[] = {"input_file", "output_file", "ordered_keys"};
constexpr ParamSpec kAgs4ToExcelSpec{"ags4_to_excel", {}, kAgs4ToExcelNames, 2};
constexpr std::string_view kExcelToAgs4Names[] = {"input_file", "output_file", "format_numeric_columns"};
constexpr ParamSpec kExcelToAgs4Spec{"excel_to_ags4", {}, kExcelToAgs4Names, 2};
constexpr std::string_view kAgs4BytesNames[] = {"data", "ordered_keys", "recover_duplicate_headings",
                                                "truncate_excess_fields"};
// Only data is required; ordered_keys and the two flags may be omitted, and both flags then
// default to false.
constexpr ParamSpec kAgs4BytesSpec{"ags4_bytes_to_xlsx", {}, kAgs4BytesNames, 1};
constexpr std::string_view kXlsxBytesNames[] = {"data", "format_numeric_columns"};
constexpr ParamSpec kXlsxBytesSpec{"xlsx_bytes_to_ags4", {}, kXlsxBytesNames, 1};

PyRef excel_result_dict(const excel::ExcelStats& stats) {
  PyRef dict = created(PyDict_New());
  dict_set(dict, "sheets_written", new_uint(stats.sheets_written));
  dict_set(dict, "rows_written", new_uint(stats.rows_written));
  dict_set(dict, "warnings", new_text_list(stats.warnings));
  return dict;
}

// (output bytes, stats dict); the pieces are copied once, into the bytes.
PyRef output_and_stats(const excel::Converted& converted) {
  // Allocates a bytes object of converted.size() with uninitialised contents and fills it piece by
  // piece. This relies on size() equalling the sum of the pieces' sizes, so that every byte is
  // written and none beyond the end.
  PyRef bytes = created(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(converted.size())));
  char* at = PyBytes_AsString(bytes.get());
  for (const std::string& piece : converted.pieces) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  }
  return new_pair(std::move(bytes), excel_result_dict(converted.stats));
}

}  // namespace

PyObject* ags4_to_excel_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kAgs4ToExcelSpec, args, nargs, kwnames);
    const std::string input = a.text(0);
    const std::string output = a.text(1);
    const auto ordered_keys = text_list_or_none_arg(a, 2);
    return excel_result_dict(
        or_raise(excel::ags4_file_to_xlsx_file(input, output, ordered_keys, false, false), kBytesTwinHints));
  });
}

PyObject* excel_to_ags4_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kExcelToAgs4Spec, args, nargs, kwnames);
    const std::string input = a.text(0);
    const std::string output = a.text(1);
    // format_numeric_columns is on unless given false, both here and in xlsx_bytes_to_ags4.
    const bool format_numeric_columns = a.flag_or(2, true);
    return excel_result_dict(or_raise(excel::xlsx_file_to_ags4_file(input, output, format_numeric_columns)));
  });
}

PyObject* ags4_bytes_to_xlsx_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kAgs4BytesSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place_arg(a, 0);
    const auto ordered_keys = text_list_or_none_arg(a, 1);
    const bool recover = a.flag_or(2, false);
    const bool truncate = a.flag_or(3, false);
    return output_and_stats(or_raise(excel::convert_ags4_to_xlsx(data, ordered_keys, recover, truncate)));
  });
}

PyObject* xlsx_bytes_to_ags4_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kXlsxBytesSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place_arg(a, 0);
    const bool format_numeric_columns = a.flag_or(1, true);
    return output_and_stats(or_raise(excel::convert_workbook_to_ags4(data, format_numeric_columns)));
  });
}

}  // namespace borelith::py
