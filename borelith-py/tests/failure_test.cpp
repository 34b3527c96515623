/*
 * Tests the FailureKind table that gives each kind its snake_case text and process exit code. It
 * also checks Failure::as, which moves a message to another kind, and engine_failure, which turns
 * an EngineError into a Failure with the same kind text, exit code and message.
 */
#include "failure.h"

#include <gtest/gtest.h>

namespace borelith::py {
namespace {

// The exit code depends on the kind alone, so several kinds share one: 3, 4, 5 and 6 each cover a
// band of kinds.
TEST(FailureKindTest, TextsAndExitCodes) {
  struct Row {
    FailureKind kind;
    std::string_view text;
    int exit_code;
  };
  const Row rows[] = {
      {FailureKind::NotFound, "not_found", 3},
      {FailureKind::Io, "io", 3},
      {FailureKind::NotAgs4, "not_ags4", 4},
      {FailureKind::UnsupportedEdition, "unsupported_edition", 4},
      {FailureKind::StaleCert, "stale_cert", 4},
      {FailureKind::BadDict, "bad_dict", 5},
      {FailureKind::BadArgs, "bad_args", 5},
      {FailureKind::WorldCheckRequiresSource, "world_check_requires_source", 5},
      {FailureKind::TypeConflict, "type_conflict", 6},
      {FailureKind::UnitConflict, "unit_conflict", 6},
      {FailureKind::MissingTran, "missing_tran", 6},
      {FailureKind::KeyCollision, "key_collision", 6},
      {FailureKind::EmitError, "emit_error", 6},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failure_kind_text(row.kind), row.text);
    EXPECT_EQ(failure_exit_code(row.kind), row.exit_code) << row.text;
  }
}

// as replaces only the kind, so the text and exit code follow the new kind while the message is
// kept word for word.
TEST(FailureKindTest, AsKeepsTheMessageUnderAnotherKind) {
  Failure f{FailureKind::BadArgs, "unknown edition \"x\""};
  Failure g = f.as(FailureKind::BadDict);
  EXPECT_EQ(g.kind_text(), "bad_dict");
  EXPECT_EQ(g.exit_code(), 5);
  EXPECT_EQ(g.message, f.message);
}

// Each EngineError factory shown must map to a Failure agreeing on kind text, exit code and
// message, which keeps the two error vocabularies in step.
TEST(FailureKindTest, EngineErrorsKeepTheirKindExitCodeAndText) {
  const EngineError errors[] = {
      EngineError::not_found("a.ags"),
      EngineError::io("a.ags", "Permission denied (os error 13)"),
      EngineError::not_ags4("no GROUP row"),
      EngineError::bad_dict("site.json", "not JSON"),
      EngineError::unsupported_edition("3.1"),
      EngineError::world_check_requires_source(),
  };
  for (const EngineError& e : errors) {
    Failure f = engine_failure(e);
    EXPECT_EQ(f.kind_text(), e.error_kind());
    EXPECT_EQ(f.exit_code(), e.exit_code()) << e.error_kind();
    EXPECT_EQ(f.message, e.message());
  }
}

}  // namespace
}  // namespace borelith::py
