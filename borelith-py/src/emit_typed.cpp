/*
 * Two module functions that emit AGS4 from Arrow tables. Both convert the tables and the optional
 * unit and TYPE maps, pass them through group_inputs, and pick the edition with edition_or_raise.
 * The checked form also turns mode, the seven TRAN texts, dict_rows and row_order into
 * EmitOptions. It then calls emit_from_arrow and returns a four-tuple of bytes, findings JSON,
 * applied fixes and fix count. The unchecked form skips every option but the edition and returns
 * the bytes alone.
 */
#include "emit_typed.h"

#include <optional>
#include <string>
#include <vector>

#include <borelith/emit/emit.h>
#include <borelith/validator/findings_json.h>

#include "argument_shapes.h"
#include "call_frame.h"
#include "fix_file.h"
#include "group_tables.h"
#include "hostopts.h"

namespace borelith::py {
namespace {

// Positions follow this order: 6 to 12 are the seven tran_ texts read in a loop, 13 is dict_rows
// and 14 is row_order.
constexpr std::string_view kNames[] = {
    "tables",         "edition",     "mode",       "units",          "types",
    "synthesise_metadata", "tran_issue", "tran_date", "tran_producer", "tran_recipient",
    "tran_status",    "tran_description", "tran_remarks", "dict_rows", "row_order"};
constexpr ParamSpec kSpec{"emit_ags4_from_arrow", {}, kNames, 1};
constexpr std::string_view kUncheckedNames[] = {"tables", "edition", "units", "types"};
constexpr ParamSpec kUncheckedSpec{"emit_ags4_from_arrow_unchecked", {}, kUncheckedNames, 1};

// The emitter's inputs: each pair with copies of the caller's units and
// TYPEs for exactly its code, and without the row-identity columns that
// Reading.table_for adds.
std::vector<GroupTableInput> group_inputs(std::vector<GroupTable> tables, const std::optional<TextMaps>& units,
                                          const std::optional<TextMaps>& types) {
  // An absent map, or a code missing from it, gives no texts; otherwise that code's heading texts
  // are copied out.
  auto entry = [](const std::optional<TextMaps>& map, const std::string& code) -> std::optional<HeadingTexts> {
    if (!map) return std::nullopt;
    const auto it = map->find(code);
    if (it == map->end()) return std::nullopt;
    return it->second;
  };
  std::vector<GroupTableInput> out;
  out.reserve(tables.size());
  for (GroupTable& t : tables) {
    // The lookups read t.code before the push_back below moves it, so these two steps must stay in
    // this order.
    std::optional<HeadingTexts> u = entry(units, t.code), ty = entry(types, t.code);
    auto table = without_row_identities(std::move(t.table));
    // A table whose row-identity columns cannot be removed stops the whole call with a
    // RuntimeError, before anything is emitted.
    if (!table) raise(PyExc_RuntimeError, table.error().message());
    out.push_back(GroupTableInput{std::move(t.code), std::move(*table), std::move(u), std::move(ty)});
  }
  return out;
}

DictVersion edition_or_raise(const std::optional<std::string>& edition) {
  auto choice = parse_edition_arg(edition);
  // A refused edition raises RuntimeError here, whereas the dictionary functions raise ValueError
  // for the same refusal.
  if (!choice) raise(PyExc_RuntimeError, choice.error().message);
  return choice->value_or(fallback_edition);
}

PyRef emit_from_arrow_call(const Arguments& a) {
  std::vector<GroupTable> tables = tables_arg(a, 0);
  const std::optional<std::string> edition = a.text_or_none(1);
  const std::optional<std::string> mode_text = a.text_or_none(2);
  const std::optional<TextMaps> units = str_map_arg(a, 3);
  const std::optional<TextMaps> types = str_map_arg(a, 4);
  // An absent synthesise_metadata means false.
  const bool synthesise = a.flag_or(5, false);
  std::optional<std::string> tran[7];
  // tran[k] is argument 6 + k, so tran[0] is tran_issue and tran[6] is tran_remarks.
  for (std::size_t k = 0; k < 7; ++k) tran[k] = a.text_or_none(6 + k);
  const std::optional<std::string> dict_rows_text = a.text_or_none(13);
  const std::optional<std::string> row_order_text = a.text_or_none(14);

  EmitOptions options;
  auto mode = parse_emit_mode(mode_text);
  if (!mode) raise(PyExc_RuntimeError, mode.error().message);
  options.mode = *mode;
  options.edition = edition_or_raise(edition);
  auto stamp = stamp_tran(tran[0], tran[1], tran[2], tran[3], tran[4], tran[5], tran[6]);
  // An incomplete TRAN stamp is a ValueError, unlike the RuntimeError of a bad mode or edition.
  if (!stamp) raise(PyExc_ValueError, incomplete_tran_message(stamp.error()));
  options.tran = std::move(*stamp);
  // When dict_rows or row_order is absent, EmitOptions keeps its own default for it.
  if (dict_rows_text) {
    auto dict_rows = parse_dict_rows(*dict_rows_text);
    if (!dict_rows) raise(PyExc_ValueError, dict_rows.error());
    options.dict_rows = *dict_rows;
  }
  if (row_order_text) {
    auto row_order = parse_row_order(*row_order_text);
    if (!row_order) raise(PyExc_ValueError, row_order.error());
    options.row_order = *row_order;
  }
  options.synthesise_metadata = synthesise;

  // Every option has been checked before group_inputs runs, so option errors raise before any
  // table is stripped.
  auto outcome = emit_from_arrow(group_inputs(std::move(tables), units, types), options);
  if (!outcome) raise(PyExc_RuntimeError, outcome.error().message());
  PyRef findings = new_str(findings_object_json(outcome->findings));
  PyRef bytes = new_bytes_taking(std::move(outcome->output));
  PyRef applied = applied_to_py(outcome->applied);
  PyRef count = new_uint(outcome->fixes_applied);
  // PyTuple_Pack takes its own references, and the tuple order (bytes, findings, applied, count)
  // differs from the order the parts were built in.
  return created(PyTuple_Pack(4, bytes.get(), findings.get(), applied.get(), count.get()));
}

PyRef emit_unchecked_call(const Arguments& a) {
  std::vector<GroupTable> tables = tables_arg(a, 0);
  const std::optional<std::string> edition = a.text_or_none(1);
  const std::optional<TextMaps> units = str_map_arg(a, 2);
  const std::optional<TextMaps> types = str_map_arg(a, 3);
  const DictVersion chosen = edition_or_raise(edition);
  // The edition is parsed before group_inputs, so a bad edition raises before any table work.
  auto bytes = emit_from_arrow_unchecked(group_inputs(std::move(tables), units, types), chosen);
  if (!bytes) raise(PyExc_RuntimeError, bytes.error().message());
  return new_bytes_taking(std::move(*bytes));
}

}  // namespace

PyObject* emit_ags4_from_arrow_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] { return emit_from_arrow_call(Arguments::match(kSpec, args, nargs, kwnames)); });
}

PyObject* emit_ags4_from_arrow_unchecked_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames) {
  return call_guarded(
      [&] { return emit_unchecked_call(Arguments::match(kUncheckedSpec, args, nargs, kwnames)); });
}

}  // namespace borelith::py
