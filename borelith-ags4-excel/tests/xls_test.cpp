// The XLS reader on workbooks built record by record: what each cell record
// hands over, texts split across CONTINUE records, the compound file's
// mini stream and sector chains, BIFF5, and every refusal.
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>

#include <gtest/gtest.h>

#include "format_files.h"

namespace borelith::excel {
namespace {

using testing::cell_at;
using testing::read_cells;
using testing::refusal;
using testing::biff;
using testing::BiffSheet;
using testing::cell;
using testing::f64;
using testing::label_sst;
using testing::u16;
using testing::u32;
using testing::u8;
using testing::workbook_stream;
using testing::xls_of;

std::string rk_int(std::int32_t v) { return u32(static_cast<std::uint32_t>(v << 2) | 2); }

TEST(Xls, CellRecordsHandOverTheirKinds) {
  // Style 1 shows dates (built-in format 14), style 2 a custom elapsed-time
  // format; the workbook counts its days from 1904.
  const std::string globals = biff(0x0022, u16(1)) + biff(0x041E, u16(170) + testing::text8("[h]:mm")) +
                              biff(0x00E0, u16(0) + u16(0) + std::string(16, '\0')) +
                              biff(0x00E0, u16(0) + u16(14) + std::string(16, '\0')) +
                              biff(0x00E0, u16(0) + u16(170) + std::string(16, '\0'));
  std::string records = label_sst(0, 0, 1) + testing::number(0, 1, 2.5) + testing::number(0, 2, 45292.75, 1) +
                        biff(0x027E, cell(0, 3) + rk_int(-7)) +
                        biff(0x027E, cell(0, 4) + u32(static_cast<std::uint32_t>(1234 << 2) | 3)) +
                        // MULRK: columns 5 to 6, the second in the elapsed-time style.
                        biff(0x00BD, u16(0) + u16(5) + u16(0) + rk_int(1) + u16(2) + rk_int(2) + u16(6)) +
                        biff(0x0205, cell(1, 0) + u8(1) + u8(0)) + biff(0x0205, cell(1, 1) + u8(0x2A) + u8(1)) +
                        // Formulas: a number, a boolean, an error, and a text in the
                        // STRING record after a shared-formula record.
                        biff(0x0006, cell(1, 2) + f64(0.125) + std::string(8, '\0')) +
                        biff(0x0006, cell(1, 3) + u8(1) + u8(0) + u8(1) + std::string(3, '\0') + u16(0xFFFF) +
                                         std::string(8, '\0')) +
                        biff(0x0006, cell(1, 4) + u8(2) + u8(0) + u8(0x07) + std::string(3, '\0') + u16(0xFFFF) +
                                         std::string(8, '\0')) +
                        biff(0x0006, cell(1, 5) + u8(0) + std::string(5, '\0') + u16(0xFFFF) + std::string(8, '\0')) +
                        biff(0x04BC, std::string(10, '\0')) + biff(0x0207, testing::text8("from a formula")) +
                        biff(0x0204, cell(1, 6) + testing::text8("a label")) +
                        biff(0x0201, cell(1, 7)) + biff(0x00BE, u16(1) + u16(8) + u16(0) + u16(0) + u16(9));
  const SheetCells sheet = read_cells(xls_of(workbook_stream({{"S", records}}, globals, {"unused", "HEADING"})));

  EXPECT_EQ(cell_at(sheet, 0, 0).text, "HEADING");
  EXPECT_EQ(cell_at(sheet, 0, 1).kind, CellKind::Float);
  EXPECT_EQ(cell_at(sheet, 0, 1).number, 2.5);
  const CellValue date = cell_at(sheet, 0, 2);
  EXPECT_EQ(date.kind, CellKind::DateTimeSerial);
  EXPECT_EQ(date.number, 45292.75);
  EXPECT_TRUE(date.date1904);
  EXPECT_FALSE(date.duration);
  EXPECT_EQ(cell_at(sheet, 0, 3).number, -7);
  EXPECT_EQ(cell_at(sheet, 0, 4).number, 12.34);
  EXPECT_EQ(cell_at(sheet, 0, 5).number, 1);
  EXPECT_TRUE(cell_at(sheet, 0, 6).duration);
  EXPECT_EQ(cell_at(sheet, 0, 6).number, 2);
  EXPECT_EQ(cell_at(sheet, 1, 0).kind, CellKind::Boolean);
  EXPECT_TRUE(cell_at(sheet, 1, 0).boolean);
  EXPECT_EQ(cell_at(sheet, 1, 1).error, CellError::NA);
  EXPECT_EQ(cell_at(sheet, 1, 2).number, 0.125);
  EXPECT_EQ(cell_at(sheet, 1, 3).kind, CellKind::Boolean);
  EXPECT_EQ(cell_at(sheet, 1, 4).error, CellError::Div0);
  EXPECT_EQ(cell_at(sheet, 1, 5).text, "from a formula");
  EXPECT_EQ(cell_at(sheet, 1, 6).text, "a label");
  EXPECT_EQ(sheet.width(), 7u);  // blanks hold nothing
}

// LibreOffice writes its own name, "Calc", where the name of who saved the
// workbook stands (WRITEACCESS, padded with spaces), and counts the days of
// 1900 straight; any other name, or none, is taken to count as Excel does.
TEST(Xls, TheWriterOfTheWorkbookCountsItsDays) {
  const auto write_access = [](const std::string& name) {
    const std::string text = testing::text8(name);
    return biff(0x005C, text + std::string(112 - text.size(), ' '));
  };
  const std::pair<std::string, DayCount1900> cases[] = {
      {write_access("Calc"), DayCount1900::Straight},
      {write_access("Jane Doe"), DayCount1900::Excel},
      {write_access("Calculations"), DayCount1900::Excel},
      {"", DayCount1900::Excel},
      {biff(0x005C, u16(40) + u8(0) + "Calc"), DayCount1900::Excel},  // cut short
  };
  for (const auto& [globals, days] : cases) {
    auto reader = open_workbook(xls_of(workbook_stream({{"S", ""}}, globals)));
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->day_count_1900(), days) << globals.size();
  }
  auto early = open_workbook(testing::fixture("early.xls"));
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)->day_count_1900(), DayCount1900::Straight);
}

