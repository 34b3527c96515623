/*
 * Tests DocumentBuilder by writing quoted records straight into its text and pushing each one with
 * its byte range and field spans, then checking what finish returns. A random document must parse
 * back through parse_ags4 into the same document. Misplaced rows are dropped quietly, while bad
 * UTF-8 or a missing GROUP fails. Tiny size ceilings must fail with TooLarge.
 */
#include <borelith/parse/builder.h>
#include <borelith/parse/reader.h>
#include <gtest/gtest.h>

#include "same_document.h"

#include <random>

namespace borelith {

// Sets the builder's ceiling directly, so a test can reach it with a few bytes.
struct BuilderLimitForTests {
  static void set(DocumentBuilder& b, std::uint64_t limit) { b.limit_ = limit; }
};

namespace {

// Writes one quoted record the way the emitter does and pushes it.
void write(DocumentBuilder& b, RecordKind kind, const std::vector<std::string>& fields) {
  // A blank record is an empty range at the current end, pushed with no fields; its CRLF follows
  // it.
  if (kind == RecordKind::Blank) {
    const std::size_t at = b.text.size();
    b.text += "\r\n";
    ASSERT_TRUE(b.push_record(kind, at, at, {}).has_value());
    return;
  }
  static const char* tags[] = {"GROUP", "HEADING", "UNIT", "TYPE", "DATA"};
  const std::size_t start = b.text.size();
  b.text += '"';
  b.text += tags[static_cast<int>(kind)];
  b.text += '"';
  std::vector<FieldSpan> spans;
  for (const auto& f : fields) {
    // Each field goes in quotes after a comma, with every quote doubled. The span covers the bytes
    // inside the quotes and marks doubled, so a"b is written as "a""b" with its span over a""b.
    b.text += ",\"";
    FieldSpan s;
    s.start = static_cast<std::uint32_t>(b.text.size());
    for (char c : f) {
      b.text += c;
      if (c == '"') {
        b.text += '"';
        s.doubled = true;
      }
    }
    s.end = static_cast<std::uint32_t>(b.text.size());
    b.text += '"';
    spans.push_back(s);
  }
  // The record ends before its CRLF, so the break is not part of its content.
  const std::size_t end = b.text.size();
  b.text += "\r\n";
  ASSERT_TRUE(b.push_record(kind, start, end, spans).has_value());
}

TEST(DocumentBuilder, AgreesWithTheReaderOnWhatItWrote) {
  // A fixed seed makes every trial repeat exactly.
  std::mt19937 rng(42);
  // The pieces include a quote, a comma, a CRLF, a two-byte character and an empty piece, so cells
  // need doubling and can hold line breaks.
  const std::vector<std::string> alphabet = {"a", "B", "1", ".", " ", "\"", "\xC3\xA9", ",", "\r\n", ""};
  auto cell = [&] {
    std::string s;
    for (int n = rng() % 5; n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int trial = 0; trial < 50; ++trial) {
    DocumentBuilder b;
    const int groups = 1 + rng() % 4;
    for (int g = 0; g < groups; ++g) {
      if (g > 0) write(b, RecordKind::Blank, {});
      write(b, RecordKind::Group, {std::string("G") + char('A' + rng() % 3)});
      const int cols = 1 + rng() % 4;
      std::vector<std::string> heads;
      for (int c = 0; c < cols; ++c) heads.push_back("H" + std::to_string(c));
      write(b, RecordKind::Heading, heads);
      write(b, RecordKind::Unit, std::vector<std::string>(cols, ""));
      write(b, RecordKind::Type, std::vector<std::string>(cols, "X"));
      for (int r = rng() % 5; r > 0; --r) {
        std::vector<std::string> row;
        for (int c = 0; c < cols; ++c) row.push_back(cell());
        write(b, RecordKind::Data, row);
      }
    }
    auto built = std::move(b).finish();
    ASSERT_TRUE(built.has_value());
    // The builder's text can run on past written_len, so only the bytes written as records are
    // handed to the reader.
    const std::string written = built->doc.text->substr(0, built->written_len);
    EXPECT_EQ(built->doc.source_len, written.size());
    auto parsed = parse_ags4(written, ParseOptions{});
    ASSERT_TRUE(parsed.has_value());
    testing::expect_same_document(built->doc, *parsed);
  }
}

TEST(DocumentBuilder, FailuresAndQuietDrops) {
  {
    DocumentBuilder b;
    write(b, RecordKind::Blank, {});
    write(b, RecordKind::Data, {"x"});
    auto r = std::move(b).finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "no GROUP rows found");
  }
  {
    DocumentBuilder b;
    // A HEADING before any GROUP is dropped, and a repeated GROUP reopens the same group. The
    // result is two group records, three lines and no headings.
    write(b, RecordKind::Heading, {"A"});
    write(b, RecordKind::Group, {"G"});
    write(b, RecordKind::Group, {"G"});
    auto r = std::move(b).finish();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->doc.group("G")->headings.empty());
    EXPECT_EQ(r->doc.group_records.size(), 2u);
    EXPECT_EQ(r->doc.lines.size(), 3u);
  }
  {
    DocumentBuilder b;
    write(b, RecordKind::Group, {"G"});
    b.text += "\"HEADING\",\"\xFF\"";
    // The field covers only the lone 0xFF byte, which is not UTF-8, so the push fails with
    // NotUtf8.
    auto r = b.push_record(RecordKind::Heading, b.text.size() - 14, b.text.size(), {FieldSpan{
                                                                                      static_cast<std::uint32_t>(b.text.size() - 2),
                                                                                      static_cast<std::uint32_t>(b.text.size() - 1), false}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ParseError::Kind::NotUtf8);
  }
}

TEST(DocumentBuilder, SizeCeilingsFailWithTooLarge) {
  {
    DocumentBuilder b;
    BuilderLimitForTests::set(b, 12);
    write(b, RecordKind::Group, {"G"});  // ends at 11
    b.text += "\"DATA\",\"x\"";
    // The GROUP record ends at 11 and its CRLF brings the text to 13. A DATA record starting at 13
    // therefore lies beyond the ceiling of 12.
    auto r = b.push_record(RecordKind::Data, 13, b.text.size(), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ParseError::Kind::TooLarge);
  }
  {
    // The written text fits; its unescaped copy does not.
    DocumentBuilder b;
    write(b, RecordKind::Group, {"G"});
    write(b, RecordKind::Data, {"a\"b"});
    // The text is 28 bytes: the GROUP record and its break are 13, and the DATA record
    // "DATA","a""b" with its break is 15. The ceiling of 30 leaves 2 spare bytes, too few for the
    // 3-byte copy a"b.
    BuilderLimitForTests::set(b, b.text.size() + 2);
    auto r = std::move(b).finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ParseError::Kind::TooLarge);
  }
}

}  // namespace
}  // namespace borelith
