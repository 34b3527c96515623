#include <borelith/parse/reader.h>
#include <gtest/gtest.h>

#include "reader_internal.h"

#include <algorithm>
#include <random>
#include <string>

namespace borelith {
namespace {

ParseOptions opts(bool strict = false) {
  ParseOptions o;
  o.strict_preamble = strict;
  return o;
}

std::string doc_of(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

std::vector<std::string> cells(const ParsedGroup& g, std::size_t row) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < g.rows[row].count; ++i) out.emplace_back(*cell_text(g, g.rows[row], i));
  return out;
}

TEST(ParseAgs4, RefusalsAndStructureErrors) {
  struct Case {
    std::string input;
    bool strict;
    std::string message;
  };
  const Case cases[] = {
      {"", false, "no GROUP rows found"},
      {"\"HEADING\",\"A\"\r\n", false, "no GROUP rows found"},
      {"\"**PROJ\"\r\n\"*PROJ_ID\"\r\n\"121415\"\r\n", false, "unsupported AGS edition 3.x (AGS3 format)"},
      {"\"<UNITS>\",\"m\"\r\n", false, "unsupported AGS edition 3.x (AGS3 format)"},
      // Not GROUP rows, and not AGS3 markers either.
      {"\"group\",\"LOCA\"\r\n\"Group\",\"LOCA\"\r\n GROUP,LOCA\r\n", false, "no GROUP rows found"},
      {"\"GROUP\"\r\n", true, "GROUP row missing group code"},
      {"\"HEADING\",\"A\"\r\n\"GROUP\",\"X\"\r\n", true, "HEADING row before any GROUP"},
      {"\"DATA\",\"A\"\r\n\"GROUP\",\"X\"\r\n", true, "DATA row before any GROUP"},
      {"\"GROUP\",\"X\"\r\n\"DATA\",\"\xE9\"\r\n", false, "input is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = parse_ags4(c.input, opts(c.strict));
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
  }
}

TEST(ParseAgs4, TolerantPreambleAndAgs3MarkersInsideAgs4) {
  auto r = parse_ags4(doc_of({"\"HEADING\",\"A\"", "GROUP,LOCA", "\"<CONT>\",\"x\"", "\"GROUP\""}), opts());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->group_order, (std::vector<std::string>{"LOCA", ""}));
  EXPECT_TRUE(r->group("LOCA")->headings.empty());
}

TEST(ParseAgs4, ReopenedGroupsAppendRowsAndReplaceHeadings) {
  const std::string in = doc_of({
      "\"GROUP\",\"LOCA\"",            // 1
      "\"HEADING\",\"LOCA_ID\"",       // 2
      "\"DATA\",\"BH1\"",              // 3
      "\"GROUP\",\"SAMP\"",            // 4
      "\"GROUP\",\"LOCA\"",            // 5
      "\"HEADING\",\"LOCA_ID\",\"X\"",  // 6
      "\"DATA\",\"BH2\",\"1\"",        // 7
  });
  ParseOptions o;
  o.keep_row_offsets = true;
  auto r = parse_ags4(in, o);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->group_order, (std::vector<std::string>{"LOCA", "SAMP"}));
  ASSERT_EQ(r->group_records.size(), 3u);
  const ParsedGroup& loca = *r->group("LOCA");
  EXPECT_EQ(loca.rows.size(), 2u);
  EXPECT_EQ(loca.headings, (std::vector<std::string>{"LOCA_ID", "X"}));
  EXPECT_EQ(loca.heading_line, 6u);
  EXPECT_EQ(loca.group_line, 1u);
  EXPECT_EQ(loca.group_offset, 0u);
  EXPECT_EQ(cells(loca, 1), (std::vector<std::string>{"BH2", "1"}));
  EXPECT_EQ(r->record_count, 7u);
  ASSERT_EQ(r->record_offsets.size(), 7u);
  EXPECT_EQ(loca.row_offsets, (std::vector<std::uint64_t>{r->record_offsets[2], r->record_offsets[6]}));
  EXPECT_EQ(in.substr(loca.row_offsets[1], 6), "\"DATA\"");
  EXPECT_TRUE(r->source_true);
}

