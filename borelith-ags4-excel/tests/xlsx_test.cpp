// The XLSX writer and reader: the writer's limits, and what the reader makes
// of workbooks written by us and by hand.
#include <borelith/excel/workbook_reader.h>
#include <borelith/excel/xlsx_writer.h>

#include <gtest/gtest.h>

#include "workbook_files.h"

namespace borelith::excel {
namespace {

using testing::Sheet;
using testing::sheet_xml;
using testing::text_cell;
using testing::xlsx_of;

// EXPECT is used instead of ASSERT because gtest's fatal assertions need a function returning
// void. On failure this records the error and returns nullptr.
std::unique_ptr<WorkbookReader> open_ok(const std::string& bytes) {
  auto reader = open_workbook(bytes);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error());
  return reader ? std::move(*reader) : nullptr;
}

// On failure the error is recorded and an empty SheetCells comes back, so the caller's own
// expectations fail rather than the test stopping here.
SheetCells read_ok(WorkbookReader& reader, std::size_t index) {
  auto cells = reader.read_sheet(index);
  EXPECT_TRUE(cells) << (cells ? "" : cells.error());
  return cells ? std::move(*cells) : SheetCells{};
}

// A sheet that reads returns "no error", which contains none of the expected fragments, so a case
// cannot pass by accident. Open failures are prefixed "open: ".
std::string read_error(const std::string& bytes, std::size_t index = 0) {
  auto reader = open_workbook(bytes);
  if (!reader) return "open: " + reader.error();
  auto cells = (*reader)->read_sheet(index);
  return cells ? std::string("no error") : cells.error();
}

// ---- writer ----------------------------------------------------------------

TEST(XlsxWriter, WorksheetNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  // A name must be 1 to 31 characters and not blank. An apostrophe may sit inside a name but not
  // at either end. Brackets, the colon, asterisk, question mark, both slashes and a control
  // character are each refused.
  const Case cases[] = {
      {"LOCA", true},          {"", false},           {"   ", false},
      {std::string(31, 'a'), true},                   {std::string(32, 'a'), false},
      {"a'b", true},           {"'ab", false},        {"ab'", false},
      {"a[b", false},          {"a]b", false},        {"a:b", false},
      {"a*b", false},          {"a?b", false},        {"a/b", false},
      {"a\\b", false},         {"a\x01z", false},
  };
  for (const Case& c : cases) {
    XlsxWriter w;
    EXPECT_EQ(static_cast<bool>(w.add_worksheet(c.name)), c.ok) << c.name;
  }
  // Characters count in UTF-16 code units: 15 emoji are 30, 16 are 32.
  std::string emoji15, emoji16;
  for (int i = 0; i < 15; ++i) emoji15 += "\xF0\x9F\x98\x80";
  emoji16 = emoji15 + "\xF0\x9F\x98\x80";
  XlsxWriter w;
  EXPECT_TRUE(w.add_worksheet(emoji15));
  EXPECT_FALSE(w.add_worksheet(emoji16));
}

TEST(XlsxWriter, CellLimitsAndOrder) {
  XlsxWriter w;
  EXPECT_FALSE(w.write_string(0, 0, "x")) << "no worksheet yet";
  ASSERT_TRUE(w.add_worksheet("S"));
  // 16383 is the zero-based index of XFD, the last column, and 16384 is one past it.
  EXPECT_TRUE(w.set_column_width(16383, 20));
  EXPECT_FALSE(w.set_column_width(16384, 20));
  // The text limit is 32767 UTF-16 code units, and ASCII texts of 32767 and 32768 characters fall
  // on either side of it.
  EXPECT_TRUE(w.write_string(0, 1, std::string(32767, 'a')));
  EXPECT_FALSE(w.write_string(0, 2, std::string(32768, 'a')));
  std::string emoji;
  for (int i = 0; i < 16384; ++i) emoji += "\xF0\x9F\x98\x80";  // 32,768 code units in 65,536 bytes
  EXPECT_FALSE(w.write_string(0, 3, emoji));
  // 16383 emoji make 32766 code units, under the limit, though their 65,532 bytes are well over
  // it, so units are counted and bytes are not.
  emoji.resize(emoji.size() - 4);
  EXPECT_TRUE(w.write_string(0, 3, emoji));
  // Rows and columns are zero-based, so 16384 and 1048576 are each one past the end. The call at
  // 1048575, 16383 writes XFD1048576.
  EXPECT_FALSE(w.write_string(0, 16384, "x"));
  EXPECT_FALSE(w.write_string(1048576, 0, "x"));
  EXPECT_TRUE(w.write_string(1048575, 16383, "last"));
  EXPECT_FALSE(w.write_string(1048575, 16383, "again")) << "cells come row by row, left to right";
  EXPECT_FALSE(w.set_column_width(0, 10)) << "widths come before the first cell";
  EXPECT_TRUE(w.write_string(5, 0, "")) << "the empty text stores nothing, wherever it is";
  ASSERT_TRUE(w.build());
}

TEST(XlsxWriter, BuildAddsASheetWhenThereIsNoneAndRefusesNamesEqualWithoutCase) {
  XlsxWriter empty;
  auto bytes = empty.build();
  ASSERT_TRUE(bytes);
  auto reader = open_ok(*bytes);
  EXPECT_EQ(reader->sheet_names(), std::vector<std::string>{"Sheet1"});

  // Names are compared after case folding: ß folds to ss, so "Straße" and "STRASSE" clash even
  // though their byte lengths differ. Both add_worksheet calls succeed, and only build refuses.
  for (const auto& [a, b] : {std::pair{"LOCA", "loca"}, std::pair{"Straße", "STRASSE"}}) {
    XlsxWriter w;
    ASSERT_TRUE(w.add_worksheet(a));
    ASSERT_TRUE(w.add_worksheet(b));
    auto built = w.build();
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("equal without case"), std::string::npos) << built.error();
  }
}

