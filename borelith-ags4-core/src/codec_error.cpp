/*
 * Turns a codec failure into the one line a user reads. Each kind has its own wording, and the two
 * recovery kinds end with the caller's hint text, so a refusal can name either the codec's options
 * or a function's parameters.
 */
#include <borelith/core/codec_error.h>

namespace borelith {

std::string CodecError::message(const RecoveryHints& hints) const {
  switch (kind) {
    case Kind::NotFound:
      return "file not found: " + text;
    case Kind::Schema:
      return "schema error: " + text;
    case Kind::SameFile:
      return text;
    case Kind::DuplicateHeading:
      // With the default hints, heading X in group LOCA ends "re-read in recovery mode to keep
      // both, suffixed __2, __3, …".
      return "duplicate heading " + heading + " in group " + group +
             " (AGS4 Rule 7) \u2014 reading it would silently merge two columns; " + std::string(hints.keep_duplicates) +
             " to keep both, suffixed __2, __3, \u2026";
    case Kind::ExcessFields:
      return "row at line " + std::to_string(line) + " in group " + group + " has " + std::to_string(fields) +
             " field(s) but " + group + " declares " + std::to_string(headings) +
             " heading(s) (AGS4 Rules 4/5) \u2014 the extra value(s) belong to no heading, so this row cannot "
             "be read faithfully; the usual cause is a value containing a comma that lost its quotes. " +
             std::string(hints.truncate) + " to discard them deliberately.";
  }
  // Reached only for a value outside the enumeration, since every listed kind returns above.
  return {};
}

}  // namespace borelith
