/*
 * Tests how a file's own DICT definitions are gathered into an overlay keyed by group code. Rows
 * go in either directly, as eight text fields through overlay_insert_row, or through
 * file_dict_overlay from a parsed document's DICT group. They are read back with overlay_parent
 * and overlay_group_headings. For both a heading and a group's parent, the first definition wins
 * and later repeats are ignored.
 */
#include <borelith/parse/reader.h>
#include <borelith/reference/file_dict_overlay.h>
#include <gtest/gtest.h>

namespace borelith {
namespace {

// Parses with default options and throws on failure, so a bad test document stops the test instead
// of being read as an empty overlay.
ParsedFile parse(std::string_view text) {
  auto doc = parse_ags4(text, ParseOptions{});
  if (!doc) throw std::runtime_error("test document does not parse");
  return std::move(doc).value();
}

TEST(FileDictOverlay, FirstDefinitionsWin) {
  FileDictOverlay doc;
  // Fields are, in order: row type, group, heading, status, data type, unit, parent, description.
  // The second XTRA_A row is a repeat, so its OTHER/ID/second values are ignored.
  overlay_insert_row(doc, {"HEADING", "XTRA", "XTRA_A", "KEY", "X", "m", "", "first"});
  overlay_insert_row(doc, {"HEADING", "XTRA", "XTRA_A", "OTHER", "ID", "", "", "second"});
  // An empty parent still counts as a definition, so the LOCA on the next row is ignored and
  // overlay_parent gives "" rather than nullopt.
  overlay_insert_row(doc, {"GROUP", "XTRA", "", "", "", "", "", ""});
  overlay_insert_row(doc, {"GROUP", "XTRA", "", "", "", "", "LOCA", ""});
  // Lowercase "group" is not taken as a GROUP row, so LOWR gets no parent. Its heading field is
  // still recorded under LOWR.
  overlay_insert_row(doc, {"group", "LOWR", "LOWR_A", "", "", "", "PROJ", ""});
  // "-" is stored literally as the parent text.
  overlay_insert_row(doc, {"GROUP", "DASH", "", "", "", "", "-", ""});
  // A row with an empty group code leaves nothing that can be found under "".
  overlay_insert_row(doc, {"GROUP", "", "ORPHAN", "", "", "", "PROJ", ""});
  // One row carrying both a heading and a parent records both.
  overlay_insert_row(doc, {"GROUP", "BOTH", "BOTH_A", "OTHER", "", "", "PROJ", ""});

  ASSERT_EQ(overlay_group_headings(doc, "XTRA").size(), 1u);
  const HeadingRow& a = overlay_group_headings(doc, "XTRA")[0];
  EXPECT_EQ(a.status, "KEY");
  EXPECT_EQ(a.type, "X");
  EXPECT_EQ(a.unit, "m");
  EXPECT_EQ(a.description, "first");
  EXPECT_EQ(overlay_parent(doc, "XTRA"), std::optional<std::string_view>(""));
  EXPECT_EQ(overlay_parent(doc, "LOWR"), std::nullopt);
  EXPECT_EQ(overlay_group_headings(doc, "LOWR").size(), 1u);
  EXPECT_EQ(overlay_parent(doc, "DASH"), std::optional<std::string_view>("-"));
  EXPECT_EQ(overlay_parent(doc, "BOTH"), std::optional<std::string_view>("PROJ"));
  EXPECT_EQ(overlay_group_headings(doc, "BOTH").size(), 1u);
  EXPECT_EQ(overlay_parent(doc, ""), std::nullopt);
  EXPECT_TRUE(overlay_group_headings(doc, "NONE").empty());
}

TEST(FileDictOverlay, FromDocument) {
  const ParsedFile doc = parse(
      "\"GROUP\",\"DICT\"\r\n"
      "\"HEADING\",\"DICT_TYPE\",\"DICT_GRP\",\"DICT_HDNG\",\"DICT_STAT\",\"DICT_DTYP\",\"DICT_DESC\","
      "\"DICT_UNIT\",\"DICT_PGRP\"\r\n"
      "\"UNIT\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
      "\"TYPE\",\"PA\",\"X\",\"X\",\"PA\",\"PT\",\"X\",\"PU\",\"X\"\r\n"
      "\"DATA\",\"GROUP\",\"XTRA\",\"\",\"\",\"\",\"Extra\",\"\",\"LOCA\"\r\n"
      "\"DATA\",\"GROUP\",\"XTRA\",\"\",\"\",\"\",\"Again\",\"\",\"PROJ\"\r\n"
      "\"DATA\",\"HEADING\",\"XTRA\",\"XTRA_ID\",\"KEY\",\"ID\",\"Id\",\"\",\"\"\r\n"
      "\"DATA\",\"HEADING\",\"XTRA\",\"XTRA_ID\",\"OTHER\",\"X\",\"Later\",\"\",\"\"\r\n"
      "\"DATA\",\"HEADING\",\"LOCA\",\"LOCA_ID\",\" KEY \",\"ID\",\"Standard group\",\"m\",\"\"\r\n"
      "\"DATA\",\"HEADING\",\"XTRA\",\"XTRA_SHORT\",\"OTHER\"\r\n");
  // DICT cells are read by heading name, not position, because this document orders its columns
  // differently from overlay_insert_row. The second XTRA GROUP row and the second XTRA_ID heading
  // are repeats and are ignored.
  const FileDictOverlay overlay = file_dict_overlay(doc);
  EXPECT_EQ(overlay_parent(overlay, "XTRA"), std::optional<std::string_view>("LOCA"));
  ASSERT_EQ(overlay_group_headings(overlay, "XTRA").size(), 2u);
  const HeadingRow& id = overlay_group_headings(overlay, "XTRA")[0];
  EXPECT_EQ(id.status, "KEY");
  EXPECT_EQ(id.description, "Id");
  // The last DATA row has only five fields, so the missing type and description come back as empty
  // strings.
  const HeadingRow& shortened = overlay_group_headings(overlay, "XTRA")[1];
  EXPECT_EQ(shortened.heading, "XTRA_SHORT");
  EXPECT_EQ(shortened.type, "");
  EXPECT_EQ(shortened.description, "");
  ASSERT_EQ(overlay_group_headings(overlay, "LOCA").size(), 1u);
  EXPECT_EQ(overlay_group_headings(overlay, "LOCA")[0].status, " KEY ");  // stored as written
  EXPECT_EQ(overlay_group_headings(overlay, "LOCA")[0].unit, "m");
  // LOCA appears only in HEADING rows, so no parent is recorded for it.
  EXPECT_EQ(overlay_parent(overlay, "LOCA"), std::nullopt);
}

// With no DICT group, or with a DICT group that has no DICT_GRP column, the overlay is empty even
// when other DICT columns hold data.
TEST(FileDictOverlay, EmptyWithoutDictGroupOrDictGrpHeading) {
  const ParsedFile none = parse(
      "\"GROUP\",\"PROJ\"\r\n\"HEADING\",\"PROJ_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n"
      "\"DATA\",\"P1\"\r\n");
  EXPECT_TRUE(file_dict_overlay(none).empty());
  const ParsedFile no_grp = parse(
      "\"GROUP\",\"DICT\"\r\n\"HEADING\",\"DICT_TYPE\",\"DICT_HDNG\",\"DICT_PGRP\"\r\n"
      "\"DATA\",\"GROUP\",\"XTRA_ID\",\"LOCA\"\r\n");
  EXPECT_TRUE(file_dict_overlay(no_grp).empty());
}

}  // namespace
}  // namespace borelith
