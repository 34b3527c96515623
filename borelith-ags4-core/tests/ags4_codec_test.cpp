/*
 * Tests the AGS4 group reader: read_groups_bytes takes a document's bytes and read_groups takes a
 * file path, and both give RawGroups keyed by trimmed group code, with order listing the codes as
 * they first appear. Each test builds a document from quoted rows with q. It then checks either
 * the headings, units, types and cells read back, or the CodecError and its parse kind. rows_of
 * rebuilds a whole grid through raw_group_cell, so the expectations do not depend on whether the
 * cells sit positionally or under per-row layouts. The options are {recover duplicate headings,
 * ExcessFields policy}, and {} refuses both.
 */
#include <borelith/core/ags4_codec.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

namespace borelith {
namespace {

// Builds one AGS4 row: each field wrapped in double quotes, comma separated, ended by CR LF. For
// example, q({"GROUP","LOCA"}) gives "GROUP","LOCA" and then CR LF. Fields are not escaped, so a
// field must not itself hold a double quote.
std::string q(const std::vector<std::string>& fields) {
  std::string line;
  // The condition on i puts the separating comma before every field but the first.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ",\"" : "\"") + fields[i] + "\"";
  return line + "\r\n";
}

// Every row of a group as the module surface lays it out: one text per
// heading, an absent cell as the empty text.
std::vector<std::vector<std::string>> rows_of(const RawGroup& g) {
  std::vector<std::vector<std::string>> rows;
  // The row count comes from the parsed rows and the width from the group's headings, so a short
  // row is still read across every heading.
  for (std::size_t r = 0; r < g.parsed.rows.size(); ++r) {
    std::vector<std::string> row;
    // A cell that its row never gave, or that its row's layout does not name, comes back empty and
    // is stored as the empty text.
    for (std::size_t c = 0; c < g.headings.size(); ++c) row.emplace_back(raw_group_cell(g, r, c).value_or(""));
    rows.push_back(std::move(row));
  }
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

TEST(Ags4Codec, ReadsTrimmedGroupsInFileOrder) {
  // Codes, headings, units and values carry surrounding spaces. The UNIT, TYPE and second DATA
  // rows are shorter than the HEADING row, and a blank line separates the groups, all to exercise
  // trimming and padding.
  const std::string doc = q({"GROUP", " SAMP "}) + q({"HEADING", " SAMP_ID", "SAMP_TOP "}) + q({"UNIT", "", " m"}) +
                          q({"TYPE", "ID"}) + q({"DATA", " S1 ", "1.5"}) + q({"DATA", "S2"}) + "\r\n" +
                          q({"GROUP", "LOCA"}) + q({"HEADING", "LOCA_ID", "LOCA_X", "LOCA_Y", "LOCA_Z"}) +
                          q({"UNIT", "", "m"}) + q({"DATA", "BH1", "1", "2", "3"});
  auto r = read_groups_bytes(doc, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->order, (Texts{"SAMP", "LOCA"}));
  const RawGroup& samp = r->groups.at("SAMP");
  EXPECT_EQ(samp.code, "SAMP");
  EXPECT_EQ(samp.headings, (Texts{"SAMP_ID", "SAMP_TOP"}));
  // " m" is trimmed to "m"; the UNIT row's first field is empty.
  EXPECT_EQ(samp.units, (Texts{"", "m"}));
  EXPECT_EQ(samp.types, (Texts{"ID", "X"}));  // filled up with X
  // S2's row gave one field, so its SAMP_TOP cell reads as the empty text.
  EXPECT_EQ(rows_of(samp), (Rows{{"S1", "1.5"}, {"S2", ""}}));
  // Once the group is built, its headings, units and types live only on the RawGroup; the parsed
  // copies are left empty.
  EXPECT_TRUE(samp.parsed.headings.empty() && samp.parsed.units.empty() && samp.parsed.types.empty());
  const RawGroup& loca = r->groups.at("LOCA");
  // A UNIT row of two values is padded with empty texts to the four headings.
  EXPECT_EQ(loca.units, (Texts{"", "m", "", ""}));
  EXPECT_TRUE(loca.types.empty());  // no TYPE row
  // Out of range, raw_group_cell gives no value rather than the empty text: LOCA has headings 0 to
  // 3 and a single row 0.
  EXPECT_EQ(raw_group_cell(loca, 0, 4), std::nullopt);
  EXPECT_EQ(raw_group_cell(loca, 1, 0), std::nullopt);
}

// Every document the reader refuses, one without GROUP rows included, is
// refused with the reader's failure, which callers word as they word it
// elsewhere.
TEST(Ags4Codec, ParseFailures) {
  using Kind = ParseError::Kind;
  struct Case {
    std::string doc, message;
    Kind parse;
  };
  // An empty input, blank lines only, and rows that never say GROUP all count as not AGS4. The
  // "**" and "*" row shapes are what the reader takes as the older edition, and the byte-order
  // marks name the UTF-16 and UTF-32 cases.
  const Case cases[] = {
      {"", "schema error: no GROUP rows found", Kind::NotAgs4},
      {"\r\n\r\n", "schema error: no GROUP rows found", Kind::NotAgs4},
      {q({"DATUM", "x"}), "schema error: no GROUP rows found", Kind::NotAgs4},
      {q({"GROUP", "LOCA"}) + q({"DATA", "caf\xe9"}), "schema error: input is not valid UTF-8", Kind::NotUtf8},
      {q({"**PROJ"}) + q({"*PROJ_ID"}), "schema error: unsupported AGS edition 3.x (AGS3 format)",
       Kind::UnsupportedEdition},
      {q({"HEADING", "A"}) + q({"GROUP", "LOCA"}), "schema error: HEADING row before any GROUP", Kind::Structure},
      {q({"GROUP"}), "schema error: GROUP row missing group code", Kind::Structure},
      // This reading takes UTF-8 only: it names no option it does not have.
      {std::string("\xFF\xFE\"\0G\0", 6), "schema error: it is UTF-16LE text (it begins with the byte-order mark FF "
                                          "FE); only UTF-8 is read here: save it as UTF-8", Kind::Utf16},
      {std::string("\xFF\xFE\0\0\"\0\0\0", 8), "schema error: it is UTF-32LE text (it begins with the byte-order "
                                              "mark FF FE 00 00); only UTF-8 is read here: save it as UTF-8",
       Kind::Utf32},
  };
  for (const auto& c : cases) {
    auto r = read_groups_bytes(c.doc, {});
    ASSERT_FALSE(r.has_value()) << c.message;
    // Whatever the parse kind, the failure reaches the caller as a Schema error that still carries
    // the ParseError.
    EXPECT_EQ(r.error().kind, CodecError::Kind::Schema);
    EXPECT_EQ(r.error().message(), c.message);
    ASSERT_TRUE(r.error().parse.has_value()) << c.message;
    EXPECT_EQ(r.error().parse->kind, c.parse) << c.message;
  }
}

TEST(Ags4Codec, DuplicateHeadings) {
  struct Case {
    Texts headings;
    bool recover;
    std::optional<Texts> out;  // none: refused
    std::string refused;
  };
  // With recovery, each repeat of a name takes the next suffix from 2, so A, A, A becomes A, A__2,
  // A__3. Where a heading already holds that suffixed name, recovery is refused naming A__2. " A"
  // and "A " clash only after trimming.
  const Case cases[] = {
      {{"A", "B", "A"}, false, std::nullopt, "A"},
      {{"A", "B", "A"}, true, Texts{"A", "B", "A__2"}, ""},
      {{"A", "A", "A"}, true, Texts{"A", "A__2", "A__3"}, ""},
      {{"A", "A", "A__2"}, true, std::nullopt, "A__2"},
      {{" A", "A "}, false, std::nullopt, "A"},
  };
  for (const auto& c : cases) {
    Texts heading_row = {"HEADING"};
    heading_row.insert(heading_row.end(), c.headings.begin(), c.headings.end());
    // The second argument is the option pair {recover, excess policy}; excess fields stay refused
    // here so only the heading check can fail.
    auto r = read_groups_bytes(q({"GROUP", "LOCA"}) + q(heading_row), {c.recover, ExcessFields::Refuse});
    if (c.out) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->groups.at("LOCA").headings, *c.out);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, CodecError::Kind::DuplicateHeading);
      EXPECT_EQ(r.error().heading, c.refused);
      EXPECT_EQ(r.error().group, "LOCA");
    }
  }
}