// Two separate writers given the same calls must produce identical packages, so nothing that
// varies between runs may reach the output.
TEST(XlsxWriter, TheSameWorkbookGivesTheSameBytes) {
  auto build = [] {
    XlsxWriter w;
    EXPECT_TRUE(w.add_worksheet("A"));
    EXPECT_TRUE(w.set_column_width(0, 13));
    EXPECT_TRUE(w.write_string(0, 0, "HEADING"));
    return *w.build();
  };
  EXPECT_EQ(build(), build());
}

// Every text reads back as written, whatever XML makes of it.
TEST(XlsxWriter, TextsRoundTripThroughTheReader) {
  // Each text tests one escape. NUL, U+FFFE, U+FFFF and 0x1F are not allowed in XML 1.0. CR and
  // CRLF would be turned into LF by an XML parser. Edge spaces and tabs must be preserved. A
  // literal _x0041_ has to survive the reader's _xHHHH_ decoding. &<>"' need entities. "12.50"
  // must stay text.
  const std::vector<std::string> texts = {
      std::string("nul\0inside", 10), "cr\rlf\nboth\r\n", "\ttabbed\t", "  spaces  ", "_x0041_",
      "_x005F_x0041_", "a__x0041_b", "&<>\"'", "\xF0\x9F\x98\x80 emoji", "\xEF\xBF\xBE\xEF\xBF\xBF",
      "\x1F\x7F", "12.50",
  };
  XlsxWriter w;
  ASSERT_TRUE(w.add_worksheet("Texts & \"quotes\""));
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_TRUE(w.write_string(static_cast<std::uint32_t>(i), 1, texts[i]));
  auto bytes = w.build();
  ASSERT_TRUE(bytes);
  auto reader = open_ok(*bytes);
  EXPECT_EQ(reader->sheet_names(), std::vector<std::string>{"Texts & \"quotes\""});
  const SheetCells cells = read_ok(*reader, 0);
  ASSERT_EQ(cells.rows().size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const CellValue v = cells.value(i);
    EXPECT_EQ(v.kind, CellKind::Text);
    EXPECT_EQ(v.text, texts[i]) << i;
  }
}

// ---- reader ----------------------------------------------------------------

TEST(XlsxReader, SharedStringsJoinRunsAndLeavePhoneticGuidesOut) {
  // The second entry joins "ri" and "ch ", keeping the trailing space and dropping the rPh guide,
  // which gives "rich ". In the third, _x0041_ gives A and _x005F_ gives an underscore, and that
  // underscore is not rejoined with the x0042_ after it, which gives "A_x0042_".
  const std::string sst =
      "<sst xmlns=\"x\" count=\"3\" uniqueCount=\"3\"><si><t>plain</t></si>"
      "<si><r><t>ri</t></r><r><rPr/><t xml:space=\"preserve\">ch </t></r><rPh><t>guide</t></rPh></si>"
      "<si><t>_x0041__x005F_x0042_</t></si></sst>";
  const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                           "<c r=\"C1\" t=\"s\"><v>2</v></c></row>";
  auto reader = open_ok(xlsx_of({{"S", sheet_xml(rows)}}, sst));
  const SheetCells cells = read_ok(*reader, 0);
  EXPECT_EQ(cells.value(0).text, "plain");
  EXPECT_EQ(cells.value(1).text, "rich ");
  EXPECT_EQ(cells.value(2).text, "A_x0042_");
}

