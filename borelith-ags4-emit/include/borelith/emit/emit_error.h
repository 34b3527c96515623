// Why an emit failed: the one error of the AGS4 emitter, for every writer
// that produces AGS4 (re-emit, compat, judged emits, merges, workbook
// import). The display texts are user-facing and every one begins
// "ags4 emit: "; the kinds and their texts are listed together in
// emit_error.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <borelith/platform/io_error.h>
#include <borelith/validator/findings.h>

namespace borelith {

struct EmitError {
  // Declaration order. A new kind takes its place here, its payload below and
  // its text in emit_error.cpp.
  enum class Kind {
    WriteFailed,       // text: an I/O error's text, or a refused written record
    VerdictFailed,     // text: why the written output could not be judged (an engine error's text)
    StrictRejected,    // findings: every finding of the output strict mode refused
    EmbeddedNewline,   // tag, field
    ValueWithoutText,  // text: which value of which column, and why
  };
  Kind kind;
  std::string text;
  // EmbeddedNewline: a copy of the whole first field of the refused record
  // (normally GROUP, HEADING, UNIT, TYPE or DATA) and the 0-based index of
  // the first field holding CR or LF, the tag being field 0.
  std::string tag;
  std::size_t field = 0;
  // StrictRejected: the whole verdict, every tier; the refusal itself was
  // decided by its error-tier findings.
  FindingsMap findings;

  static EmitError write_failed(std::string text) { return {Kind::WriteFailed, std::move(text), {}, 0, {}}; }
  static EmitError verdict_failed(std::string text) { return {Kind::VerdictFailed, std::move(text), {}, 0, {}}; }
  static EmitError strict_rejected(FindingsMap findings) {
    return {Kind::StrictRejected, {}, {}, 0, std::move(findings)};
  }
  static EmitError embedded_newline(std::string tag, std::size_t field) {
    return {Kind::EmbeddedNewline, {}, std::move(tag), field, {}};
  }
  // A table value the emitter has no text for (arrow_value_text.h): the
  // group code, the column's name and Arrow type, the 0-based row of the
  // table and why.
  static EmitError value_without_text(std::string_view group, std::string_view column, std::string_view type,
                                      std::int64_t row, std::string_view why);

  // The display text: one line, no final newline.
  std::string message() const;

  bool operator==(const EmitError&) const = default;
};

// A failed write of a file sink as the emitter reports it: WriteFailed with
// the I/O error's display text.
EmitError emit_write_error(const IoError& error);

}  // namespace borelith
