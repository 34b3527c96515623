// fix_file: one AGS4 document, given as a path, a text or bytes, run through
// the AutoFix driver; the fixed bytes, the residual findings and the ledger
// of the fixes that changed the document come back in one dictionary.
//
// A bad option value or an unusable document gives the failure dictionary;
// only an argument that cannot be converted at all raises. The call keeps
// the interpreter lock from start to end, fix pass included. Nothing is
// written anywhere: storing the fixed bytes is the caller's business.
#include "fix_file.h"

#include <borelith/reference/recode.h>
#include <borelith/validator/autofix.h>
#include <borelith/validator/findings_json.h>
#include <borelith/validator/validate.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "argument_shapes.h"
#include "arguments.h"
#include "call_frame.h"
#include "document_source.h"
#include "hostopts.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

constexpr std::string_view kNames[] = {
    "path",    "text",      "data",       "dict_version", "encoding",     "include_risky", "only",
    "exclude", "dict_path", "dict_bytes", "dict_replace", "on_code_case", "recode"};
constexpr ParamSpec kSpec{"fix_file", {}, kNames, 0};

// ---- the fix pass -------------------------------------------------------------

struct Request {
  std::optional<std::string> path, text, data, dict_version, encoding, dict_path, dict_bytes;
  bool include_risky = false;
  bool dict_replace = false;
  std::optional<std::vector<std::string>> only, exclude;
  std::string on_code_case;
  std::optional<RecodeMap> recode;
};

Failure fix_failure(const AutoFixError& error) {
  if (const auto* engine = std::get_if<EngineError>(&error.error)) return engine_failure(*engine);
  if (std::holds_alternative<EditionLostByFixes>(error.error)) {
    return Failure{FailureKind::UnsupportedEdition, error.message()};
  }
  return Failure{FailureKind::BadArgs, error.message()};
}

// Everything between the arguments and the result; touches no Python
// object. The checks run in this order and the first failure decides.
Expected<AutoFixOutcome, Failure> fix(Request& r) {
  auto mode = mode_arg(parse_code_case_mode(r.on_code_case));
  if (!mode) return unexpected(std::move(mode).error());
  auto edition = parse_edition_arg(r.dict_version);
  if (!edition) return unexpected(std::move(edition).error().as(FailureKind::BadDict));
  auto encoding = encoding_arg(r.encoding);
  if (!encoding) return unexpected(std::move(encoding).error());
  auto dictionary = custom_dict_arg(r.dict_path, r.dict_bytes, r.dict_replace, *edition, **encoding);
  if (!dictionary) return unexpected(std::move(dictionary).error());
  auto source = take_source(std::move(r.path), std::move(r.text), std::move(r.data), SourceOrder::DataBeforeText);
  if (!source) return unexpected(std::move(source).error());

  CheckOptions options;
  options.encoding = source->read_encoding(*encoding);
  options.forced_edition = *edition;
  options.custom_dictionary = *dictionary ? &**dictionary : nullptr;
  options.include_warnings = true;
  options.include_fyi = false;
  options.check_files = false;

  AutoFixRequest request;
  request.include_risky = r.include_risky;
  request.only = std::move(r.only);
  if (r.exclude) request.exclude = std::move(*r.exclude);
  if (r.recode) request.recode = std::move(*r.recode);
  request.on_code_case = *mode;

  auto outcome = autofix_document(source->bytes, options, request);
  if (!outcome) return unexpected(fix_failure(outcome.error()));
  return std::move(*outcome);
}

void set(const PyRef& dict, const PyRef& key, const PyRef& value) {
  if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw_python_error();
}

// Only the fixes that changed the document are in the ledger and its count:
// a chosen fix none of whose edits could be made is left out, and the
// finding it answered stays among the residual findings.
PyRef success_dict(AutoFixOutcome o) {
  ResultDict d = ResultDict::success();
  d.object("fixed", new_bytes_taking(std::move(o.fixed)));
  d.text("dict_version", o.edition.text());
  d.text("resolution", resolution_text(o.resolution));
  d.integer("risky_available", o.risky_available);
  d.text("findings_json", findings_object_json(o.findings));
  d.integer("fixes_applied", o.applied.size());
  d.object("applied", applied_to_py(o.applied));
  d.text("skipped_json", recode_skips_json(o.skipped));
  return std::move(d).finish();
}

}  // namespace

PyRef applied_to_py(std::span<const FixRecord> ledger) {
  const PyRef kind = new_str("kind"), label = new_str("label"), rule = new_str("rule"), line = new_str("line"),
              risk = new_str("risk");
  PyRef list = created(PyList_New(0));
  for (const FixRecord& r : ledger) {
    PyRef entry = created(PyDict_New());
    set(entry, kind, new_str(fix_kind_name(r.kind)));
    set(entry, label, new_str(r.label));
    set(entry, rule, new_str(r.rule));
    set(entry, line, r.line ? new_uint(*r.line) : PyRef::borrow(Py_None));
    set(entry, risk, new_str(risk_text(r)));
    if (PyList_Append(list.get(), entry.get()) < 0) throw_python_error();
  }
  return list;
}

PyObject* fix_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kSpec, args, nargs, kwnames);
    Request r;
    r.path = a.text_or_none(0);
    r.text = a.text_or_none(1);
    r.data = a.byte_string_or_none(2);
    r.dict_version = a.text_or_none(3);
    r.encoding = a.text_or_none(4);
    r.include_risky = a.flag_or(5, false);
    r.only = text_list_or_none_arg(a, 6);
    r.exclude = text_list_or_none_arg(a, 7);
    r.dict_path = a.text_or_none(8);
    r.dict_bytes = a.byte_string_or_none(9);
    r.dict_replace = a.flag_or(10, false);
    r.on_code_case = a.text_or(11, "keep");
    r.recode = recode_map_arg(a, 12);

    auto outcome = fix(r);
    if (!outcome) return failure_dict(outcome.error());
    return success_dict(std::move(*outcome));
  });
}

}  // namespace borelith::py