TEST(Xls, TextsRunAcrossContinueRecords) {
  // The shared strings: "Borehole" begins compressed in the SST record and
  // goes on as UTF-16 in a CONTINUE record (its first byte the new option
  // byte); the next text has rich-text runs and phonetic data that
  // straddle the next CONTINUE; the last text's header ends one record and
  // its characters start the next.
  const std::string wide_ehole = std::string("e\0h\0o\0l\0e\0", 10);
  const std::string sst = biff(0x00FC, u32(3) + u32(3) + u16(8) + u8(0) + "Bor") +
                          biff(0x003C, u8(1) + wide_ehole) +
                          biff(0x003C, u16(2) + u8(0x0C) + u16(1) + u32(3) + "\xe9\xe8" + "\1\2") +
                          biff(0x003C, std::string("\3\4", 2) + "abc" + u16(3) + u8(1)) +
                          biff(0x003C, u8(0) + "xyz");
  const std::string stream = workbook_stream({{"S", label_sst(0, 0, 0) + label_sst(0, 1, 1) + label_sst(0, 2, 2)}},
                                             sst, {});
  const SheetCells sheet = read_cells(xls_of(stream));
  EXPECT_EQ(cell_at(sheet, 0, 0).text, "Borehole");
  EXPECT_EQ(cell_at(sheet, 0, 1).text, "\xc3\xa9\xc3\xa8");
  EXPECT_EQ(cell_at(sheet, 0, 2).text, "xyz");
}

TEST(Xls, ATextRunningIntoAnEmptyContinueRecordIsRefused) {
  // A CONTINUE record that a text's characters run into must open with the
  // option byte; an empty one, last or between others, has nothing to read.
  for (const std::string& rest : {biff(0x003C, ""), biff(0x003C, "") + biff(0x003C, u8(0) + "ole")}) {
    const std::string sst = biff(0x00FC, u32(1) + u32(1) + u16(6) + u8(0) + "Bor") + rest;
    const std::string stream = workbook_stream({{"S", label_sst(0, 0, 0)}}, sst, {});
    const std::string xls = xls_of(stream);
    auto reader = open_workbook(xls);
    if (reader) EXPECT_FALSE((*reader)->read_sheet(0));
  }
}

