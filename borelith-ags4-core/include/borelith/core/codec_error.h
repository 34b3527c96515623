// The failure of the raw read codec, also the form in which transport and
// workbook failures reach the module functions.
#pragma once

#include <borelith/parse/parse_error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

// How a refusal tells its reader to ask for the recovery that would read
// the file anyway. The default names the codec's own options; a surface
// whose callers ask through other names (a function's parameters) passes
// those.
struct RecoveryHints {
  std::string_view keep_duplicates = "re-read in recovery mode";           // ... " to keep both, suffixed __2, ..."
  std::string_view truncate = "Re-read with ExcessFields::Truncate";  // ... " to discard them deliberately."
};

struct CodecError {
  enum class Kind { NotFound, Schema, DuplicateHeading, ExcessFields, SameFile };
  Kind kind;
  std::string text;     // NotFound: the path; Schema: the message; SameFile: the refusal
  std::string group;    // DuplicateHeading, ExcessFields
  std::string heading;  // DuplicateHeading
  std::uint32_t line = 0;      // ExcessFields
  std::uint64_t fields = 0;    // ExcessFields
  std::uint64_t headings = 0;  // ExcessFields
  // Schema of a document the reader refused: the reader's own failure, so
  // that a surface can word it as it words that failure elsewhere.
  std::optional<ParseError> parse;

  static CodecError not_found(std::string path) { return {Kind::NotFound, std::move(path)}; }
  static CodecError schema(std::string message) { return {Kind::Schema, std::move(message)}; }
  // A destination that is the source itself (same_file_refusal's text): the
  // caller's arguments cannot be used, so it is reported as they are.
  static CodecError same_file(std::string refusal) { return {Kind::SameFile, std::move(refusal)}; }
  static CodecError duplicate_heading(std::string group, std::string heading) {
    CodecError e{Kind::DuplicateHeading, {}};
    e.group = std::move(group);
    e.heading = std::move(heading);
    return e;
  }
  static CodecError excess_fields(std::uint32_t line, std::uint64_t fields, std::uint64_t headings,
                                  std::string group) {
    CodecError e{Kind::ExcessFields, {}};
    e.line = line;
    e.fields = fields;
    e.headings = headings;
    e.group = std::move(group);
    return e;
  }

  // The display text shown to users.
  std::string message(const RecoveryHints& hints = {}) const;
  // Exit status at the scripting surface: 3 for NotFound, 5 for SameFile
  // (arguments that cannot be used), 6 otherwise.
  int exit_code() const {
    if (kind == Kind::NotFound) return 3;
    return kind == Kind::SameFile ? 5 : 6;
  }
};

}  // namespace borelith
