// The byte-span index of a document's group sections, and the digest text.
#include <borelith/core/group_span_index.h>
#include <borelith/parse/reader.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

// A failed parse records a test failure and yields an empty ParsedFile, so the caller goes on to
// its own assertions.
ParsedFile parse(const std::string& bytes, ParseOptions options = {}) {
  auto doc = parse_ags4(bytes, options);
  EXPECT_TRUE(doc.has_value());
  return doc.has_value() ? std::move(*doc) : ParsedFile{};
}

// Copies the range find_group returns so it can be compared whole.
std::vector<ByteSpan> spans_of(const GroupSpanIndex& index, std::string_view code) {
  auto s = find_group(index, code);
  return {s.begin(), s.end()};
}

const std::string kGroupA = "\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"A_ID\"\r\n\"DATA\",\"1\"\r\n";
const std::string kGroupB = "\r\n\"GROUP\",\"BBBB\"\r\n\"HEADING\",\"B_ID\"\r\n";

TEST(GroupSpans, ReopenedGroupHasOneSpanPerSectionAndTheSectionsTouch) {
  const std::string bytes = kGroupA + kGroupB + "\r\n" + kGroupA + "\r\n\r\n";
  // An outline-only parse that keeps row offsets must give the same spans as a full parse.
  for (bool outline : {false, true}) {
    ParseOptions options;
    options.outline_only = outline;
    options.keep_row_offsets = outline;
    auto index = group_spans(parse(bytes, options));
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->order, (std::vector<std::string>{"AAAA", "BBBB"}));
    // kGroupB starts with a blank line, which ends AAAA's first section, so BBBB begins two bytes
    // after kGroupA. Spans are half-open, so each section's end is the next one's start.
    const std::uint64_t b = kGroupA.size() + 2;  // after the blank line before BBBB
    const std::uint64_t a2 = kGroupA.size() + kGroupB.size() + 2;
    // The reopened AAAA section runs to the end of the input, taking the trailing blank lines with
    // it.
    EXPECT_EQ(spans_of(*index, "AAAA"), (std::vector<ByteSpan>{{0, b}, {a2, bytes.size()}}));
    EXPECT_EQ(spans_of(*index, "BBBB"), (std::vector<ByteSpan>{{b, a2}}));
  }
}

TEST(GroupSpans, BytesBeforeTheFirstGroupLieInNoSpan) {
  const std::string bytes = "\r\n\r\n" + kGroupA;
  auto index = group_spans(parse(bytes));
  ASSERT_TRUE(index.has_value());
  // The four bytes of the two leading CR LF pairs belong to no group.
  EXPECT_EQ(spans_of(*index, "AAAA"), (std::vector<ByteSpan>{{4, bytes.size()}}));
}

TEST(GroupSpans, LookupIsByExactCode) {
  auto index = group_spans(parse(kGroupA));
  ASSERT_TRUE(index.has_value());
  EXPECT_TRUE(find_group(*index, "aaaa").empty());
  EXPECT_TRUE(find_group(*index, "ZZZZ").empty());
}

TEST(GroupSpans, RefusesOffsetsThatAreNotTheInputs) {
  ParseOptions options;
  // Decoding the non-UTF-8 byte as Windows-1252 leaves offsets that no longer match the input, and
  // the index refuses them.
  options.encoding = &encoding_of(EncodingId::Windows1252);
  auto index = group_spans(parse(kGroupA + "\"DATA\",\"caf\xe9\"\r\n", options));
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().message(),
            "schema error: byte offsets are not source-true (encoding substitution shifted a record start)");

  ParsedFile built;  // a document assembled without the reader
  // A hand-built record with an empty code is refused just as the reader refuses a GROUP row
  // without one.
  built.group_records = {{"AAAA", 0, 1}, {"", 10, 2}};
  built.group_order = {"AAAA", ""};
  built.source_len = 20;
  index = group_spans(built);
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().message(), "schema error: GROUP row missing group code");
}

TEST(SpanBytes, SlicesOnlyWithinTheBytes) {
  const std::string bytes = "0123456789";
  EXPECT_EQ(span_bytes(bytes, {2, 5}), "234");
  // Spans are half-open: {10, 10} at the very end is a valid empty slice.
  EXPECT_EQ(span_bytes(bytes, {10, 10}), "");
  EXPECT_FALSE(span_bytes(bytes, {5, 2}).has_value());
  EXPECT_FALSE(span_bytes(bytes, {0, 11}).has_value());
  // Reversed, past-the-end or maximal offsets give no value instead of wrapping around.
  EXPECT_FALSE(span_bytes(bytes, {~0ull, ~0ull}).has_value());
}

TEST(Sha256Hex, LowerCaseDigitsOfTheDigest) {
  // The digest of "abc", in lower-case hex.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace borelith
