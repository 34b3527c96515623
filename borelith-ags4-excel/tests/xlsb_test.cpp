// The XLSB reader on packages built record by record: what each cell record
// hands over, dates from the styles part, and every refusal.
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>

#include <gtest/gtest.h>

#include "format_files.h"

namespace borelith::excel {
namespace {

using testing::cell_at;
using testing::refusal;
using testing::brt;
using testing::brt_cell;
using testing::brt_row;
using testing::f64;
using testing::u16;
using testing::u32;
using testing::u8;
using testing::wide;
using testing::xlsb_of;

// Cells name their style by an index into the three-entry XF list between records 617 and 618, not
// the lone XF before it that carries format 22. Style 1 is therefore built-in format 14, a date,
// and style 2 is format 170, the [h]:mm defined first, which reads as a span.
TEST(Xlsb, CellRecordsHandOverTheirKinds) {
  // Styles: 0 plain, 1 a built-in date, 2 a custom elapsed time; the
  // workbook counts its days from 1904.
  const std::string styles = brt(278, "") + brt(44, u16(170) + wide("[h]:mm")) +
                             brt(626, u32(1)) + brt(47, u16(0xFFFF) + u16(22) + std::string(12, '\0')) +
                             brt(627, "") + brt(617, u32(3)) + brt(47, u16(0) + u16(0) + std::string(12, '\0')) +
                             brt(47, u16(0) + u16(14) + std::string(12, '\0')) +
                             brt(47, u16(0) + u16(170) + std::string(12, '\0')) + brt(618, "") + brt(279, "");
  // Row 1 fills columns A to F and row 3 columns A to G. The RK value (1234 << 2) | 3 sets both
  // low bits: the value is an integer and is divided by 100, so it reads as 12.34. The last four
  // cells add six zero bytes after their value, and the expectations show the value is still taken
  // from the record's start.
  const std::string records =
      brt_row(0) + brt_cell(7, 0, u32(1)) + brt_cell(6, 1, wide("inline")) + brt_cell(62, 2, u8(1) + wide("rich") + u32(0)) +
      brt_cell(2, 3, u32((1234u << 2) | 3)) + brt_cell(5, 4, f64(45292.75), 1) + brt_cell(5, 5, f64(2), 2) +
      brt_row(2) + brt_cell(4, 0, u8(1)) + brt_cell(3, 1, u8(0x07)) + brt_cell(1, 2, "") +
      brt_cell(8, 3, wide("formula text") + u16(0) + u32(0)) + brt_cell(9, 4, f64(-0.5) + u16(0) + u32(0)) +
      brt_cell(10, 5, u8(0) + u16(0) + u32(0)) + brt_cell(11, 6, u8(0x2A) + u16(0) + u32(0));
  // A first field of 1 is what makes date.date1904 true below.
  const std::string workbook_properties = brt(153, u32(1) + u32(0) + wide(""));
  // The shared string list opens with an entry no cell uses, so index 1 in A1 has to reach
  // "HEADING" rather than the first entry.
  const std::string xlsb = xlsb_of({{"S", records}}, {"unused", "HEADING"}, styles, workbook_properties);
  auto reader = open_workbook(xlsb);
  ASSERT_TRUE(reader) << reader.error();
  auto sheet = (*reader)->read_sheet(0);
  ASSERT_TRUE(sheet) << sheet.error();

  EXPECT_EQ(cell_at(*sheet, 0, 0).text, "HEADING");
  EXPECT_EQ(cell_at(*sheet, 0, 1).text, "inline");
  EXPECT_EQ(cell_at(*sheet, 0, 2).text, "rich");
  EXPECT_EQ(cell_at(*sheet, 0, 3).number, 12.34);
  const CellValue date = cell_at(*sheet, 0, 4);
  EXPECT_EQ(date.kind, CellKind::DateTimeSerial);
  EXPECT_EQ(date.number, 45292.75);
  EXPECT_TRUE(date.date1904);
  EXPECT_TRUE(cell_at(*sheet, 0, 5).duration);
  EXPECT_EQ(cell_at(*sheet, 2, 0).kind, CellKind::Boolean);
  EXPECT_EQ(cell_at(*sheet, 2, 1).error, CellError::Div0);
  EXPECT_EQ(cell_at(*sheet, 2, 2).kind, CellKind::Empty);
  EXPECT_EQ(cell_at(*sheet, 2, 3).text, "formula text");
  EXPECT_EQ(cell_at(*sheet, 2, 4).number, -0.5);
  EXPECT_FALSE(cell_at(*sheet, 2, 5).boolean);
  EXPECT_EQ(cell_at(*sheet, 2, 6).error, CellError::NA);
}

// A compact cell record: the cell without its column (the style and flags
// alone, then the value); it stands in the column after the previous cell.
std::string brt_short(std::uint32_t type, const std::string& value, std::uint32_t style = 0) {
  // The style word is the record's first field and no column comes before it, so the reader has to
  // work out the column from the previous cell.
  return brt(type, u32(style) + value);
}

TEST(Xlsb, CompactCellsTakeTheColumnAfterThePreviousCell) {
  // Style 1 is a date, to show that the compact forms keep their style.
  const std::string styles = brt(617, u32(2)) + brt(47, u16(0) + u16(0) + std::string(12, '\0')) +
                             brt(47, u16(0) + u16(14) + std::string(12, '\0')) + brt(618, "");
  const std::string records =
      // Row 1: a full cell in C, then every compact form after it.
      brt_row(0) + brt_cell(7, 2, u32(0)) + brt_short(12, "") + brt_short(13, u32((1234u << 2) | 3)) +
      brt_short(14, u8(0x07)) + brt_short(15, u8(1)) + brt_short(16, f64(45292.75), 1) +
      brt_short(17, wide("inline")) + brt_short(18, u32(1)) +
      // Row 3: a compact cell first in its row stands in column A; a full
      // cell sets the column the next compact one follows.
      brt_row(2) + brt_short(17, wide("first")) + brt_cell(6, 5, wide("F3")) + brt_short(18, u32(0)) +
      // Row 4: a compact cell ends the row at the last column.
      brt_row(3) + brt_cell(1, 16382, "") + brt_short(17, wide("XFD4"));
  // Index 0 is "HEADING" and index 1 is "shared", so the two type-18 compact cells in rows 1 and 3
  // can be told apart by their text.
  const SheetCells sheet =
      testing::read_cells(xlsb_of({{"S", records}}, {"HEADING", "shared"}, styles));

  EXPECT_EQ(cell_at(sheet, 0, 2).text, "HEADING");
  EXPECT_EQ(cell_at(sheet, 0, 3).kind, CellKind::Empty);
  EXPECT_EQ(cell_at(sheet, 0, 4).number, 12.34);
  EXPECT_EQ(cell_at(sheet, 0, 5).error, CellError::Div0);
  EXPECT_EQ(cell_at(sheet, 0, 6).kind, CellKind::Boolean);
  EXPECT_TRUE(cell_at(sheet, 0, 6).boolean);
  const CellValue date = cell_at(sheet, 0, 7);
  EXPECT_EQ(date.kind, CellKind::DateTimeSerial);
  EXPECT_EQ(date.number, 45292.75);
  EXPECT_EQ(cell_at(sheet, 0, 8).text, "inline");
  EXPECT_EQ(cell_at(sheet, 0, 9).text, "shared");
  EXPECT_EQ(cell_at(sheet, 2, 0).text, "first");
  EXPECT_EQ(cell_at(sheet, 2, 5).text, "F3");
  EXPECT_EQ(cell_at(sheet, 2, 6).text, "HEADING");
  EXPECT_EQ(cell_at(sheet, 3, 16383).text, "XFD4");
}

// In the raw byte cases, the length bytes FF FF FF FF all keep their high continuation bit, so a
// fifth length byte would be needed. 81 81 01 needs a third type byte. 07 FF FF FF 7F declares a
// cell of 268,435,455 bytes.
TEST(Xlsb, DamagedOrHostilePartsAreRefusedWithTheirReason) {
  const std::vector<std::string> one{"x"};
  // Every case but the cut workbook part goes through this lambda: one sheet named S and a
  // one-entry shared string list, so only the sheet records differ.
  auto sheet = [&](const std::string& records) { return xlsb_of({{"S", records}}, one); };
  struct Case {
    std::string name;
    std::string file;
    std::string refusal;
  };
  // With one shared string, index 1 is out of range. A compact cell after a full cell at 16383
  // lands at 16384, shown one-based as 16385. Type 16 with four bytes after its style is short of
  // the eight its number takes in the tests above. The workbook part keeps only 9 bytes of record
  // 156.
  const Case cases[] = {
      {"shared string index out of range", sheet(brt_row(0) + brt_cell(7, 0, u32(1))),
       "read sheet S: xl/worksheets/sheet1.bin: cell A1: shared string index 1 is out of range (the workbook has 1 shared "
       "strings)"},
      {"a text longer than its record", sheet(brt_row(0) + brt_cell(6, 0, u32(1000) + "ab")),
       "a text runs past the end of its record"},
      {"a record cut short by the end of the part",
       testing::zip_of({{"_rels/.rels",
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
                        {"xl/workbook.bin", brt(156, u32(0) + u32(1) + wide("r1") + wide("S")).substr(0, 9)}}),
       "xl/workbook.bin: record 156 declares"},
      {"a record length of five bytes", sheet(std::string("\x01\xFF\xFF\xFF\xFF\x01", 6)),
       "a record length runs longer than its format allows"},
      {"a record type of three bytes", sheet(std::string("\x81\x81\x01\x00", 4)),
       "a record type runs longer than its format allows"},
      {"a cell record far longer than a cell", sheet(brt_row(0) + std::string("\x07\xFF\xFF\xFF\x7F", 5)),
       "more than a record of its kind can hold"},
      {"a cell before any row", sheet(brt_cell(7, 0, u32(0))), "a cell comes before any row"},
      {"a cell past the last column", sheet(brt_row(0) + brt_cell(7, 16384, u32(0))),
       "column 16385 lies past the last column XFD"},
      {"a row past the last row", sheet(brt_row(1048576)), "row 1048577 lies past the last row 1048576"},
      {"an unknown error code", sheet(brt_row(0) + brt_cell(3, 0, u8(0x99))), "unknown error code 153"},
      {"a compact cell past the last column", sheet(brt_row(0) + brt_cell(1, 16383, "") + brt(17, u32(0) + wide("x"))),
       "a cell in column 16385 lies past the last column XFD"},
      {"a compact cell before any row", sheet(brt(18, u32(0) + u32(0))), "a cell comes before any row"},
      {"a compact cell too short", sheet(brt_row(0) + brt(16, u32(0) + u32(0))), "is too short"},
      {"a compact cell's shared string out of range", sheet(brt_row(0) + brt(18, u32(0) + u32(1))),
       "cell A1: shared string index 1 is out of range"},
      {"a cell record too short", sheet(brt_row(0) + brt(7, u32(0))), "is too short"},
  };
  for (const Case& c : cases) {
    const std::string error = refusal(c.file);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace borelith::excel