TEST(Xls, SmallAndLargeWorkbookStreamsAndSheetKinds) {
  // Under 4096 bytes the stream lives in the mini stream; above, in sectors
  // of its own. A chart sheet is listed but has no cells.
  for (const std::size_t rows : {3u, 2000u}) {
    std::string records;
    for (std::size_t r = 0; r < rows; ++r) records += label_sst(static_cast<std::uint16_t>(r), 0, 0);
    const std::string stream =
        workbook_stream({{"Data", records}, {"Chart", "", 2}}, "", {"HEADING"});
    ASSERT_EQ(stream.size() >= 4096, rows == 2000u);
    const std::string xls = xls_of(stream);  // outlives its reader
    auto reader = open_workbook(xls);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->sheet_names(), (std::vector<std::string>{"Data", "Chart"}));
    auto data = (*reader)->read_sheet(0);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->rows().size(), rows);
    auto chart = (*reader)->read_sheet(1);
    ASSERT_TRUE(chart) << chart.error();
    EXPECT_TRUE(chart->empty());
  }
}

TEST(Xls, Biff5TextsAreBytesOfTheWorkbookCodePage) {
  // Cyrillic in code page 1251: "Скв" (borehole) as a LABEL and a sheet name.
  const std::string cyrillic = "\xD1\xEA\xE2";
  const std::string label = biff(0x0204, cell(0, 0) + u16(3) + cyrillic);
  const std::string stream = workbook_stream({{cyrillic, label}}, biff(0x0042, u16(1251)), {}, true);
  const std::string xls = testing::cfb_of({{"Book", stream}});
  auto reader = open_workbook(xls);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ((*reader)->sheet_names()[0], "\xD0\xA1\xD0\xBA\xD0\xB2");
  EXPECT_EQ(cell_at(*(*reader)->read_sheet(0), 0, 0).text, "\xD0\xA1\xD0\xBA\xD0\xB2");

  // A code page without a decoder reads ASCII texts and refuses the others.
  const std::string ascii = workbook_stream({{"S", biff(0x0204, cell(0, 0) + u16(7) + "HEADING")}},
                                            biff(0x0042, u16(850)), {}, true);
  EXPECT_EQ(refusal(testing::cfb_of({{"Book", ascii}})), "(converted)");
  EXPECT_NE(refusal(testing::cfb_of({{"Book", workbook_stream({{"S", label}}, biff(0x0042, u16(850)), {}, true)}}))
                .find("a text in code page 850 cannot be decoded"),
            std::string::npos);
}

