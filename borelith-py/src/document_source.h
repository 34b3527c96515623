// The document a function works on, taken from its `path`, `text` and
// `data` arguments.
//
// `path` always wins; run_check and the parse functions then take `text`
// before `data`, fix_file takes `data` before `text`. A path is read whole
// into memory; a text and bytes are copied already (argument conversion).
#pragma once

#include <optional>
#include <string>

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/edition.h>

#include "failure.h"
#include "hostopts.h"

namespace borelith::py {

enum class SourceOrder { TextBeforeData, DataBeforeText };

struct DocumentSource {
  enum class Kind { Path, Text, Data };
  Kind kind;
  std::string name;   // the path exactly as passed, "<text>" or "<bytes>"
  std::string bytes;  // the file's content, the text's UTF-8, or the bytes

  // The encoding the bytes are read with. A text arrives decoded already:
  // its bytes are UTF-8 whatever encoding the caller named, so decoding
  // them with another label would corrupt every non-ASCII character.
  const Encoding* read_encoding(const Encoding* requested) const {
    return kind == Kind::Text ? &encoding_of(EncodingId::Utf8) : requested;
  }
  // The path of a source read from a file (for checks that look beside it).
  const std::string* path() const { return kind == Kind::Path ? &name : nullptr; }
};

// Chooses the source and reads a path. Failures: none of the three given
// ("bad_args", "one of path, text, or data is required"); a path that
// cannot be read ("not_found" when the file does not exist, "io"
// otherwise; the path (a NUL byte in it as \0), ": " and the system's
// error text).
Expected<DocumentSource, Failure> take_source(std::optional<std::string> path, std::optional<std::string> text,
                                              std::optional<std::string> data, SourceOrder order);

// A document given as bytes, read as the revision diff and the merge read
// their inputs: bytes that are not valid in the encoding are refused, not
// replaced by U+FFFD, so that no two different malformed characters read
// alike and no replacement character is passed on as data. A failure is the
// parse failure's engine failure ("not_ags4", "unsupported_edition").
Expected<ParsedFile, Failure> parse_document_exactly(std::string_view bytes, const Encoding& encoding);

// The edition a diff or merge works under: the one named by the caller, else
// the one the document's TRAN_AGS names, else (none named, or one the engine
// does not bundle, AGS3 included) the fallback edition, without a word.
DictVersion edition_of(EditionChoice forced, const ParsedFile& document);

}  // namespace borelith::py
