/*
 * Tests the quoted-record writer: each field is quoted with inner quotes doubled and CRLF ends the
 * record, a field holding CR or LF is refused, groups after the first get a blank line, writing
 * stops at a sink's first failure, per-heading fields are padded or cut, and EmitError texts read
 * as shown. The helper written runs one record into a BufferSink already holding "kept", so it can
 * check that a refusal leaves the sink untouched and see exactly the bytes a record adds.
 */
#include <borelith/emit/record_writer.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace borelith {
namespace {

using Fields = std::vector<std::string_view>;

// The bytes written for one record, or the refusal.
Expected<std::string, EmitError> written(const Fields& fields) {
  std::string out = "kept";  // what the sink held before
  BufferSink sink(out);
  if (auto ok = write_quoted_record(sink, fields); !ok) {
    EXPECT_EQ(out, "kept") << "a refused record leaves the sink untouched";
    return unexpected(ok.error());
  }
  // Drops the four bytes of "kept", leaving only what this record added.
  return out.substr(4);
}

TEST(RecordWriter, WritesEveryFieldQuoted) {
  struct Case {
    Fields fields;
    std::string_view bytes;
  };
  const Case cases[] = {
      {{"DATA", "1.5", "x\"y", ""}, "\"DATA\",\"1.5\",\"x\"\"y\",\"\"\r\n"},
      {{"GROUP", "LOCA"}, "\"GROUP\",\"LOCA\"\r\n"},
      {{"DATA", "\""}, "\"DATA\",\"\"\"\"\r\n"},
      {{"DATA", "\"\""}, "\"DATA\",\"\"\"\"\"\"\r\n"},
      {{"DATA", "\"a\"\"b\""}, "\"DATA\",\"\"\"a\"\"\"\"b\"\"\"\r\n"},
      {{}, "\r\n"},
      {{""}, "\"\"\r\n"},
      // Nothing but quotes is escaped: separators, tabs, NUL, white space
      // and non-ASCII text stand as they are.
      {{"DATA", "a,b\tc", std::string_view("\0", 1), " x ", "\xE2\x80\xA8\xC2\x85\xC3\xA9"},
       std::string_view("\"DATA\",\"a,b\tc\",\"\0\",\" x \",\"\xE2\x80\xA8\xC2\x85\xC3\xA9\"\r\n", 36)},
  };
  for (const Case& c : cases) {
    auto out = written(c.fields);
    ASSERT_TRUE(out) << c.bytes;
    EXPECT_EQ(*out, c.bytes);
  }
  // Worked size: "DATA", is 7 bytes, "1.5", 6, "x""y", 7, "" 2 and CRLF 2, making 24.
  EXPECT_EQ(written({"DATA", "1.5", "x\"y", ""})->size(), 24u);
}

TEST(RecordWriter, RefusesTheFirstFieldHoldingALineBreak) {
  struct Case {
    Fields fields;
    std::string tag;
    std::size_t field;
  };
  // Field indices count the tag as field 0, so "a\r\nb" after DATA and 1 is field 2.
  const Case cases[] = {
      {{"DATA", "1", "a\r\nb"}, "DATA", 2},
      {{"DATA", "1", "x", "a\r\nb"}, "DATA", 3},
      {{"DATA", "a\rb", "c\nd"}, "DATA", 1},  // two refused cells: the first is reported
      {{"DATA", "lone\r"}, "DATA", 1},
      {{"DATA", "\nlone"}, "DATA", 1},
      {{"DA\nTA", "x"}, "DA\nTA", 0},  // the tag itself, reported whole
      {{"UNIT", "m", "\r"}, "UNIT", 2},
  };
  for (const Case& c : cases) {
    auto out = written(c.fields);
    ASSERT_FALSE(out) << c.tag << " " << c.field;
    EXPECT_EQ(out.error(), EmitError::embedded_newline(c.tag, c.field));
  }
  // With no fields there is nothing to report; find_crlf_field also takes a span of owned strings,
  // not only views.
  EXPECT_FALSE(find_crlf_field(Fields{}));
  const std::vector<std::string> owned = {"TYPE", "X", "2D\nP"};
  const auto found = find_crlf_field(std::span<const std::string>(owned));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->tag, "TYPE");
  EXPECT_EQ(found->field, 2u);
}