TEST(XlsxReader, CellKinds) {
  // Styles index cellXfs only, and the cellStyleXfs entry with format 14 must not turn cells into
  // dates. By s: 0 is General, 1 is built-in 14 (a date), 2 is 164 (a date), 3 is 165 ([h]:mm, a
  // span), 4 is 166, whose letters d and y sit inside quotes, and 5 is built-in 2.
  const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/><numFmt numFmtId=\"166\" formatCode=\"&quot;day&quot; 0.0\"/>"
      "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
      "<xf numFmtId=\"166\"/><xf numFmtId=\"2\"/></cellXfs></styleSheet>";
  // J1 has t="str", so its cached 0.1 stays text. K1 with t="d" keeps its ISO text. N1's 1E-3
  // shows an exponent parsed to 0.001.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>0.1</v></c><c r=\"B1\" s=\"1\"><v>45292.75</v></c>"
      "<c r=\"C1\" s=\"2\"><v>45292</v></c><c r=\"D1\" s=\"3\"><v>1.5</v></c><c r=\"E1\" s=\"4\"><v>2</v></c>"
      "<c r=\"F1\" s=\"5\"><v>3</v></c><c r=\"G1\" t=\"b\"><v>1</v></c><c r=\"H1\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"I1\" t=\"e\"><v>#SPILL!</v></c><c r=\"J1\" t=\"str\"><f>A1&amp;\"\"</f><v>0.1</v></c>"
      "<c r=\"K1\" t=\"d\"><v>2026-01-01T00:00:00</v></c><c r=\"L1\" t=\"inlineStr\"><is><t>in</t></is></c>"
      "<c r=\"M1\"/><c r=\"N1\" t=\"n\"><v>1E-3</v></c></row>";
  auto reader = open_ok(xlsx_of({{"S", sheet_xml(rows)}}, "", styles, "date1904=\"1\""));
  const SheetCells cells = read_ok(*reader, 0);
  const auto row = cells.rows()[0];
  EXPECT_EQ(row.count, 13u);  // M1 holds nothing
  auto at = [&](std::uint32_t c) { return cells.at(row, c); };
  EXPECT_EQ(at(0).kind, CellKind::Float);
  EXPECT_EQ(at(0).number, 0.1);
  EXPECT_EQ(at(1).kind, CellKind::DateTimeSerial);
  EXPECT_TRUE(at(1).date1904);
  EXPECT_FALSE(at(1).duration);
  EXPECT_EQ(at(2).kind, CellKind::DateTimeSerial);
  EXPECT_TRUE(at(3).duration);
  EXPECT_EQ(at(4).kind, CellKind::Float) << "quoted text in a format code is no date";
  EXPECT_EQ(at(5).kind, CellKind::Float);
  EXPECT_TRUE(at(6).kind == CellKind::Boolean && at(6).boolean);
  EXPECT_TRUE(at(7).kind == CellKind::Error && at(7).error == CellError::NA);
  EXPECT_EQ(at(8).text, "#SPILL!");
  EXPECT_TRUE(at(9).kind == CellKind::Text && at(9).text == "0.1");
  EXPECT_EQ(at(10).kind, CellKind::DateTimeIso);
  EXPECT_EQ(at(11).text, "in");
  EXPECT_EQ(at(13).number, 0.001);
}