TEST(ParseAgs4, CellsSpansAndLines) {
  const std::string in =
      "\xEF\xBB\xBF\"GROUP\",\"G\"\r\n"
      "\r\n"
      "   \r\n"
      "\"HEADING\",\"A\",\"B\",\"C\"\r\n"
      "\"DATA\"\r\n"
      "\"DATA\",\"a\"\"b\",\"x\r\ny\",  plain ,\"e\",\"f\"\n"
      "\"DATA\",\"\xEF\xBB\xBF\"\r\n";
  auto r = parse_ags4(in, opts());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->had_bom);
  EXPECT_EQ(r->source_len, in.size());
  ASSERT_EQ(r->lines.size(), 7u);
  EXPECT_EQ(record_text(*r, r->lines[0]), "\"GROUP\",\"G\"");
  EXPECT_EQ(r->lines[1].end - r->lines[1].start, 0u);
  EXPECT_FALSE(r->lines[5].crlf);
  const ParsedGroup& g = *r->group("G");
  ASSERT_EQ(g.rows.size(), 3u);
  EXPECT_EQ(g.rows[0].count, 0u);
  EXPECT_EQ(cell_text(g, g.rows[0], 0), std::nullopt);
  EXPECT_EQ(row_texts(g, g.rows[0], 3), (std::vector<std::string>{"", "", ""}));
  // Five fields under three headings are all kept; a doubled-quote cell is
  // an unescaped copy outside its record; the quoted break stays in the cell.
  EXPECT_EQ(cells(g, 1), (std::vector<std::string>{"a\"b", "x\r\ny", "  plain ", "e", "f"}));
  const Span copied = g.spans[g.rows[1].first];
  EXPECT_GE(copied.start, r->lines[5].end);
  EXPECT_EQ(g.rows[2].line, 8u);  // the quoted break moved it down a line
  // A byte-order mark is only removed from the first record.
  EXPECT_EQ(cells(g, 2), (std::vector<std::string>{"\xEF\xBB\xBF"}));
}

TEST(ParseAgs4, OutlineOnlyKeepsGroupRowsAlone) {
  ParseOptions o;
  o.outline_only = true;
  o.keep_row_offsets = true;
  auto r = parse_ags4(doc_of({"\"GROUP\",\"A\"", "\"HEADING\",\"X\"", "\"DATA\",\"1\"", "", "\"GROUP\",\"B\""}), o);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->lines.empty());
  EXPECT_TRUE(r->text->empty());
  EXPECT_TRUE(r->record_offsets.empty());
  EXPECT_EQ(r->record_count, 5u);
  EXPECT_TRUE(r->group("A")->headings.empty());
  EXPECT_TRUE(r->group("A")->rows.empty());
  EXPECT_EQ(r->group("B")->group_line, 5u);
}