TEST(RecordWriter, GroupStartWritesAnEmptyLineBeforeAllButTheFirstGroup) {
  std::string out;
  BufferSink sink(out);
  ASSERT_TRUE(write_group_start(sink, "PROJ", true));
  const std::string_view row[] = {"HEADING", "PROJ_ID"};
  ASSERT_TRUE(write_quoted_record(sink, row));
  // false marks a group that is not the first, so a lone CRLF comes before its GROUP line.
  ASSERT_TRUE(write_group_start(sink, "LOCA", false));
  EXPECT_EQ(out, "\"GROUP\",\"PROJ\"\r\n\"HEADING\",\"PROJ_ID\"\r\n\r\n\"GROUP\",\"LOCA\"\r\n");
}

// A sink that fails on its k-th append, as a full disk would.
class FailingSink final : public RecordSink {
 public:
  explicit FailingSink(int fail_at) : fail_at_(fail_at) {}
  Expected<void, EmitError> append(std::string_view bytes) override {
    // Fails on exactly the fail_at_-th call with errno 28 and keeps nothing of that append.
    if (++appends_ == fail_at_) return unexpected(emit_write_error(IoError::from_errno(28)));
    written += bytes;
    return Ok{};
  }
  std::string written;

 private:
  int fail_at_;
  int appends_ = 0;
};

TEST(RecordWriter, StopsAtTheSinksFirstFailure) {
  // k picks which append fails; each record reaches the sink as one append, so k-1 whole records
  // get through before the failure.
  for (int k = 1; k <= 3; ++k) {
    FailingSink sink(k);
    const std::string_view record[] = {"DATA", "a\"b", "c"};
    Expected<void, EmitError> ok = Ok{};
    int written = 0;
    // The cap of 10 ends the loop even if the sink never failed, which the ASSERT_FALSE below
    // would then catch.
    while (ok && written < 10) {
      ok = write_quoted_record(sink, record);
      written += ok.has_value();
    }
    ASSERT_FALSE(ok) << k;
    EXPECT_EQ(ok.error().kind, EmitError::Kind::WriteFailed);
    EXPECT_EQ(ok.error().message(), "ags4 emit: write failed: " + IoError::from_errno(28).message());
    // Only what came before the failure is in the sink: whole records here,
    // each record reaching the sink in one piece.
    std::string whole;
    for (int i = 0; i < written; ++i) whole += "\"DATA\",\"a\"\"b\",\"c\"\r\n";
    EXPECT_EQ(sink.written, whole);
  }
}

TEST(RecordWriter, BuildRecordFieldsHasExactlyOneFieldPerHeading) {
  const std::vector<std::string> cells = {"X", ""};
  // Each result is the tag plus exactly count fields: extra cells are dropped, missing ones take
  // the default, and the empty second cell here also comes out as the default "X".
  EXPECT_EQ(build_record_fields("TYPE", cells, 3, "X"), (Fields{"TYPE", "X", "X", "X"}));
  EXPECT_EQ(build_record_fields("TYPE", cells, 1, "X"), (Fields{"TYPE", "X"}));
  EXPECT_EQ(build_record_fields("UNIT", std::vector<std::string>{"m", "", "kPa"}, 4, ""),
            (Fields{"UNIT", "m", "", "kPa", ""}));
  // With no cells and a count of 0 only the tag is left.
  EXPECT_EQ(build_record_fields("UNIT", {}, 0, ""), (Fields{"UNIT"}));
}

TEST(EmitError, DisplayTexts) {
  EXPECT_EQ(EmitError::write_failed("No space left on device (os error 28)").message(),
            "ags4 emit: write failed: No space left on device (os error 28)");
  EXPECT_EQ(EmitError::embedded_newline("DATA", 3).message(),
            "ags4 emit: cell contains an embedded CR/LF (field 3 of a \"DATA\" row); AGS4 Rule 6 forbids newlines "
            "within a field and there is no in-field escape \xE2\x80\x94 fix the value (fold CR/LF to a space) "
            "before emitting");
  EXPECT_EQ(EmitError::value_without_text("LOCA", "LOCA_TIME", "time64[ns]", 5, "time 86400000000000 ns lies outside a day")
                .message(),
            "ags4 emit: group \"LOCA\", column \"LOCA_TIME\" (time64[ns]), row 5: time 86400000000000 ns lies "
            "outside a day; no text can stand for it");
}

}  // namespace
}  // namespace borelith