TEST(Ags4Codec, ExcessFields) {
  // Counting the document's own lines: PROJ takes 1 to 3, 4 is blank, GROUP LOCA is 5, HEADING is
  // 6, and the first DATA row, with four fields against three headings, is 7. The five-field row
  // after it is never reached because the read stops at the first excess.
  const std::string doc = q({"GROUP", "PROJ"}) + q({"HEADING", "PROJ_ID"}) + q({"DATA", "P"}) + "\r\n" +
                          q({"GROUP", "LOCA"}) + q({"HEADING", "A", "B", "C"}) + q({"DATA", "1", "2", "3", "4"}) +
                          q({"DATA", "5", "6", "7", "8", "9"});
  auto refused = read_groups_bytes(doc, {});
  ASSERT_FALSE(refused.has_value());
  const CodecError& e = refused.error();
  EXPECT_EQ(e.kind, CodecError::Kind::ExcessFields);
  EXPECT_EQ(e.line, 7u);
  EXPECT_EQ(e.fields, 4u);
  EXPECT_EQ(e.headings, 3u);
  EXPECT_EQ(e.group, "LOCA");
  // rfind at position 0 is a starts-with check, since the message continues with the rule and the
  // recovery advice.
  EXPECT_EQ(e.message().rfind("row at line 7 in group LOCA has 4 field(s) but LOCA declares 3 heading(s)", 0), 0u);

  // Truncate drops every field past the heading count, in both offending rows.
  auto truncated = read_groups_bytes(doc, {false, ExcessFields::Truncate});
  ASSERT_TRUE(truncated.has_value());
  EXPECT_EQ(rows_of(truncated->groups.at("LOCA")), (Rows{{"1", "2", "3"}, {"5", "6", "7"}}));
}