TEST(ParseAgs4, EncodingsAndReplacement) {
  const std::string latin = "\"GROUP\",\"G\"\r\n\"DATA\",\"caf\xE9\"\r\n";
  ParseOptions o;
  o.allow_replacement = true;
  auto replaced = parse_ags4(latin, o);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(cells(*replaced->group("G"), 0), (std::vector<std::string>{"caf\xEF\xBF\xBD"}));
  EXPECT_FALSE(replaced->source_true);

  ParseOptions l1;
  l1.encoding = resolve_encoding(std::string_view(" Latin-1 "));
  ASSERT_NE(l1.encoding, nullptr);
  auto decoded = parse_ags4(latin, l1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(cells(*decoded->group("G"), 0), (std::vector<std::string>{"caf\xC3\xA9"}));
  EXPECT_FALSE(decoded->source_true);

  // ASCII-only input read as windows-1252 is unchanged.
  auto ascii = parse_ags4("\"GROUP\",\"G\"\r\n", l1);
  ASSERT_TRUE(ascii.has_value());
  EXPECT_TRUE(ascii->source_true);
}

TEST(ParseAgs4, Utf16IsDecodedBeforeItIsCutIntoRecords) {
  const std::u16string text = u"\uFEFF\"GROUP\",\"G\"\r\n\"HEADING\",\"A\"\r\n\"DATA\",\"\u00E9\U0001F600\"\r\n\"DATA\",\"z\"\r\n";
  std::string le;
  for (char16_t u : text) {
    le.push_back(static_cast<char>(u & 0xFF));
    le.push_back(static_cast<char>(u >> 8));
  }
  ParseOptions o;
  o.encoding = resolve_encoding(std::string_view("utf-16le"));
  o.keep_row_offsets = true;
  ASSERT_NE(o.encoding, nullptr);
  auto r = parse_ags4(le, o);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_FALSE(r->source_true);
  EXPECT_TRUE(r->had_bom);
  EXPECT_EQ(r->source_len, le.size());
  const ParsedGroup& g = *r->group("G");
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(cells(g, 0), (std::vector<std::string>{"\xC3\xA9\xF0\x9F\x98\x80"}));
  EXPECT_EQ(g.rows[1].line, 4u);
  // Offsets are input offsets: the last row starts after 1 + 11 + 2 + 13 + 2 + 12 + 2 code units.
  EXPECT_EQ(g.row_offsets[1], 2u * (1 + 11 + 2 + 13 + 2 + 12 + 2));
}

// A text of ASCII characters in UTF-16, little- or big-endian, behind its
// byte-order mark.
std::string utf16_with_mark(std::string_view ascii, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    out.push_back(little_endian ? c : '\0');
    out.push_back(little_endian ? '\0' : c);
  }
  return out;
}

// A UTF-16 file read in another encoding holds no GROUP row there (or no
// valid UTF-8): the refusal says what it is and what reads it.
TEST(ParseAgs4, Utf16ReadInAnotherEncodingSaysWhatItIs) {
  const std::string doc = doc_of({"\"GROUP\",\"G\"", "\"HEADING\",\"A\"", "\"DATA\",\"z\""});
  const std::string le = utf16_with_mark(doc, true), be = utf16_with_mark(doc, false);
  struct Case {
    std::string_view input;
    std::string_view encoding;
    bool allow_replacement;
    std::string_view label;  // of the refusal; empty: the document is read
  };
  const Case cases[] = {
      {le, "utf-8", true, "utf-16le"},   {le, "utf-8", false, "utf-16le"}, {be, "utf-8", true, "utf-16be"},
      {be, "utf-8", false, "utf-16be"},  {le, "windows-1252", true, "utf-16le"},
      {be, "utf-16le", true, "utf-16be"}, {le, "utf-16be", false, "utf-16le"},
      {le, "utf-16le", false, ""},       {be, "utf-16be", true, ""},
  };
  for (const Case& c : cases) {
    ParseOptions o;
    o.encoding = resolve_encoding(c.encoding);
    o.allow_replacement = c.allow_replacement;
    const auto r = parse_ags4(c.input, o);
    const std::string what = std::string(c.input.substr(0, 2)) + " as " + std::string(c.encoding);
    if (c.label.empty()) {
      ASSERT_TRUE(r.has_value()) << what;
      EXPECT_EQ(r->group("G")->rows.size(), 1u) << what;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error(), ParseError::utf16(std::string(c.label))) << what;
  }
  EXPECT_EQ(ParseError::utf16("utf-16le").message(), "it is UTF-16LE text (it begins with the byte-order mark FF FE)");
  EXPECT_EQ(ParseError::utf16("utf-16be").message(), "it is UTF-16BE text (it begins with the byte-order mark FE FF)");
  EXPECT_EQ(ParseError::utf16("utf-16be").debug_text(), "Utf16(\"utf-16be\")");
  // Only a refusal is reworded: a UTF-8 document behind the two bytes is
  // read (they are replaced), and UTF-16 without a mark is not guessed at.
  ParseOptions replacing;
  replacing.allow_replacement = true;
  EXPECT_TRUE(parse_ags4("\xFF\xFE" + doc, replacing).has_value());
  const auto bare = parse_ags4(le.substr(2), replacing);
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error(), ParseError::not_ags4("no GROUP rows found"));
}

