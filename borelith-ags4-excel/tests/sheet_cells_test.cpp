/*
 * Exercises how SheetCellsBuilder gathers cells, added in any order, into a SheetCells that keeps
 * only the non-empty ones within their bounding box. In that result rows() gives absolute row
 * numbers, at(row, c) and column(i) count columns from first_column(), and value(i) indexes the
 * stored non-empty cells in order. Shared texts are appended in pieces to a SharedStrings, each
 * item closed by finish_item, and cells name them by index. One WorkbookLimits, passed by pointer
 * to both, caps cells, shared strings and text bytes with floors that grow with a watched
 * compressed-byte count, and a refused add leaves its message in refusal().
 */
#include <borelith/excel/sheet_cells.h>

#include <gtest/gtest.h>

namespace borelith::excel {
namespace {

TEST(SheetCells, RangeIsTheBoundingBoxOfNonEmptyCells) {
  SheetCellsBuilder b;
  b.add(0, 0, CellValue::of_text(""));  // an empty text counts as empty
  b.add(2, 4, CellValue::of_text("a"));
  b.add(5, 1, CellValue::of_float(1));
  b.add(3, 9, CellValue{});
  const SheetCells sheet = std::move(b).finish();
  // The non-empty cells are (2,4) and (5,1): rows 2 to 5 and columns 1 to 4, so the width is 4.
  // column(0) is 3 because the first stored value, at column 4, lies three past first_column 1.
  EXPECT_EQ(sheet.first_row(), 2u);
  EXPECT_EQ(sheet.first_column(), 1u);
  EXPECT_EQ(sheet.width(), 4u);
  ASSERT_EQ(sheet.rows().size(), 2u);
  EXPECT_EQ(sheet.rows()[1].row, 5u);
  EXPECT_EQ(sheet.column(0), 3u);
}

TEST(SheetCells, OutOfOrderCellsAreSortedAndTheLastOfAPlaceWins) {
  SheetCellsBuilder b;
  b.add(1, 2, CellValue::of_text("late"));
  b.add(0, 5, CellValue::of_text("b"));
  b.add(0, 1, CellValue::of_text("a"));
  b.add(1, 2, CellValue::of_text("later"));
  const SheetCells sheet = std::move(b).finish();
  ASSERT_EQ(sheet.rows().size(), 2u);
  // at() counts columns from first_column 1, so 0 here is sheet column 1 and 4 is column 5. The
  // second add at (1,2) replaced the first.
  EXPECT_EQ(sheet.at(sheet.rows()[0], 0).text, "a");
  EXPECT_EQ(sheet.at(sheet.rows()[0], 4).text, "b");
  EXPECT_EQ(sheet.at(sheet.rows()[1], 1).text, "later");
  EXPECT_EQ(sheet.at(sheet.rows()[1], 0).kind, CellKind::Empty);
}

TEST(SheetCells, ALoneCellAtTheLastPlaceIsOneEntry) {
  SheetCellsBuilder b;
  b.add(kMaxRows - 1, kMaxColumns - 1, CellValue::of_text("far"));
  const SheetCells sheet = std::move(b).finish();
  // The box starts at the cell itself, not at row and column 0, so a single far cell is stored as
  // one entry.
  EXPECT_EQ(sheet.first_row(), kMaxRows - 1);
  EXPECT_EQ(sheet.width(), 1u);
  EXPECT_EQ(sheet.value(0).text, "far");
}

TEST(SheetCells, SharedTextsAndEveryKindKeepTheirValues) {
  auto shared = std::make_shared<SharedStrings>();
  shared->append("sh");
  shared->append("ared");
  // append builds one item in pieces and finish_item closes it, so item 0 is shared. The second
  // finish_item, with nothing appended, makes item 1 empty.
  shared->finish_item();
  shared->finish_item();  // an empty shared text
  SheetCellsBuilder b(shared);
  b.add_shared(0, 0, 0);
  b.add_shared(0, 1, 1);
  // The two flags of of_serial are date1904 and then duration, as the checks below read them.
  b.add(0, 2, CellValue::of_serial(45292.5, true, false));
  b.add(0, 3, CellValue::of_error(CellError::Ref));
  b.add(0, 4, CellValue::of_integer(-7));
  const SheetCells sheet = std::move(b).finish();
  const auto row = sheet.rows()[0];
  EXPECT_EQ(sheet.at(row, 0).text, "shared");
  EXPECT_EQ(sheet.at(row, 1).kind, CellKind::Empty);
  // value(1) is column 2, not column 1: the empty shared text at column 1 is not stored, so values
  // index only non-empty cells.
  const CellValue serial = sheet.value(1);
  EXPECT_EQ(serial.kind, CellKind::DateTimeSerial);
  EXPECT_TRUE(serial.date1904);
  EXPECT_FALSE(serial.duration);
  EXPECT_EQ(serial.number, 45292.5);
  EXPECT_EQ(sheet.value(2).error, CellError::Ref);
  EXPECT_EQ(sheet.value(3).integer, -7);
}

TEST(WorkbookLimits, CellsSharedStringsAndTextStopAtTheFirstPastTheirAllowance) {
  std::uint64_t compressed = 0;
  // Floors of 3 cells and 10 text bytes, raised by the compressed count read through the pointer.
  WorkbookLimits limits(&compressed, 3, 10);
  auto shared = std::make_shared<SharedStrings>(&limits);
  SheetCellsBuilder cells(shared, &limits);
  for (std::uint32_t c = 0; c < 3; ++c) EXPECT_TRUE(cells.add(0, c, CellValue::of_float(c)));
  EXPECT_FALSE(cells.add(0, 3, CellValue::of_float(3)));
  EXPECT_EQ(cells.refusal(),
            "the workbook holds more than 3 non-empty cells, far more than an AGS4 workbook of its size needs; "
            "refused as a likely cell bomb");

  // The allowance grows with the compressed bytes read: one cell for two.
  compressed = 10;
  // With 10 compressed bytes the allowance becomes 5, not 3 + 5. The refused fourth add was not
  // counted, so cells 4 and 5 make five in all and the next one is refused.
  EXPECT_TRUE(cells.add(0, 4, CellValue::of_float(4)));
  EXPECT_TRUE(cells.add(0, 5, CellValue::of_float(5)));
  EXPECT_FALSE(cells.add(0, 6, CellValue::of_float(6)));

  // Shared strings are counted apart from cells but against the same allowance of 5.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(shared->finish_item());
  EXPECT_FALSE(shared->finish_item());
  EXPECT_NE(shared->refusal().find("more than 5 shared strings"), std::string::npos);

  // Text: ten bytes, or eight for each compressed byte.
  WorkbookLimits text_limits(nullptr, 100, 10);
  // With no compressed counter only the 10-byte floor applies: exactly ten bytes pass, and one
  // more is refused.
  SheetCellsBuilder texts(nullptr, &text_limits);
  EXPECT_TRUE(texts.add_text(0, 0, "0123456789"));
  EXPECT_FALSE(texts.add_text(0, 1, "x"));
  EXPECT_NE(texts.refusal().find("more than 10 bytes of text"), std::string::npos);
}

TEST(WorkbookLimits, ASharedTextCountsAgainstTheTextAllowanceEachTimeACellNamesIt) {
  // Four bytes held once, named by cells until they would pass ten bytes:
  // a workbook cannot write more text than its allowance through references.
  WorkbookLimits limits(nullptr, 100, 10);
  auto shared = std::make_shared<SharedStrings>(&limits);
  ASSERT_TRUE(shared->append("abcd") && shared->finish_item());
  SheetCellsBuilder cells(shared, &limits);
  EXPECT_TRUE(cells.add_shared(0, 0, 0));
  // The held item counts once and each reference counts again: 4 + 4 = 8 passes, and another 4
  // would make 12, past the 10 allowed.
  EXPECT_FALSE(cells.add_shared(1, 0, 0));
  EXPECT_NE(cells.refusal().find("more than 10 bytes of text"), std::string::npos) << cells.refusal();
}

}  // namespace
}  // namespace borelith::excel