TEST(Xls, DamagedOrHostileFilesAreRefusedWithTheirReason) {
  const std::vector<std::string> one{"x"};
  auto sheet = [&](const std::string& records) { return xls_of(workbook_stream({{"S", records}}, "", one)); };
  auto loop_at = [](std::uint32_t sector, std::uint32_t target) {
    return [=](std::vector<std::uint32_t>& fat) { fat[sector] = target; };
  };
  std::string big_records;
  for (int r = 0; r < 2000; ++r) big_records += label_sst(static_cast<std::uint16_t>(r), 0, 0);
  const std::string big = workbook_stream({{"S", big_records}}, "", one);
  // Ten thousand sheets whose records all start at one large sheet.
  std::string many_sheets_at_one_offset;
  {
    const std::string bof = biff(0x0809, u16(0x0600) + u16(0x0005) + std::string(12, '\0'));
    const std::string globals_end = biff(0x00FC, u32(1) + u32(1) + testing::text8("x")) + biff(0x000A, "");
    const std::size_t sheet_record = 13;
    const auto sheet_at = static_cast<std::uint32_t>(bof.size() + 10000 * sheet_record + globals_end.size());
    many_sheets_at_one_offset = bof;
    for (int i = 0; i < 10000; ++i)
      many_sheets_at_one_offset += biff(0x0085, u32(sheet_at) + u8(0) + u8(0) + u8(1) + u8(0) + "S");
    many_sheets_at_one_offset += globals_end + biff(0x0809, u16(0x0600) + u16(0x0010) + std::string(12, '\0')) +
                                 big_records + biff(0x000A, "");
  }
  // A sheet list whose one sheet starts past the end of the stream.
  std::string sheet_past_end = workbook_stream({{"S", ""}}, "", one);
  sheet_past_end.replace(sheet_past_end.find(std::string("\x85\x00", 2)) + 4, 4, u32(1000000));
  struct Case {
    std::string name;
    std::string file;
    std::string refusal;
  };
  const Case cases[] = {
      {"shared string index out of range", sheet(label_sst(0, 0, 1)),
       "read sheet S: cell A1: shared string index 1 is out of range (the workbook has 1 shared strings)"},
      {"MULRK columns that do not match its values",
       sheet(biff(0x00BD, u16(0) + u16(1) + u16(0) + rk_int(1) + u16(0) + rk_int(2) + u16(5))),
       "a run of cells from column 2 to 6 holds 2 values"},
      {"MULBLANK columns that do not match", sheet(biff(0x00BE, u16(0) + u16(1) + u16(0) + u16(0) + u16(1))),
       "a run of cells from column 2 to 2 holds 2 values"},
      {"MULRK past the last column",
       sheet(biff(0x00BD, u16(0) + u16(16383) + u16(0) + rk_int(1) + u16(0) + rk_int(2) + u16(16384))),
       "column 16385 lies past the last column XFD"},
      {"a cell past the last column", sheet(testing::number(0, 20000, 1)), "column 20001 lies past the last column"},
      {"an unknown error code", sheet(biff(0x0205, cell(0, 0) + u8(0x99) + u8(1))), "unknown error code 153"},
      {"a record too short", sheet(biff(0x00FD, cell(0, 0))), "is too short"},
      {"a text longer than its record", sheet(biff(0x0204, cell(0, 0) + u16(50) + u8(0) + "abc")),
       "a text runs past the end of its record"},
      {"an encrypted workbook", xls_of(workbook_stream({{"S", ""}}, biff(0x002F, u16(1) + std::string(52, '\0')))),
       "open xlsx: the workbook is password-protected (encrypted)"},
      {"an encrypted XLSX package",
       testing::cfb_of({{"EncryptionInfo", std::string(200, '\1')}, {"EncryptedPackage", std::string(5000, '\2')}}),
       "open xlsx: the workbook is password-protected (encrypted)"},
      {"a compound file of another program", testing::cfb_of({{"WordDocument", std::string(100, '\0')}}),
       "open xlsx: Cannot detect file format"},
      // A compound file that does not open is of no known format; why it
      // does not open follows.
      {"a FAT loop", testing::cfb_of({{"Workbook", big}}, loop_at(40, 35)),
       "open xlsx: Cannot detect file format: the Workbook stream: its sector chain loops"},
      {"a chain past the end of the file", testing::cfb_of({{"Workbook", big}}, loop_at(40, 100000)),
       "its sector chain points past the end of the file"},
      {"a chain that ends early", testing::cfb_of({{"Workbook", big}}, loop_at(40, 0xFFFFFFFE)),
       "its sector chain ends after"},
      {"a truncated workbook stream", xls_of(big.substr(0, big.size() - 7)), "but the workbook stream ends after 7"},
      {"a truncated file", testing::cfb_of({{"Workbook", big}}).substr(0, 20000),
       "a FAT sector of the compound file lies past its end"},
      {"a damaged header", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       "the compound file header is damaged"},
      {"a sheet that starts past the stream", xls_of(sheet_past_end), "past the end of the workbook stream"},
      {"globals without their EOF", xls_of(biff(0x0809, u16(0x0600) + u16(0x0005) + std::string(12, '\0'))),
       "end without their EOF record"},
      {"a BIFF version not read", xls_of(biff(0x0809, u16(0x0400) + u16(0x0005))), "BIFF version 0x0400"},
      {"sheets pointing into one stretch", xls_of(many_sheets_at_one_offset), "overlap in the workbook stream"},
  };
  for (const Case& c : cases) {
    const std::string error = refusal(c.file);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace borelith::excel