TEST(Ags4Codec, DuplicateHeadingsAreCheckedBeforeExcessFields) {
  // The DATA row also has three fields against two headings, yet the duplicate is what gets
  // reported.
  auto r = read_groups_bytes(q({"GROUP", "LOCA"}) + q({"HEADING", "A", "A"}) + q({"DATA", "1", "2", "3"}), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CodecError::Kind::DuplicateHeading);
}

// Two GROUP codes that are one code once trimmed: refused, not silently
// merged or dropped.
TEST(Ags4Codec, CodesDifferingOnlyByWhiteSpaceAreRefused) {
  // "LOCA\t" trims to LOCA, so both GROUP rows would name one group.
  const std::string doc = q({"GROUP", "LOCA"}) + q({"HEADING", "LOCA_ID"}) + q({"DATA", "BH1"}) + "\r\n" +
                          q({"GROUP", "LOCA\t"}) + q({"HEADING", "LOCA_ID"}) + q({"DATA", "BH2"});
  auto r = read_groups_bytes(doc, {});
  ASSERT_FALSE(r.has_value());
  // The message quotes each code as written, with the tab escaped, and gives the document lines of
  // both GROUP rows, 1 and 5.
  EXPECT_EQ(r.error().message(),
            "schema error: group codes \"LOCA\" (line 1) and \"LOCA\\t\" (line 5) differ only by surrounding white "
            "space \u2014 reading both as LOCA would silently merge or drop rows; make the codes identical or "
            "distinct");
  // The same code named twice is one reopened group, as the reader has it.
  auto reopened = read_groups_bytes(q({"GROUP", "LOCA"}) + q({"HEADING", "LOCA_ID"}) + q({"DATA", "BH1"}) +
                                        q({"GROUP", "LOCA"}) + q({"DATA", "BH2"}),
                                    {});
  // The second GROUP LOCA has no HEADING row, so its DATA row reads under the headings LOCA
  // already has.
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(rows_of(reopened->groups.at("LOCA")), (Rows{{"BH1"}, {"BH2"}}));
}

