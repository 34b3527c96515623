/*
 * Checks EngineError's factory methods, each of which gives a kind string, a process exit code and
 * a message. It also checks engine_error_from_parse, which maps ParseError values onto those
 * errors. In these cases, file access errors exit with 3, unparseable input and unsupported
 * editions exit with 4, and custom dictionary and FILE/ check errors exit with 5.
 */
#include <borelith/validator/engine_error.h>
#include <gtest/gtest.h>

namespace borelith {
namespace {

TEST(EngineError, TextsKindsAndExitCodes) {
  struct Case {
    EngineError error;
    std::string kind;
    int exit_code;
    std::string text;
  };
  // The second unsupported_edition case shows that the edition text is escaped inside its quotes:
  // a tab becomes backslash-t and a quote becomes backslash-quote. The last case shows that a path
  // byte that is not valid UTF-8 is replaced in the message rather than copied as is.
  const Case cases[] = {
      {EngineError::not_found("a/b.ags"), "not_found", 3, "file not found: a/b.ags"},
      {EngineError::io("a/b.ags", "Permission denied"), "io", 3, "read error on a/b.ags: Permission denied"},
      {EngineError::not_ags4("no GROUP rows found"), "not_ags4", 4, "not a parseable AGS4 file: no GROUP rows found"},
      {EngineError::bad_dict("my.json", "bad"), "bad_dict", 5, "custom dictionary my.json: bad"},
      {EngineError::unsupported_edition("3.x (AGS3 format)"), "unsupported_edition", 4,
       "AGS edition \"3.x (AGS3 format)\" is not supported \u2014 only AGS4 editions 4.0.3/4.0.4/4.1/4.1.1/4.2 are "
       "bundled"},
      {EngineError::unsupported_edition("3\t\"x\""), "unsupported_edition", 4,
       "AGS edition \"3\\t\\\"x\\\"\" is not supported \u2014 only AGS4 editions 4.0.3/4.0.4/4.1/4.1.1/4.2 are "
       "bundled"},
      {EngineError::world_check_requires_source(), "world_check_requires_source", 5,
       "the on-disk FILE/ check (check_files) needs a source path to look beside \u2014 it cannot be run against "
       "bytes or text"},
      {EngineError::not_found(std::filesystem::path("bad\xFFname")), "not_found", 3,
       "file not found: bad\xEF\xBF\xBDname"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.error_kind(), c.kind);
    EXPECT_EQ(c.error.exit_code(), c.exit_code);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(EngineError, FromParseError) {
  EXPECT_EQ(engine_error_from_parse(ParseError::not_ags4("no GROUP rows found")),
            EngineError::not_ags4("no GROUP rows found"));
  // A structure error folds into not_ags4 and keeps its text, so the two errors compare equal.
  EXPECT_EQ(engine_error_from_parse(ParseError::structure("GROUP row missing group code")),
            EngineError::not_ags4("GROUP row missing group code"));
  EXPECT_EQ(engine_error_from_parse(ParseError::unsupported_edition("3.x (AGS3 format)")).message(),
            "AGS edition \"3.x (AGS3 format)\" is not supported \u2014 only AGS4 editions 4.0.3/4.0.4/4.1/4.1.1/4.2 "
            "are bundled");
  EXPECT_EQ(engine_error_from_parse(ParseError::not_utf8()).message(),
            "not a parseable AGS4 file: file is not valid UTF-8");
  EXPECT_EQ(engine_error_from_parse(ParseError::too_large()).message(),
            "not a parseable AGS4 file: file too large: decoded text exceeds the 4 GiB span space");
  // The option that reads it, as the module and the command line name it.
  const EngineError utf16 = engine_error_from_parse(ParseError::utf16("utf-16le"));
  // UTF-16 and UTF-32 input keep kind not_ags4; only the message differs. It names the byte order
  // mark found and writes the given encoding name in capitals.
  EXPECT_EQ(utf16.error_kind(), "not_ags4");
  EXPECT_EQ(utf16.message(),
            "not a parseable AGS4 file: it is UTF-16LE text (it begins with the byte-order mark FF FE); read it with "
            "encoding=\"utf-16le\" (bor: --encoding utf-16le)");
  // No encoding reads UTF-32: it is named, with what would make it read.
  const EngineError utf32 = engine_error_from_parse(ParseError::utf32("utf-32be"));
  EXPECT_EQ(utf32.error_kind(), "not_ags4");
  EXPECT_EQ(utf32.message(),
            "not a parseable AGS4 file: it is UTF-32BE text (it begins with the byte-order mark 00 00 FE FF); UTF-32 "
            "is not read: save it as UTF-8");
}

}  // namespace
}  // namespace borelith
