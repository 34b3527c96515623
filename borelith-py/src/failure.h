// The failure triple of the document-level functions: what a function
// carries from the point of failure to the failure dictionary it returns
// ({"ok": False, "error_kind", "error", "exit_code"}, and "input" for a
// function of several documents when one of them failed). The exit code is the
// status the command line exits with: 3 for a source that cannot be read, 4
// for a source that is readable but not acceptable, 5 for arguments or a
// dictionary that cannot be used, 6 for a merge that is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <borelith/validator/engine_error.h>

namespace borelith::py {

// Each kind with its "error_kind" text and its exit code.
#define BORELITH_FAILURE_KINDS(X)                                 \
  X(NotFound, "not_found", 3)                                     \
  X(Io, "io", 3)                                                  \
  X(NotAgs4, "not_ags4", 4)                                       \
  X(UnsupportedEdition, "unsupported_edition", 4)                 \
  X(StaleCert, "stale_cert", 4)                                   \
  X(BadDict, "bad_dict", 5)                                       \
  X(BadArgs, "bad_args", 5)                                       \
  X(WorldCheckRequiresSource, "world_check_requires_source", 5)   \
  X(TypeConflict, "type_conflict", 6)                             \
  X(UnitConflict, "unit_conflict", 6)                             \
  X(MissingTran, "missing_tran", 6)                               \
  X(KeyCollision, "key_collision", 6)                             \
  X(EmitError, "emit_error", 6)

enum class FailureKind : std::uint8_t {
#define BORELITH_FAILURE_KIND_ENUM(name, text, exit_code) name,
  BORELITH_FAILURE_KINDS(BORELITH_FAILURE_KIND_ENUM)
#undef BORELITH_FAILURE_KIND_ENUM
};

std::string_view failure_kind_text(FailureKind kind);
std::int32_t failure_exit_code(FailureKind kind);

struct Failure {
  FailureKind kind;
  std::string message;
  // Which of several documents (0-based, in argument order) could not be
  // read: the engine's texts about a document do not say which one, and
  // only the caller knows the documents' names.
  std::optional<std::uint32_t> input;

  std::string_view kind_text() const { return failure_kind_text(kind); }
  std::int32_t exit_code() const { return failure_exit_code(kind); }
  // The same message under another kind (a caller that reports a helper's
  // "bad_args" as its own "bad_dict").
  Failure as(FailureKind other) const& { return Failure{other, message}; }
  Failure as(FailureKind other) && { return Failure{other, std::move(message)}; }
  // The same failure, about document `index` of several.
  Failure of_input(std::size_t index) && {
    input = static_cast<std::uint32_t>(index);
    return std::move(*this);
  }

  bool operator==(const Failure&) const = default;
};

// The failure triple of an engine error: its kind, exit code and message.
Failure engine_failure(const EngineError& error);

}  // namespace borelith::py
