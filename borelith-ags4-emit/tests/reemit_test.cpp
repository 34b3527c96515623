/*
 * Checks that a parsed AGS4 document is written back in one canonical form and that writing that
 * output again changes nothing. In this form every field is quoted, every line ends in CRLF and
 * groups are separated by one empty line. UNIT and TYPE rows are padded or cut to the headings,
 * and a reopened group is merged into its first place. The helper reemit parses with default
 * ParseOptions and writes through a BufferSink into a string, returning either that text or the
 * writer's error.
 */
#include <borelith/emit/reemit.h>
#include <borelith/parse/reader.h>
#include <gtest/gtest.h>

#include <string>

namespace borelith {
namespace {

// A failed parse is only recorded as a test failure by the EXPECT; the result is the written text
// or the EmitError that write_parsed_document reports.
Expected<std::string, EmitError> reemit(const std::string& source) {
  auto doc = parse_ags4(source, ParseOptions{});
  EXPECT_TRUE(doc.has_value());
  std::string out;
  BufferSink sink(out);
  // The sink appends into `out`, so `out` holds the text only when the write returns success.
  if (auto ok = write_parsed_document(*doc, sink); !ok) return unexpected(ok.error());
  return out;
}

TEST(Reemit, WritesTheDocumentInTheOneOutputForm) {
  struct Case {
    const char* what;
    std::string source;
    std::string out;
  };
  // Each case gives the input, the exact expected bytes and a label printed on failure; the input
  // spellings vary in quoting, line ends, ragged rows and reopened groups.
  const Case cases[] = {
      {"groups in order, an empty line between them, nothing after the last",
       "\"GROUP\",\"PROJ\"\r\n\"HEADING\",\"PROJ_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n\"DATA\",\"P1\"\r\n\r\n"
       "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n\"DATA\",\"BH1\"\r\n\r\n",
       "\"GROUP\",\"PROJ\"\r\n\"HEADING\",\"PROJ_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n\"DATA\",\"P1\"\r\n\r\n"
       "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n\"DATA\",\"BH1\"\r\n"},
      {"line ends, unquoted fields and doubled quotes come out in the one form; cells are not trimmed",
       "GROUP,LOCA\nHEADING,LOCA_ID,LOCA_REM\n\"UNIT\",\"\",\"\"\n\"TYPE\",\"ID\",\"X\"\n"
       "\"DATA\",\" BH1 \",\"say \"\"hi\"\"\"\n",
       "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\",\"LOCA_REM\"\r\n\"UNIT\",\"\",\"\"\r\n\"TYPE\",\"ID\",\"X\"\r\n"
       "\"DATA\",\" BH1 \",\"say \"\"hi\"\"\"\r\n"},
      {"a reopened group is written once, at its first place, with every DATA row and its last HEADING",
       "\"GROUP\",\"A\"\r\n\"HEADING\",\"A_X\"\r\n\"DATA\",\"1\"\r\n\"GROUP\",\"B\"\r\n\"HEADING\",\"B_X\"\r\n"
       "\"GROUP\",\"A\"\r\n\"HEADING\",\"A_Y\"\r\n\"DATA\",\"2\"\r\n",
       "\"GROUP\",\"A\"\r\n\"HEADING\",\"A_Y\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"\"\r\n\"DATA\",\"1\"\r\n\"DATA\",\"2\"\r\n"
       "\r\n\"GROUP\",\"B\"\r\n\"HEADING\",\"B_X\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"\"\r\n"},
      {"UNIT and TYPE padded or cut to the headings; DATA rows padded, and long ones keep every cell",
       "\"GROUP\",\"T\"\r\n\"HEADING\",\"T_A\",\"T_B\"\r\n\"UNIT\",\"m\"\r\n\"TYPE\",\"X\",\"X\",\"X\"\r\n"
       "\"DATA\",\"1\"\r\n\"DATA\",\"1\",\"2\",\"3\"\r\n",
       "\"GROUP\",\"T\"\r\n\"HEADING\",\"T_A\",\"T_B\"\r\n\"UNIT\",\"m\",\"\"\r\n\"TYPE\",\"X\",\"X\"\r\n"
       "\"DATA\",\"1\",\"\"\r\n\"DATA\",\"1\",\"2\",\"3\"\r\n"},
      {"a group without a HEADING row",
       "\"GROUP\",\"T\"\r\n\"DATA\",\"1\",\"2\"\r\n\"DATA\"\r\n",
       "\"GROUP\",\"T\"\r\n\"HEADING\"\r\n\"UNIT\"\r\n\"TYPE\"\r\n\"DATA\",\"1\",\"2\"\r\n\"DATA\"\r\n"},
  };
  for (const Case& c : cases) {
    auto out = reemit(c.source);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(*out, c.out) << c.what;
    // Idempotence: the canonical text parsed and written a second time must come back byte for
    // byte.
    EXPECT_EQ(*reemit(*out), *out) << c.what << ": written again, nothing changes";
  }
}

TEST(Reemit, RefusesACellHoldingALineBreak) {
  // The third field of the DATA row holds "a\r\nb" inside its quotes, which the parser accepts but
  // the writer must refuse.
  auto out = reemit("\"GROUP\",\"T\"\r\n\"HEADING\",\"T_A\",\"T_B\"\r\n\"DATA\",\"1\",\"a\r\nb\"\r\n");
  ASSERT_FALSE(out);
  // The expected error is built from the row kind "DATA" and 2.
  EXPECT_EQ(out.error(), EmitError::embedded_newline("DATA", 2));
}

}  // namespace
}  // namespace borelith
