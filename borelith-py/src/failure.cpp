/*
 * Looks up each failure kind's "error_kind" text and exit code in a table built from the same kind
 * list as the enum, and turns an engine error into a failure carrying the same message. The
 * lookups index that table by the enum's value.
 */
#include "failure.h"

#include <array>

namespace borelith::py {

namespace {

struct KindRow {
  std::string_view text;
  std::int32_t exit_code;
};

// Rows expand BORELITH_FAILURE_KINDS in the enum's order, so row i belongs to enumerator i; e.g.
// BadDict gives "bad_dict" and 5.
constexpr std::array kKinds = {
#define BORELITH_FAILURE_KIND_ROW(name, text, exit_code) KindRow{text, exit_code},
    BORELITH_FAILURE_KINDS(BORELITH_FAILURE_KIND_ROW)
#undef BORELITH_FAILURE_KIND_ROW
};

}  // namespace

std::string_view failure_kind_text(FailureKind kind) { return kKinds[static_cast<std::size_t>(kind)].text; }

std::int32_t failure_exit_code(FailureKind kind) { return kKinds[static_cast<std::size_t>(kind)].exit_code; }

Failure engine_failure(const EngineError& error) {
  // An engine error kind the switch does not name keeps NotAgs4, exit code 4.
  FailureKind kind = FailureKind::NotAgs4;
  switch (error.kind) {
    case EngineError::Kind::NotFound: kind = FailureKind::NotFound; break;
    case EngineError::Kind::Io: kind = FailureKind::Io; break;
    case EngineError::Kind::NotAgs4: kind = FailureKind::NotAgs4; break;
    case EngineError::Kind::BadDict: kind = FailureKind::BadDict; break;
    case EngineError::Kind::UnsupportedEdition: kind = FailureKind::UnsupportedEdition; break;
    case EngineError::Kind::WorldCheckRequiresSource: kind = FailureKind::WorldCheckRequiresSource; break;
  }
  return Failure{kind, error.message()};
}

}  // namespace borelith::py
