#include <borelith/emit/emit_error.h>

namespace borelith {

// Every display text of the emitter, in the kinds' declaration order.
std::string EmitError::message() const {
  switch (kind) {
    case Kind::WriteFailed:
      return "ags4 emit: write failed: " + text;
    case Kind::EmbeddedNewline:
      return "ags4 emit: cell contains an embedded CR/LF (field " + std::to_string(field) + " of a \"" + tag +
             "\" row); AGS4 Rule 6 forbids newlines within a field and there is no in-field escape \xE2\x80\x94 "
             "fix the value (fold CR/LF to a space) before emitting";
  }
  return "ags4 emit: unknown error";
}

EmitError emit_write_error(const IoError& error) { return EmitError::write_failed(error.message()); }

}  // namespace borelith