// A number format shows a date, a time of day alone or a span; below one
// day only the time of day alone is a time with no date.
TEST(XlsxReader, NumberFormatsOfDatesTimesOfDayAndSpans) {
  enum Shows { Number, Date, TimeOfDay, Span };
  // A letter m next to h or s counts as minutes, so hh:mm and mm:ss are times of day, while mmm or
  // d alone is a date. A day letter beside a time, as in hh:mm dd, makes a date, and [h] makes a
  // span. The [$-409] prefix, the ;@ section and quoted text leave the kind as the other letters
  // set it, so "at" 0 stays a number.
  const std::pair<std::string, Shows> formats[] = {
      {"hh:mm", TimeOfDay},           {"h:mm AM/PM", TimeOfDay},     {"mm:ss", TimeOfDay},
      {"[$-409]h:mm:ss;@", TimeOfDay}, {"hh&quot;h&quot;mm", TimeOfDay}, {"h:mm a/p", TimeOfDay},
      {"yyyy-mm-dd hh:mm", Date},      {"mmm", Date},                  {"m/d/yy h:mm", Date},
      {"d", Date},                     {"hh:mm dd", Date},             {"[h]:mm", Span},
      {"0.00", Number},                {"&quot;at&quot; 0", Number},
  };
  std::string styles = "<styleSheet><numFmts>";
  std::string xfs;
  for (std::size_t i = 0; i < std::size(formats); ++i) {
    styles += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + formats[i].first + "\"/>";
    xfs += "<xf numFmtId=\"" + std::to_string(164 + i) + "\"/>";
  }
  // The built-in formats by id: times of day, a date and time, a span.
  const std::pair<int, Shows> builtins[] = {{20, TimeOfDay}, {21, TimeOfDay}, {45, TimeOfDay}, {47, TimeOfDay},
                                            {14, Date},      {22, Date},      {46, Span}};
  for (const auto& [id, shows] : builtins) xfs += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
  styles += "</numFmts><cellXfs>" + xfs + "</cellXfs></styleSheet>";
  std::string row = "<row r=\"1\">";
  const std::size_t count = std::size(formats) + std::size(builtins);
  // Every cell holds 0.75, less than a day, so only the style decides the kind. Cells have no r
  // attribute and follow on from A, and s equals the cell's place, so cell i takes xf i.
  for (std::size_t i = 0; i < count; ++i) row += "<c s=\"" + std::to_string(i) + "\"><v>0.75</v></c>";
  auto reader = open_ok(xlsx_of({{"S", sheet_xml(row + "</row>")}}, "", styles));
  const SheetCells cells = read_ok(*reader, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const CellValue v = cells.value(i);
    const Shows shows = i < std::size(formats) ? formats[i].second : builtins[i - std::size(formats)].second;
    const std::string name =
        i < std::size(formats) ? formats[i].first : "built-in " + std::to_string(builtins[i - std::size(formats)].first);
    EXPECT_EQ(v.kind, shows == Number ? CellKind::Float : CellKind::DateTimeSerial) << name;
    EXPECT_EQ(v.time_of_day, shows == TimeOfDay) << name;
    EXPECT_EQ(v.duration, shows == Span) << name;
  }
}

// The program that wrote a workbook, as its extended properties name it,
// decides how the first days of its 1900 day base count.
TEST(XlsxReader, TheProducerOfTheWorkbookCountsItsDays) {
  const auto app = [](const std::string& application) {
    return "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>" + application + "</Application><AppVersion>15.0000</AppVersion></Properties>";
  };
  // Only the first name, which carries the suite's name with its own capitals, yields Straight.
  // The lower-case spelling, names that mention Excel, a missing part and one that does not parse
  // all give Excel.
  const std::pair<std::string, DayCount1900> cases[] = {
      {app("LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2"), DayCount1900::Straight},
      {app("Microsoft Excel"), DayCount1900::Excel},
      {app("Microsoft Excel Compatible / Openpyxl 3.1.5"), DayCount1900::Excel},
      {app("libreoffice"), DayCount1900::Excel},
      {"", DayCount1900::Excel},                         // no extended properties
      {"<Properties><Application>LibreOffice", DayCount1900::Excel},  // a part that does not read
  };
  for (const auto& [app_xml, days] : cases) {
    auto reader = open_ok(xlsx_of({{"S", sheet_xml("")}}, "", "", "", app_xml));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->day_count_1900(), days) << app_xml;
  }
}

// The first row, with no r, is row 0. After r="4" (index 3), the next unnumbered row is index 4. A
// cell without r takes the column after the previous cell, so the one after C4 is D4, index 3.
// Every element carries the x: prefix.
TEST(XlsxReader, PlacesWithoutReferencesFollowOnAndPrefixesAreIgnored) {
  const std::string xml = std::string("<x:worksheet xmlns:x=\"") + testing::kMain +
                          "\"><x:sheetData><x:row><x:c t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c>"
                          "<x:c><x:v>1</x:v></x:c></x:row><x:row r=\"4\"><x:c r=\"C4\"><x:v>2</x:v></x:c>"
                          "<x:c><x:v>3</x:v></x:c></x:row><x:row><x:c><x:v>4</x:v></x:c></x:row>"
                          "</x:sheetData></x:worksheet>";
  auto reader = open_ok(xlsx_of({{"S", xml}}));
  const SheetCells cells = read_ok(*reader, 0);
  ASSERT_EQ(cells.rows().size(), 3u);
  EXPECT_EQ(cells.rows()[0].row, 0u);
  EXPECT_EQ(cells.rows()[1].row, 3u);
  EXPECT_EQ(cells.rows()[2].row, 4u);
  EXPECT_EQ(cells.at(cells.rows()[0], 1).number, 1);
  EXPECT_EQ(cells.at(cells.rows()[1], 3).number, 3);
}

