/*
 * Turns an emit failure into its display text, and builds the errors that carry a caller's cell
 * value or an I/O failure. Every message starts with the same emitter prefix. The strict rejection
 * counts the findings across all its lists, and the embedded-newline text names the field number
 * and the record's tag.
 */
#include <borelith/emit/emit_error.h>

namespace borelith {

// Every display text of the emitter, in the kinds' declaration order.
std::string EmitError::message() const {
  switch (kind) {
    case Kind::WriteFailed:
      return "ags4 emit: write failed: " + text;
    case Kind::VerdictFailed:
      return "ags4 emit: building the output's verdict failed: " + text;
    case Kind::StrictRejected: {
      // Every finding counts, whatever its tier.
      std::size_t count = 0;
      for (const auto& [key, list] : findings) count += list.size();
      return "ags4 emit: strict mode rejected output (" + std::to_string(count) + " finding(s))";
    }
    case Kind::EmbeddedNewline:
      return "ags4 emit: cell contains an embedded CR/LF (field " + std::to_string(field) + " of a \"" + tag +
             "\" row); AGS4 Rule 6 forbids newlines within a field and there is no in-field escape \xE2\x80\x94 "
             "fix the value (fold CR/LF to a space) before emitting";
    case Kind::ValueWithoutText:
      return "ags4 emit: " + text;
  }
  // Reached only for a kind outside the cases above, since each case returns.
  return "ags4 emit: unknown error";
}

EmitError EmitError::value_without_text(std::string_view group, std::string_view column, std::string_view type,
                                        std::int64_t row, std::string_view why) {
  // Only the kind and text are set, with the remaining members empty or zero; for example: group
  // "X", column "Y" (Z), row 3: why; no text can stand for it.
  return {Kind::ValueWithoutText,
          "group \"" + std::string(group) + "\", column \"" + std::string(column) + "\" (" + std::string(type) +
              "), row " + std::to_string(row) + ": " + std::string(why) + "; no text can stand for it",
          {},
          0,
          {}};
}

// Keeps only the I/O error's message, as a write failure.
EmitError emit_write_error(const IoError& error) { return EmitError::write_failed(error.message()); }

}  // namespace borelith