// UTF-32 behind its byte-order mark reads in no encoding: whatever it is
// read with, the refusal names it (FF FE 00 00 is not taken for UTF-16LE's
// mark), and an encoding label for it is unknown.
TEST(ParseAgs4, Utf32IsNamedWhateverItIsReadWith) {
  const std::string doc = doc_of({"\"GROUP\",\"G\"", "\"HEADING\",\"A\"", "\"DATA\",\"z\""});
  std::string le = std::string("\xFF\xFE\0\0", 4), be = std::string("\0\0\xFE\xFF", 4);
  for (char c : doc) {
    le += std::string{c, '\0', '\0', '\0'};
    be += std::string{'\0', '\0', '\0', c};
  }
  for (const bool replacing : {false, true}) {
    for (const std::string_view encoding : {"utf-8", "windows-1252", "utf-16le", "utf-16be"}) {
      ParseOptions o;
      o.encoding = resolve_encoding(encoding);
      o.allow_replacement = replacing;
      const std::string what = std::string(encoding) + (replacing ? " replacing" : "");
      const auto l = parse_ags4(le, o), b = parse_ags4(be, o);
      ASSERT_FALSE(l.has_value() || b.has_value()) << what;
      EXPECT_EQ(l.error(), ParseError::utf32("utf-32le")) << what;
      EXPECT_EQ(b.error(), ParseError::utf32("utf-32be")) << what;
    }
  }
  EXPECT_EQ(ParseError::utf32("utf-32le").message(),
            "it is UTF-32LE text (it begins with the byte-order mark FF FE 00 00)");
  EXPECT_EQ(ParseError::utf32("utf-32be").message(),
            "it is UTF-32BE text (it begins with the byte-order mark 00 00 FE FF)");
  EXPECT_EQ(ParseError::utf32("utf-32be").debug_text(), "Utf32(\"utf-32be\")");
  EXPECT_EQ(resolve_encoding(std::string_view("utf-32")), nullptr);
}

TEST(ResolveEncoding, Labels) {
  struct Case {
    std::optional<std::string_view> label;
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {std::nullopt, "UTF-8"},       {"", "UTF-8"},           {"  ", "UTF-8"},
      {" Latin-1 ", "windows-1252"}, {"LATIN9", "ISO-8859-15"}, {"utf-16le", "UTF-16LE"},
      {"cp1252x", nullptr},          {"UTF8", "UTF-8"},       {"iso-8859-2", "ISO-8859-2"},
  };
  for (const auto& c : cases) {
    const Encoding* e = resolve_encoding(c.label);
    if (c.name == nullptr) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_EQ(e->name, c.name);
    }
  }
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

