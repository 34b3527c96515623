// diff_files: two AGS4 documents given as bytes, the earlier a and the later
// b, compared into a revision delta whose JSON text comes back under
// "delta_json".
//
// A bad option value or an unusable document gives the failure dictionary;
// only an argument that cannot be converted at all raises. The call keeps
// the interpreter lock throughout.
//
// Both documents are read without replacing undecodable bytes: two
// different malformed characters would both read as U+FFFD and compare
// equal, hiding a change, so a document that is not valid in its encoding
// is refused instead.
#include "diff_files.h"

#include <borelith/diff/revision_delta.h>
#include <borelith/parse/reader.h>
#include <borelith/validator/validate.h>

#include <optional>
#include <string>
#include <string_view>

#include "arguments.h"
#include "call_frame.h"
#include "hostopts.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

constexpr std::string_view kNames[] = {"a", "b", "dict_version", "encoding"};
constexpr ParamSpec kSpec{"diff_files", {}, kNames, 2};

struct Request {
  std::string a, b;
  std::optional<std::string> dict_version, encoding;
};

// Reads one document and releases its bytes, which the document no longer
// needs, so that the two inputs are not held twice.
Expected<ParsedFile, Failure> read_document(std::string& bytes, const Encoding& encoding) {
  ParseOptions options;
  options.encoding = &encoding;
  auto doc = parse_ags4(bytes, options);
  std::string().swap(bytes);
  if (!doc) return unexpected(engine_failure(engine_error_from_parse(std::move(doc).error())));
  return std::move(*doc);
}

// An edition named by the caller wins; otherwise b's TRAN_AGS decides, and
// an edition the engine does not bundle falls back without a word.
DictVersion diff_edition(EditionChoice forced, const ParsedFile& b) {
  if (forced) return *forced;
  const std::optional<std::string> declared = tran_ags_value(b);
  auto resolved = resolve_edition(std::nullopt, declared ? std::optional<std::string_view>(*declared) : std::nullopt);
  return resolved ? resolved->first : fallback_edition;
}

// Everything between the arguments and the result; touches no Python
// object. The checks run in this order and the first failure decides.
Expected<std::string, Failure> diff(Request& r) {
  auto edition = parse_edition_arg(r.dict_version);
  if (!edition) return unexpected(std::move(edition).error().as(FailureKind::BadDict));
  auto encoding = encoding_arg(r.encoding);
  if (!encoding) return unexpected(std::move(encoding).error());
  auto a = read_document(r.a, **encoding);
  if (!a) return unexpected(std::move(a).error());
  auto b = read_document(r.b, **encoding);
  if (!b) return unexpected(std::move(b).error());
  const DictView view{diff_edition(*edition, *b)};
  return revision_delta_json(diff_documents(*a, *b, view));
}

}  // namespace

PyObject* diff_files(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kSpec, args, nargs, kwnames);
    Request r;
    r.a = a.byte_string(0);
    r.b = a.byte_string(1);
    r.dict_version = a.text_or_none(2);
    r.encoding = a.text_or_none(3);

    auto delta = diff(r);
    if (!delta) return failure_dict(delta.error());
    ResultDict d = ResultDict::success();
    d.text("delta_json", *delta);
    return std::move(d).finish();
  });
}

}  // namespace borelith::py
