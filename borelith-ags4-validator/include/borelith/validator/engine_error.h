// Why a document could not be judged at all: the failure of a validation or
// of reading its source. Content problems are never errors; they are findings.
#pragma once

#include <borelith/parse/parse_error.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace borelith {

struct EngineError {
  // Declaration order; each member's kind, exit code and text are listed
  // together in engine_error.cpp.
  enum class Kind { NotFound, Io, NotAgs4, BadDict, UnsupportedEdition, WorldCheckRequiresSource };
  Kind kind;
  // NotFound, Io: the path as text; NotAgs4: the message; BadDict: the
  // dictionary's label; UnsupportedEdition: the edition text found.
  std::string subject;
  // Io: the system error's text; BadDict: the loader's message.
  std::string detail;

  static EngineError not_found(const std::filesystem::path& path);
  static EngineError io(const std::filesystem::path& path, std::string system_error);
  static EngineError not_ags4(std::string message) { return {Kind::NotAgs4, std::move(message), {}}; }
  static EngineError bad_dict(std::string label, std::string message) {
    return {Kind::BadDict, std::move(label), std::move(message)};
  }
  static EngineError unsupported_edition(std::string found) { return {Kind::UnsupportedEdition, std::move(found), {}}; }
  static EngineError world_check_requires_source() { return {Kind::WorldCheckRequiresSource, {}, {}}; }

  // The user-facing text: one line, no final newline.
  std::string message() const;
  // "not_found", "io", "not_ags4", "bad_dict", "unsupported_edition",
  // "world_check_requires_source".
  std::string_view error_kind() const;
  int exit_code() const;

  bool operator==(const EngineError&) const = default;
};

// The reader's failure as the engine reports it.
EngineError engine_error_from_parse(ParseError error);

// A path as text; sequences that are not valid Unicode show as U+FFFD, and
// a NUL byte as \0.
std::string path_text(const std::filesystem::path& path);

}  // namespace borelith
