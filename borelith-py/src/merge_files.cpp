// merge_files: the raw AGS4 documents of `files`, merged in argument order
// into one document that comes back as bytes under "merged", with the
// merge's warnings and revisions as compact JSON under "warnings_json" and
// "revisions_json".
//
// A bad option value, an unusable input or a refused merge gives the
// failure dictionary; only an argument that cannot be converted at all
// raises. The checks run in a fixed order, the first failure deciding: the
// number of files, the five modes, the edition, the encoding, the inputs in
// order (a failure says which, under "input"), the TRAN stamp, the merge. A TYPE or UNIT clash names the
// inputs that declared each text by `names` (the caller's names of the files, in order). The call keeps the
// interpreter lock throughout and writes nothing to disk.
//
// Inputs are read without replacing undecodable bytes: a file merged under
// the wrong encoding would otherwise come out with U+FFFD in place of every
// character that did not decode, and the merge would report success.
#include "merge_files.h"

#include <borelith/merge/merge.h>

#include <optional>
#include <string>
#include <string_view>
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
    "files",          "on_type_clash",  "on_missing_tran",  "dict_version", "encoding",  "tran_issue",
    "tran_date",      "tran_producer",  "tran_recipient",   "tran_status",  "tran_description",
    "tran_remarks",   "dict_rows",      "row_order",        "on_code_case", "recode",    "names"};
constexpr ParamSpec kSpec{"merge_files", {}, kNames, 1};

struct Request {
  std::vector<HeldBytes> files;
  std::string on_type_clash, on_missing_tran;
  std::optional<std::string> dict_version, encoding;
  std::optional<std::string> tran_issue, tran_date, tran_producer, tran_recipient, tran_status, tran_description,
      tran_remarks;
  std::string dict_rows, row_order, on_code_case;
  std::optional<RecodeMap> recode;
  // How the failure of a clash names each input; "input N" where absent or
  // empty.
  std::vector<std::string> names;
};

FailureKind failure_kind(MergeError::Kind kind) {
  switch (kind) {
    case MergeError::Kind::TypeConflict: return FailureKind::TypeConflict;
    case MergeError::Kind::UnitConflict: return FailureKind::UnitConflict;
    case MergeError::Kind::MissingTran: return FailureKind::MissingTran;
    case MergeError::Kind::Recode: return FailureKind::BadArgs;
    case MergeError::Kind::KeyCollision: return FailureKind::KeyCollision;
    case MergeError::Kind::Emit: break;
  }
  return FailureKind::EmitError;
}

// Everything between the arguments and the result; touches no Python
// object.
Expected<MergeOutcome, Failure> merge(Request& r) {
  if (r.files.size() < 2) return unexpected(Failure{FailureKind::BadArgs, "merge needs at least two files"});
  MergeOptions options;
  auto type_clash = mode_arg(parse_type_clash_mode(r.on_type_clash));
  if (!type_clash) return unexpected(std::move(type_clash).error());
  auto missing_tran = mode_arg(parse_missing_tran_mode(r.on_missing_tran));
  if (!missing_tran) return unexpected(std::move(missing_tran).error());
  auto dict_rows = mode_arg(parse_dict_rows(r.dict_rows));
  if (!dict_rows) return unexpected(std::move(dict_rows).error());
  auto row_order = mode_arg(parse_row_order(r.row_order));
  if (!row_order) return unexpected(std::move(row_order).error());
  auto code_case = mode_arg(parse_code_case_mode(r.on_code_case));
  if (!code_case) return unexpected(std::move(code_case).error());
  auto edition = parse_edition_arg(r.dict_version);
  if (!edition) return unexpected(std::move(edition).error().as(FailureKind::BadDict));
  auto encoding = encoding_arg(r.encoding);
  if (!encoding) return unexpected(std::move(encoding).error());

  std::vector<ParsedFile> inputs;
  inputs.reserve(r.files.size());
  for (HeldBytes& file : r.files) {
    auto doc = parse_document_exactly(file.view(), **encoding);
    file.release();
    if (!doc) return unexpected(std::move(doc).error().of_input(inputs.size()));
    inputs.push_back(std::move(*doc));
  }
  options.edition = edition_of(*edition, inputs.back());

  auto stamp = stamp_tran(r.tran_issue, r.tran_date, r.tran_producer, r.tran_recipient, r.tran_status,
                          r.tran_description, r.tran_remarks);
  if (!stamp) return unexpected(Failure{FailureKind::BadArgs, incomplete_tran_message(stamp.error())});

  options.stamp = std::move(*stamp);
  if (r.recode) options.recode = std::move(*r.recode);
  options.on_missing_tran = *missing_tran;
  options.dict_rows = *dict_rows;
  options.row_order = *row_order;
  options.on_code_case = *code_case;
  options.on_type_clash = *type_clash;
  options.emit_mode = EmitMode::Autofix;
  auto outcome = merge_documents(std::move(inputs), options);
  if (!outcome) {
    return unexpected(Failure{failure_kind(outcome.error().kind), merge_error_to_string(outcome.error(), r.names)});
  }
  return std::move(*outcome);
}

}  // namespace

PyObject* merge_files(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kSpec, args, nargs, kwnames);
    Request r;
    r.files = held_bytes_list_arg(a, 0);
    r.on_type_clash = a.text_or(1, "error");
    r.on_missing_tran = a.text_or(2, "reconcile");
    r.dict_version = a.text_or_none(3);
    r.encoding = a.text_or_none(4);
    r.tran_issue = a.text_or_none(5);
    r.tran_date = a.text_or_none(6);
    r.tran_producer = a.text_or_none(7);
    r.tran_recipient = a.text_or_none(8);
    r.tran_status = a.text_or_none(9);
    r.tran_description = a.text_or_none(10);
    r.tran_remarks = a.text_or_none(11);
    r.dict_rows = a.text_or(12, "keep");
    r.row_order = a.text_or(13, "input");
    r.on_code_case = a.text_or(14, "keep");
    r.recode = recode_map_arg(a, 15);
    r.names = text_list_or_none_arg(a, 16).value_or(std::vector<std::string>{});

    auto outcome = merge(r);
    if (!outcome) return failure_dict(outcome.error());
    const std::string warnings = serialize_merge_warnings(outcome->warnings);
    const std::string revisions = serialize_merge_revisions(outcome->revisions);
    ResultDict d = ResultDict::success();
    d.object("merged", new_bytes_taking(std::move(outcome->merged)));
    d.text("warnings_json", warnings);
    d.text("revisions_json", revisions);
    return std::move(d).finish();
  });
}

}  // namespace borelith::py
