// Why an emit failed. Every display text begins "ags4 emit: "; the texts are
// listed with their members in emit_error.cpp.
#pragma once

#include <borelith/validator/findings.h>

#include <cstdint>
#include <string>

namespace borelith {

struct EmitError {
  // Declaration order.
  enum class Kind : std::uint8_t { WriteFailed, VerdictFailed, StrictRejected, EmbeddedNewline };
  Kind kind = Kind::WriteFailed;
  // WriteFailed: the I/O error or the document builder's refusal;
  // VerdictFailed: the engine error's text; EmbeddedNewline: the record's
  // first field (its tag), copied whole.
  std::string text;
  // EmbeddedNewline: the 0-based index of the refused field, 0 being the tag.
  std::uint32_t field = 0;
  // StrictRejected: every finding of the refused output.
  FindingsMap findings;

  static EmitError write_failed(std::string text) { return {Kind::WriteFailed, std::move(text), 0, {}}; }
  static EmitError verdict_failed(std::string text) { return {Kind::VerdictFailed, std::move(text), 0, {}}; }
  static EmitError strict_rejected(FindingsMap findings) {
    return {Kind::StrictRejected, {}, 0, std::move(findings)};
  }
  static EmitError embedded_newline(std::string tag, std::uint32_t field) {
    return {Kind::EmbeddedNewline, std::move(tag), field, {}};
  }

  bool operator==(const EmitError&) const = default;
};

// The user-facing text of the error.
std::string emit_error_message(const EmitError& error);

}  // namespace borelith
