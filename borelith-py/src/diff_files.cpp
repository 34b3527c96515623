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

// A document argument. A `bytes` object is read in place: it cannot change,
// and the call keeps the interpreter lock until it returns, so no copy of
// up to hundreds of MB is needed. Every other accepted form is copied.
class DocumentBytes {
 public:
  DocumentBytes(const Arguments& args, std::size_t i) {
    PyObject* o = args.raw(i);
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (o != nullptr && PyBytes_Check(o) && PyBytes_AsStringAndSize(o, &data, &size) == 0) {
      borrowed_ = std::string_view(data, static_cast<std::size_t>(size));
    } else {
      copy_ = args.byte_string(i);
    }
  }
  std::string_view view() const { return borrowed_ ? *borrowed_ : std::string_view(copy_); }
  // The parsed document owns what it keeps: a copy is no longer needed.
  void release() { std::string().swap(copy_); }

 private:
  std::optional<std::string_view> borrowed_;
  std::string copy_;
};

struct Request {
  DocumentBytes a, b;
  std::optional<std::string> dict_version, encoding;
};

Expected<ParsedFile, Failure> read_document(DocumentBytes& bytes, const Encoding& encoding) {
  ParseOptions options;
  options.encoding = &encoding;
  auto doc = parse_ags4(bytes.view(), options);
  bytes.release();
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
  RevisionDelta delta;
  {
    auto a = read_document(r.a, **encoding);
    if (!a) return unexpected(std::move(a).error());
    auto b = read_document(r.b, **encoding);
    if (!b) return unexpected(std::move(b).error());
    const DictView view{diff_edition(*edition, *b)};
    delta = diff_documents(*a, *b, view);
  }
  // The delta owns its texts: the documents are gone before its text is
  // written, which keeps the peak of memory down.
  return revision_delta_json(delta);
}

}  // namespace

PyObject* diff_files(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kSpec, args, nargs, kwnames);
    Request r{DocumentBytes(a, 0), DocumentBytes(a, 1), a.text_or_none(2), a.text_or_none(3)};

    auto delta = diff(r);
    if (!delta) return failure_dict(delta.error());
    ResultDict d = ResultDict::success();
    d.text("delta_json", *delta);
    return std::move(d).finish();
  });
}

}  // namespace borelith::py
