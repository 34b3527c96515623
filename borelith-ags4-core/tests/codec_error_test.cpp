/*
 * Checks the display text and process exit code of each CodecError factory, and that RecoveryHints
 * replace the recovery advice in the two refusals that offer one. The cases show a missing file
 * exiting with 3, and schema, duplicate-heading and excess-field errors exiting with 6.
 */
#include <borelith/core/codec_error.h>
#include <gtest/gtest.h>

namespace borelith {
namespace {

TEST(CodecError, MessagesAndExitCodes) {
  struct Case {
    CodecError error;
    std::string message;
    int exit_code;
  };
  // Schema and the two refusals share exit code 6; only not_found differs, with 3.
  const Case cases[] = {
      {CodecError::not_found("/x/a.ags"), "file not found: /x/a.ags", 3},
      {CodecError::schema("input is not valid UTF-8"), "schema error: input is not valid UTF-8", 6},
      {CodecError::duplicate_heading("LOCA", "LOCA_ID"),
       "duplicate heading LOCA_ID in group LOCA (AGS4 Rule 7) \u2014 reading it would silently merge two "
       "columns; re-read in recovery mode to keep both, suffixed __2, __3, \u2026",
       6},
      {CodecError::excess_fields(7, 4, 3, "LOCA"),
       "row at line 7 in group LOCA has 4 field(s) but LOCA declares 3 heading(s) (AGS4 Rules 4/5) \u2014 the "
       "extra value(s) belong to no heading, so this row cannot be read faithfully; the usual cause is a value "
       "containing a comma that lost its quotes. Re-read with ExcessFields::Truncate to discard them "
       "deliberately.",
       6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.exit_code(), c.exit_code);
  }
}

TEST(CodecError, RecoveryHintsNameWhatTheCallerCanPass) {
  // The first hint replaces the duplicate-heading advice and the second the excess-fields advice;
  // each is spliced into the sentence where the default wording stood.
  const RecoveryHints hints{"re-read with keep=True", "Re-read with cut=True"};
  EXPECT_TRUE(CodecError::duplicate_heading("LOCA", "LOCA_ID")
                  .message(hints)
                  .ends_with("merge two columns; re-read with keep=True to keep both, suffixed __2, __3, \u2026"));
  EXPECT_TRUE(CodecError::excess_fields(7, 4, 3, "LOCA")
                  .message(hints)
                  .ends_with("lost its quotes. Re-read with cut=True to discard them deliberately."));
  // An error with no recovery advice is unchanged by hints.
  EXPECT_EQ(CodecError::schema("x").message(hints), "schema error: x");
}

}  // namespace
}  // namespace borelith