TEST(ParseAgs4, SizeCeilingsFailWithTooLarge) {
  const std::string doc = "\"GROUP\",\"G\"\r\n\"DATA\",\"a\",\"b\"\r\n\"DATA\",\"x\"\"y\"\r\n";
  // The text holds 11 bytes after the first record, 25 after the second and
  // 38 after the third, whose unescaped copy then brings it to 41.
  struct Case {
    std::uint64_t limit;
    bool ok;
  };
  for (const Case c : {Case{10, false}, Case{24, false}, Case{38, false}, Case{41, true}}) {
    auto r = detail::parse_ags4_limited(doc, ParseOptions{}, c.limit);
    EXPECT_EQ(r.has_value(), c.ok) << c.limit;
    if (!r) EXPECT_EQ(r.error().message(), "file too large: decoded text exceeds the 4 GiB span space");
  }
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

// Everything a reader of the document can see, as text.
std::vector<std::string> visible(const ParsedFile& doc) {
  std::vector<std::string> out;
  out.push_back(std::to_string(doc.record_count) + " " + std::to_string(doc.had_bom) +
                std::to_string(doc.source_true) + " " + std::to_string(doc.source_len));
  for (const GroupRecord& g : doc.group_records) out.push_back("G " + g.code + " " + std::to_string(g.line));
  for (const LineRecord& rec : doc.lines) {
    out.push_back("L " + std::to_string(rec.line) + std::to_string(rec.crlf) + std::to_string(rec.plain) + " " +
                  std::string(record_text(doc, rec)));
  }
  for (const auto& [code, g] : doc.groups) {
    std::string h = "H " + code;
    for (const auto* list : {&g.headings, &g.units, &g.types}) {
      for (const std::string& s : *list) h += "|" + s;
      h += "/";
    }
    out.push_back(h);
    for (const ParsedRow& row : g.rows) {
      std::string r = "R " + std::to_string(row.line);
      for (std::uint32_t c = 0; c < row.count; ++c) r += "|" + std::string(*cell_text(g, row, c));
      out.push_back(r);
    }
  }
  return out;
}

// The reader keeps valid UTF-8 input as its text; input too large for that
// (here: a ceiling below twice its size) is packed record by record. Both
// layouts, and the input handed over (whatever room it leaves for unescaped
// cells), must read alike; so must a document read without its table of
// records, but for that table.
TEST(ParseAgs4, TextInPlaceReadsAsTextPackedRecordByRecord) {
  std::mt19937 rng(5);
  const std::string_view pieces[] = {"\"GROUP\",\"A\"", "\"GROUP\",\"B\"", "\"HEADING\",\"X\",\"Y\"",
                                     "\"DATA\",\"1\",\"2\"", "\"DATA\",\"a\"\"b\",\"\"\"\"\"",
                                     "\"DATA\",\"x\r\ny\",z", "\"DATA\",\"caf\xC3\xA9\"", "  ", "\"UNIT\",\"m\"",
                                     "\"DATA\",\"open", "DATA,1,2", "\"TYPE\",\"X\",\"2DP\""};
  const std::string_view breaks[] = {"\r\n", "\n", "\r", ""};
  int compared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string in = rng() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    for (int n = 1 + rng() % 12; n > 0; --n) {
      in += pieces[rng() % std::size(pieces)];
      in += breaks[rng() % std::size(breaks)];
    }
    ParseOptions o;
    o.keep_row_offsets = rng() % 2 == 0;
    auto in_place = parse_ags4(in, o);
    auto packed = detail::parse_ags4_limited(in, o, 2 * in.size() - 1);
    // Handed over with a little spare room: unescaped cells go into it as
    // long as they fit, the rest aside.
    std::string spare_room;
    spare_room.reserve(in.size() + rng() % 8);
    spare_room.assign(in);
    auto handed_over = parse_ags4_owned(std::move(spare_room), o);
    ParseOptions without_lines = o;
    without_lines.keep_lines = false;
    auto groups_only = parse_ags4_owned(std::string(in), without_lines);
    ASSERT_EQ(in_place.has_value(), packed.has_value()) << in;
    ASSERT_EQ(in_place.has_value(), handed_over.has_value()) << in;
    ASSERT_EQ(in_place.has_value(), groups_only.has_value()) << in;
    if (!in_place) continue;
    EXPECT_EQ(visible(*in_place), visible(*packed)) << in;
    EXPECT_EQ(visible(*in_place), visible(*handed_over)) << in;
    std::vector<std::string> but_lines = visible(*in_place);
    std::erase_if(but_lines, [](const std::string& item) { return item.starts_with("L "); });
    EXPECT_EQ(but_lines, visible(*groups_only)) << in;
    EXPECT_TRUE(groups_only->lines.empty() && groups_only->record_offsets.empty()) << in;
    EXPECT_EQ(in_place->record_offsets, packed->record_offsets) << in;
    // The text is known to be ASCII exactly when it is; a packed text is
    // left unknown.
    EXPECT_EQ(in_place->ascii_text,
              std::none_of(in_place->text->begin(), in_place->text->end(), [](char c) { return c & 0x80; }))
        << in;
    EXPECT_FALSE(packed->ascii_text);
    ++compared;
  }
  EXPECT_GT(compared, 1500);
}

}  // namespace
}  // namespace borelith
