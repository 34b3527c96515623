// The emitter's failures and their texts, in one place.
#include <borelith/emit/emit_error.h>

namespace borelith {

std::string emit_error_message(const EmitError& error) {
  switch (error.kind) {
    case EmitError::Kind::WriteFailed:
      return "ags4 emit: write failed: " + error.text;
    case EmitError::Kind::VerdictFailed:
      return "ags4 emit: building the output's verdict failed: " + error.text;
    case EmitError::Kind::StrictRejected: {
      std::size_t count = 0;
      for (const auto& [key, findings] : error.findings) count += findings.size();
      return "ags4 emit: strict mode rejected output (" + std::to_string(count) + " finding(s))";
    }
    case EmitError::Kind::EmbeddedNewline:
      return "ags4 emit: cell contains an embedded CR/LF (field " + std::to_string(error.field) + " of a \"" +
             error.text +
             "\" row); AGS4 Rule 6 forbids newlines within a field and there is no in-field escape \u2014 fix the "
             "value (fold CR/LF to a space) before emitting";
  }
  return {};
}

}  // namespace borelith