// A group of many HEADING rows, each naming a heading of its own: each
// layout keeps only the headings it names, so that what the read holds
// grows with the file, not with the square of its HEADING rows.
TEST(Ags4Codec, EachLayoutKeepsOnlyItsOwnHeadings) {
  // If each layout kept every heading seen so far, 3000 layouts would hold 3000·3001/2, about 4.5
  // million entries, instead of 3000.
  constexpr std::size_t kLayouts = 3000;
  std::string doc = q({"GROUP", "ABCD"});
  for (std::size_t i = 0; i < kLayouts; ++i) doc += q({"HEADING", "H" + std::to_string(i)});
  doc += q({"DATA", "x"});
  auto r = read_groups_bytes(doc, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const RawGroup& g = r->groups.at("ABCD");
  ASSERT_EQ(g.headings.size(), kLayouts);
  // Each layout holds only the one heading its HEADING row named.
  for (const auto& own : g.layouts.fields) ASSERT_EQ(own.size(), 1u);
  // The single DATA row follows the last HEADING row, so x lands under H2999. H0 is a heading of
  // the group but not of that row's layout, so it reads as the empty text rather than no value.
  EXPECT_EQ(raw_group_cell(g, 0, kLayouts - 1), std::optional<std::string_view>("x"));
  EXPECT_EQ(raw_group_cell(g, 0, 0), std::optional<std::string_view>(""));
}

// A group given HEADING rows that differ (a GROUP row repeated, or a
// HEADING row repeated within one) is read by heading name: no value lands
// under another heading, and a heading only a later row names is appended.
TEST(Ags4Codec, HeadingRowsThatDifferAreReadByName) {
  // Traced: the first ABCD section names A and B. Reopened ABCD names C and " A " (trimmed to A),
  // so c3 goes to C and a3 to A. A HEADING row within it then names B and A, so b4 goes to B and
  // a4 to A.
  const std::string doc = q({"GROUP", "ABCD"}) + q({"HEADING", "A", "B"}) + q({"UNIT", "m", "kPa"}) +
                          q({"TYPE", "X", "2DP"}) + q({"DATA", "a1", "b1"}) + q({"DATA", "a2"}) + "\r\n" +
                          q({"GROUP", "OTHR"}) + q({"HEADING", "Z"}) + q({"DATA", "z"}) + "\r\n" +
                          q({"GROUP", "ABCD"}) + q({"HEADING", "C", " A "}) + q({"UNIT", "s", "ft"}) +
                          q({"TYPE", "1DP", "ID"}) + q({"DATA", "c3", "a3"}) + q({"HEADING", "B", "A"}) +
                          q({"DATA", "b4", "a4"});
  auto r = read_groups_bytes(doc, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->order, (Texts{"ABCD", "OTHR"}));
  const RawGroup& g = r->groups.at("ABCD");
  EXPECT_EQ(g.headings, (Texts{"A", "B", "C"}));
  // Each heading's UNIT and TYPE from the first HEADING row naming it.
  EXPECT_EQ(g.units, (Texts{"m", "kPa", "s"}));
  EXPECT_EQ(g.types, (Texts{"X", "2DP", "1DP"}));
  EXPECT_EQ(rows_of(g), (Rows{{"a1", "b1", ""}, {"a2", "", ""}, {"a3", "", "c3"}, {"a4", "b4", ""}}));
  // Row 1 was given one field, but its width counts all three headings of the group.
  EXPECT_EQ(raw_row_width(g, 1), 3u);
  EXPECT_EQ(rows_of(r->groups.at("OTHR")), (Rows{{"z"}}));

  // HEADING rows that agree read as before, positionally.
  auto same = read_groups_bytes(q({"GROUP", "ABCD"}) + q({"HEADING", "A", "B"}) + q({"DATA", "1", "2"}) +
                                    q({"GROUP", "ABCD"}) + q({"HEADING", "A ", "B"}) + q({"DATA", "3", "4", "5"}),
                                {false, ExcessFields::Truncate});
  ASSERT_TRUE(same.has_value());
  // "A " trims to A, so both HEADING rows agree, no layouts are kept, and the three-field row is
  // cut to two under Truncate.
  EXPECT_TRUE(same->groups.at("ABCD").layouts.empty());
  EXPECT_EQ(rows_of(same->groups.at("ABCD")), (Rows{{"1", "2"}, {"3", "4"}}));

  // Excess fields and duplicates are judged against each row's own HEADING
  // row.
  const std::string long_row =
      q({"GROUP", "ABCD"}) + q({"HEADING", "A", "B", "C"}) + q({"DATA", "1", "2", "3"}) + q({"GROUP", "ABCD"}) +
      q({"HEADING", "A", "B"}) + q({"DATA", "4", "5", "6"});
  auto refused = read_groups_bytes(long_row, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with(
      "row at line 6 in group ABCD has 3 field(s) but ABCD declares 2 heading(s)"))
      << refused.error().message();
  auto cut = read_groups_bytes(long_row, {false, ExcessFields::Truncate});
  ASSERT_TRUE(cut.has_value());
  // Cut to its own layout, the last row keeps A=4 and B=5 and reads empty under C.
  EXPECT_EQ(rows_of(cut->groups.at("ABCD")), (Rows{{"1", "2", "3"}, {"4", "5", ""}}));
  // The second HEADING row names B twice, a duplicate within that row alone, and the group's
  // earlier heading A does not clash.
  const std::string repeated = q({"GROUP", "ABCD"}) + q({"HEADING", "A"}) + q({"DATA", "1"}) +
                               q({"HEADING", "B", "B"}) + q({"DATA", "2", "3"});
  EXPECT_EQ(read_groups_bytes(repeated, {}).error().kind, CodecError::Kind::DuplicateHeading);
  auto recovered = read_groups_bytes(repeated, {true, ExcessFields::Refuse});
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(recovered->groups.at("ABCD").headings, (Texts{"A", "B", "B__2"}));
  // The first row fills only A, and the second row fills B and B__2 by its own layout.
  EXPECT_EQ(rows_of(recovered->groups.at("ABCD")), (Rows{{"1", "", ""}, {"", "2", "3"}}));
}

TEST(Ags4Codec, ReadFromAPath) {
  auto missing = read_groups("/nonexistent/borelith/a.ags", {});
  ASSERT_FALSE(missing.has_value());
  // The message ends with the system's text for the open failure.
  EXPECT_EQ(missing.error().message(), "schema error: open AGS4 file: No such file or directory");
  auto folder = read_groups("/", {});
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "schema error: open AGS4 file: Is a directory");

  // mkstemp replaces the trailing X characters in place with a unique name and opens the file.
  char name[] = "/tmp/borelith-codec-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string doc = q({"GROUP", "LOCA"}) + q({"HEADING", "LOCA_ID"}) + q({"DATA", "BH1"});
  ASSERT_EQ(write(fd, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
  close(fd);
  auto r = read_groups(name, {});
  // The file is removed before any assertion can stop the test, so a failure does not leave it
  // behind.
  unlink(name);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(rows_of(r->groups.at("LOCA")), (Rows{{"BH1"}}));
}

TEST(Ags4Codec, TrimRowCellsAndParseErrors) {
  // Trimming removes more than ASCII spaces: the no-break space U+00A0 and the ideographic space
  // U+3000 go too, and an empty cell stays empty.
  Texts cells = {" a ", "b", "\u00a0c\u3000", ""};
  trim_row_cells(cells);
  EXPECT_EQ(cells, (Texts{"a", "b", "c", ""}));
  EXPECT_EQ(parse_error_message(ParseError::too_large()).message(),
            "schema error: file too large: decoded text exceeds the 4 GiB span space");
}

}  // namespace
}  // namespace borelith
