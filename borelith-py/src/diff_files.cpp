// diff_files: two AGS4 documents given as bytes, the earlier a and the later
// b, compared into a revision delta whose JSON text comes back under
// "delta_json".
//
// A bad option value or an unusable document gives the failure dictionary
// (for a document, "input" says which: 0 for a, 1 for b); only an argument
// that cannot be converted at all raises. The call keeps the interpreter
// lock throughout.
//
// Both documents are read without replacing undecodable bytes: two
// different malformed characters would both read as U+FFFD and compare
// equal, hiding a change, so a document that is not valid in its encoding
// is refused instead.
#include "diff_files.h"

#include <borelith/diff/revision_delta.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "argument_shapes.h"
#include "arguments.h"
#include "call_frame.h"
#include "document_source.h"
#include "hostopts.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

constexpr std::string_view kNames[] = {"a", "b", "dict_version", "encoding"};
constexpr ParamSpec kSpec{"diff_files", {}, kNames, 2};

struct Request {
  HeldBytes a, b;
  std::optional<std::string> dict_version, encoding;
};

// Document `input` (0 for a, 1 for b); a failure says which it is.
Expected<ParsedFile, Failure> read_document(HeldBytes& bytes, const Encoding& encoding, std::uint32_t input) {
  auto doc = parse_document_exactly(bytes.view(), encoding);
  bytes.release();
  if (!doc) return unexpected(std::move(doc).error().of_input(input));
  return doc;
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
    auto a = read_document(r.a, **encoding, 0);
    if (!a) return unexpected(std::move(a).error());
    auto b = read_document(r.b, **encoding, 1);
    if (!b) return unexpected(std::move(b).error());
    // b decides the edition when the caller names none.
    const DictView view{edition_of(*edition, *b)};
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
    Request r{held_bytes_arg(a, 0), held_bytes_arg(a, 1), a.text_or_none(2), a.text_or_none(3)};

    auto delta = diff(r);
    if (!delta) return failure_dict(delta.error());
    ResultDict d = ResultDict::success();
    d.text("delta_json", *delta);
    return std::move(d).finish();
  });
}

}  // namespace borelith::py