// Sheets come back in workbook order, not sorted by name. The chart sheet at index 1 reads as
// empty, and the hidden sheet is still listed.
TEST(XlsxReader, SheetsInWorkbookOrderHiddenAndChartSheetsIncluded) {
  auto reader = open_ok(xlsx_of({{"Zeta", sheet_xml(text_cell("A1", "z"))},
                                 {"Chart", ""},
                                 {"Alpha", sheet_xml(text_cell("B2", "a")), "state=\"hidden\""}}));
  EXPECT_EQ(reader->sheet_names(), (std::vector<std::string>{"Zeta", "Chart", "Alpha"}));
  EXPECT_TRUE(read_ok(*reader, 1).empty());
  EXPECT_EQ(read_ok(*reader, 2).value(0).text, "a");
}

TEST(XlsxReader, BadReferencesAndIndexesAreRefused) {
  struct Case {
    std::string row;
    std::string error;
  };
  // Each case breaks one rule. XFE is one column past XFD. A1048577 is one row past the end, and
  // A0 has no row 0. 1A puts digits before letters. Index 1 overruns the one-entry list, and x is
  // not an index.
  const Case cases[] = {
      {"<row><c r=\"XFE1\"><v>1</v></c></row>", "lies past the last cell XFD1048576"},
      {"<row><c r=\"A1048577\"><v>1</v></c></row>", "lies past the last cell XFD1048576"},
      {"<row><c r=\"A0\"><v>1</v></c></row>", "is not a cell"},
      {"<row><c r=\"1A\"><v>1</v></c></row>", "is not a cell"},
      {"<row r=\"1048577\"><c><v>1</v></c></row>", "lies past the last row"},
      {"<row><c r=\"A1\" t=\"s\"><v>1</v></c></row>", "shared string index 1 is out of range"},
      {"<row><c r=\"A1\" t=\"s\"><v>x</v></c></row>", "is not a number"},
  };
  const std::string sst = "<sst><si><t>only</t></si></sst>";
  for (const Case& c : cases) {
    const std::string error = read_error(xlsx_of({{"S", sheet_xml(c.row)}}, sst));
    EXPECT_NE(error.find(c.error), std::string::npos) << c.row << ": " << error;
  }
}

// A compound file signature with a zeroed header is detected as XLS yet fails to open. A ZIP
// holding xl/workbook.bin counts as XLSB even though its part is one byte. A mimetype entry naming
// a spreadsheet gives Ods. Other ZIPs and plain text are Unknown.
TEST(WorkbookFormat, DetectionOrder) {
  using testing::zip_of;
  struct Case {
    std::string bytes;
    WorkbookFormat format;
    std::string error;
  };
  const std::string cfb = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
  const Case cases[] = {
      {"", WorkbookFormat::Unknown, "Cannot detect file format"},
      {"\"GROUP\",\"PROJ\"\r\n", WorkbookFormat::Unknown, "Cannot detect file format"},
      {cfb, WorkbookFormat::Xls, "Cannot detect file format: the compound file header is damaged"},
      {zip_of({{"xl/workbook.bin", "x"}}), WorkbookFormat::Xlsb, "xl/workbook.bin: the part ends inside a record header"},
      {zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}),
       WorkbookFormat::Ods, ""},
      {zip_of({{"readme.txt", "hello"}}), WorkbookFormat::Unknown, "Cannot detect file format"},
      {xlsx_of({{"S", sheet_xml("")}}), WorkbookFormat::Xlsx, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_workbook_format(c.bytes), c.format) << c.error;
    auto reader = open_workbook(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(reader);
    } else {
      ASSERT_FALSE(reader);
      // The error must begin with the expected text (find returns 0), so nothing may be put in
      // front of it.
      EXPECT_EQ(reader.error().find(c.error), 0u) << reader.error();
    }
  }
}

}  // namespace
}  // namespace borelith::excel
