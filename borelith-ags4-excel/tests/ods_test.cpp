// The ODS reader on content.xml written by hand: repeats (never expanded
// when empty, expanded within bounds and budget when not), covered cells,
// typed values and cell text, sheets read in one paused pass, refusals.
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>

#include <gtest/gtest.h>

#include "format_files.h"

namespace borelith::excel {
namespace {

using testing::cell_at;
using testing::read_cells;
using testing::refusal;
using testing::ods_of;
using testing::ods_text;

// Wraps rows that are already formed in one table:table element, which the reader then lists as a
// sheet under `name`.
std::string table(const std::string& name, const std::string& rows) {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}
// `attributes` is pasted straight after the element name, so it must begin with a space, as each
// caller's attribute text does.
std::string row(const std::string& cells, const std::string& attributes = "") {
  return "<table:table-row" + attributes + ">" + cells + "</table:table-row>";
}
// What a spreadsheet program ends every sheet with.
const std::string kEmptyTail =
    row("<table:table-cell table:number-columns-repeated=\"16384\"/>", " table:number-rows-repeated=\"1048560\"");

// The bytes must outlive the reader.
std::unique_ptr<WorkbookReader> open(const std::string& ods) {
  auto reader = open_workbook(ods);
  // Turns a refused package into an exception that carries the reader's error text, so a test that
  // cannot open its workbook stops at this point.
  if (!reader) throw std::runtime_error(reader.error());
  return std::move(*reader);
}

// Traces the row and column positions through repeats: empty repeats move the position on without
// storing cells, while a non-empty repeat stores one copy for each column or row it covers.
TEST(Ods, RepeatsExpandOnlyWhenNotEmpty) {
  // Row 0 has two empty columns, then X over columns 2 to 4, then 16379 empty columns, which
  // reaches exactly 16384. Rows 1 and 2 come from one element repeated twice: D, then a spanning
  // columns 1 and 2, then the covered cell, then b at column 3. Five empty rows (3 to 7) put last
  // at row 8. The 1048560 rows of kEmptyTail then end at row 1048568, still inside the sheet.
  const std::string rows =
      row("<table:table-cell table:number-columns-repeated=\"2\"/>" + ods_text("X", " table:number-columns-repeated=\"3\"") +
          "<table:table-cell table:number-columns-repeated=\"16379\"/>") +
      row(ods_text("D") + ods_text("a", " table:number-columns-spanned=\"2\"") + "<table:covered-table-cell/>" +
              ods_text("b"),
          " table:number-rows-repeated=\"2\"") +
      row("<table:table-cell table:number-columns-repeated=\"16384\"/>", " table:number-rows-repeated=\"5\"") +
      row(ods_text("last")) + kEmptyTail;
  const SheetCells sheet = read_cells(ods_of(table("S", rows)));
  // Only rows 0, 1, 2 and 8 hold anything, so four rows are kept. The widest of them ends at
  // column 4, which gives width 5 from column 0.
  ASSERT_EQ(sheet.rows().size(), 4u);
  EXPECT_EQ(sheet.first_column(), 0u);
  EXPECT_EQ(sheet.width(), 5u);
  for (std::uint32_t c = 2; c < 5; ++c) EXPECT_EQ(cell_at(sheet, 0, c).text, "X");
  for (std::uint32_t r = 1; r < 3; ++r) {
    EXPECT_EQ(cell_at(sheet, r, 0).text, "D");
    EXPECT_EQ(cell_at(sheet, r, 1).text, "a");
    EXPECT_EQ(cell_at(sheet, r, 2).kind, CellKind::Empty);  // covered by the cell before
    EXPECT_EQ(cell_at(sheet, r, 3).text, "b");
  }
  // rows() keeps absolute row numbers, not positions: 1 + 2 + 5 rows come before last, so it sits
  // at row 8.
  EXPECT_EQ(sheet.rows()[3].row, 8u);
  EXPECT_EQ(cell_at(sheet, 8, 0).text, "last");
}

TEST(Ods, TypedValuesAndCellText) {
  // Each cell takes its own column, from 0 to 10, so each check below reads one kind of cell.
  const std::string cells =
      "<table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1.50</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"><text:p>25%</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-02T18:00:00\"><text:p>02/01/24</text:p>"
      "</table:table-cell>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT30H00M00S\"><text:p>30:00</text:p>"
      "</table:table-cell>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p>"
      "</table:table-cell>"
      "<table:table-cell office:value-type=\"string\" office:string-value=\"ab\"><text:p>shown</text:p>"
      "</table:table-cell>"
      "<table:table-cell office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\">"
      "<text:p>#DIV/0!</text:p></table:table-cell>"
      // A comment is not cell text; spaces, tabs, line breaks and spans are.
      "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>a note</text:p></office:annotation>"
      "<text:p>two<text:s text:c=\"2\"/>sp<text:tab/>t<text:span>ab</text:span></text:p><text:p>line"
      "<text:line-break/>2</text:p></table:table-cell>"
      "<table:table-cell><text:p>untyped</text:p></table:table-cell>"
      "<table:table-cell><office:annotation><text:p>only a note</text:p></office:annotation></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"2\"/>";
  const SheetCells sheet = read_cells(ods_of(table("S", row(cells))));
  EXPECT_EQ(cell_at(sheet, 0, 0).kind, CellKind::Float);
  // The typed attribute wins over the shown text: the cell holds 1.5, not the shown 1.50. Likewise
  // the percentage cell holds 0.25, not 25%.
  EXPECT_EQ(cell_at(sheet, 0, 0).number, 1.5);
  EXPECT_EQ(cell_at(sheet, 0, 1).number, 0.25);
  EXPECT_EQ(cell_at(sheet, 0, 2).kind, CellKind::DateTimeIso);
  // Date and time values keep their ISO text exactly as written, so PT30H stays thirty hours in
  // full.
  EXPECT_EQ(cell_at(sheet, 0, 2).text, "2024-01-02T18:00:00");
  EXPECT_EQ(cell_at(sheet, 0, 3).kind, CellKind::DurationIso);
  EXPECT_EQ(cell_at(sheet, 0, 3).text, "PT30H00M00S");
  EXPECT_TRUE(cell_at(sheet, 0, 4).boolean);
  // A string-value attribute takes the place of the shown paragraph text.
  EXPECT_EQ(cell_at(sheet, 0, 5).text, "ab");
  EXPECT_EQ(cell_at(sheet, 0, 6).kind, CellKind::Error);
  // Under calcext's error type the cell becomes the Div0 error that matches the shown #DIV/0!,
  // even though its string value is empty.
  EXPECT_EQ(cell_at(sheet, 0, 6).error, CellError::Div0);
  // text:c=2 gives two spaces and text:tab gives a tab. Span text is kept. A new paragraph and a
  // text:line-break each give a newline. The annotation's text is dropped.
  EXPECT_EQ(cell_at(sheet, 0, 7).text, "two  sp\ttab\nline\n2");
  EXPECT_EQ(cell_at(sheet, 0, 8).text, "untyped");
  // A cell whose only content is an annotation counts as empty.
  EXPECT_EQ(cell_at(sheet, 0, 9).kind, CellKind::Empty);
  // A typed cell with no paragraph still keeps its value.
  EXPECT_EQ(cell_at(sheet, 0, 10).number, 2);
}

TEST(Ods, OtherNamespacePrefixesReadAlike) {
  // Elements are matched by the namespaces their prefixes are bound to, not by the usual office:,
  // table: and text: prefixes.
  const std::string content =
      "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><o:body><o:spreadsheet>"
      "<t:table t:name=\"Renamed\"><t:table-row><t:table-cell o:value-type=\"float\" o:value=\"7\" "
      "t:number-columns-repeated=\"2\"/><t:table-cell><x:p>a<x:s x:c=\"3\"/>b</x:p></t:table-cell></t:table-row>"
      "</t:table></o:spreadsheet></o:body></o:document-content>";
  // A package that holds only a mimetype entry and content.xml is enough to open.
  const std::string ods =
      testing::zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  auto reader = open(ods);
  EXPECT_EQ(reader->sheet_names(), std::vector<std::string>{"Renamed"});
  auto sheet = reader->read_sheet(0);
  ASSERT_TRUE(sheet) << sheet.error();
  // The float is repeated twice, so it fills columns 0 and 1 and the text cell lands at column 2;
  // x:c=3 gives the three spaces.
  EXPECT_EQ(cell_at(*sheet, 0, 1).number, 7);
  EXPECT_EQ(cell_at(*sheet, 0, 2).text, "a   b");
}

TEST(Ods, SheetsAreReadInOrderAndAgain) {
  // Every sheet ends with the 1048560-row empty tail, so each read has to pass such tails cheaply.
  // The order 0, 1, 3, 4, 2, 0 skips ahead, goes back and reads a sheet twice. Each read must
  // still return that sheet's own first cell.
  std::string tables;
  for (int i = 0; i < 5; ++i)
    tables += table("S" + std::to_string(i), row(ods_text("v" + std::to_string(i))) + kEmptyTail);
  const std::string ods = ods_of(tables);
  auto reader = open(ods);
  ASSERT_EQ(reader->sheet_names().size(), 5u);
  for (const std::size_t i : {0u, 1u, 3u, 4u, 2u, 0u}) {
    auto sheet = reader->read_sheet(i);
    ASSERT_TRUE(sheet) << i << ": " << sheet.error();
    EXPECT_EQ(cell_at(*sheet, 0, 0).text, "v" + std::to_string(i));
  }
}

// A time value of a day or more under a DT UNIT with a date counts from
// the document's null date, 1899-12-30 unless it names another; one below
// a day is a time alone.
TEST(Ods, TimeValuesOfADayOrMoreCountFromTheNullDate) {
  // A time cell with no shown text, so office:time-value alone carries its value.
  const auto time = [](const std::string& value) {
    return "<table:table-cell office:value-type=\"time\" office:time-value=\"" + value + "\"/>";
  };
  // The rows are HEADING, UNIT and TYPE, then two DATA rows; the second DATA row is spreadsheet
  // row 5, the row that the warning names.
  const std::string sheet =
      table("DATE", row(ods_text("HEADING") + ods_text("DATE_AT")) +
                        row(ods_text("UNIT") + ods_text("yyyy-mm-ddThh:mm")) + row(ods_text("TYPE") + ods_text("DT")) +
                        row(ods_text("DATA") + time("PT36H")) + row(ods_text("DATA") + time("PT1H30M")));
  // A calculation-settings element that names `day` as the null date. It is placed before the
  // table in content.xml.
  const auto settings = [](const std::string& day) {
    return "<table:calculation-settings><table:null-date table:date-value=\"" + day +
           "\" table:value-type=\"date\"/></table:calculation-settings>";
  };
  // PT36H lies a day and twelve hours past the null date: 1899-12-30 plus 36 h gives
  // 1899-12-31T12:00, and 1904-01-01 gives 1904-01-02T12:00. With no settings the reader counts
  // from 1899-12-30.
  for (const auto& [null_date, first] : {std::pair{std::string(), "1899-12-31T12:00"},
                                         std::pair{settings("1899-12-30"), "1899-12-31T12:00"},
                                         std::pair{settings("1904-01-01"), "1904-01-02T12:00"},
                                         std::pair{settings("1900-01-01"), "1900-01-02T12:00"}}) {
    auto converted = convert_workbook_to_ags4(ods_of(null_date + sheet), true);
    ASSERT_TRUE(converted) << converted.error().message();
    const std::string ags4 = converted->joined();
    // PT1H30M is under a day, so it is written as 01:30:00 whatever the null date is.
    EXPECT_NE(ags4.find("\"DATA\",\"" + std::string(first) + "\"\r\n\"DATA\",\"01:30:00\"\r\n"), std::string::npos)
        << null_date << "\n" << ags4;
    // Only the value under a day raises a warning, and each null date gives exactly that one.
    EXPECT_EQ(converted->stats.warnings,
              std::vector<std::string>{"DATE: DATE_AT (column B, UNIT yyyy-mm-ddThh:mm): 1 time of day written in "
                                       "full, as it has no date the UNIT could show (first in row 5)"});
  }
}

TEST(Ods, HostileRepeatsAndDamagedPackagesAreRefused) {
  // One non-empty cell repeated over all 16384 columns and 1048576 rows makes about 1.7 × 10^10
  // cells, against the 16777216 allowed in the expected refusal.
  const std::string one_cell_everywhere = table(
      "S", row(ods_text("x", " table:number-columns-repeated=\"16384\""), " table:number-rows-repeated=\"1048576\""));
  struct Case {
    std::string name;
    std::string file;
    std::string refusal;
  };
  // 16384 empty cells fill columns A to XFD, so the next cell would fall in column 16385, and
  // 16385 repeats go one column past in the same way. 1048577 repeated rows pass row 1048576 by
  // one. The repeat of 2^64 − 1 is reported at row 1099511627777, which is 2^40 + 1: the huge
  // count stops there rather than wrapping to a small row. text:c=4000000000 asks for four
  // gigabytes of spaces.
  const Case cases[] = {
      {"one non-empty cell repeated over the whole sheet", ods_of(one_cell_everywhere),
       "open xlsx: content.xml: row 2: the workbook holds more than 16777216 non-empty cells, far more than an "
       "AGS4 workbook of its size needs; refused as a likely cell bomb"},
      {"a cell past the last column",
       ods_of(table("S", row("<table:table-cell table:number-columns-repeated=\"16384\"/>" + ods_text("x")))),
       "a cell in row 1 lies past the last column XFD"},
      {"a repeat past the last column", ods_of(table("S", row(ods_text("x", " table:number-columns-repeated=\"16385\"")))),
       "lies past the last column XFD"},
      {"rows repeated past the last row",
       ods_of(table("S", row(ods_text("x"), " table:number-rows-repeated=\"1048577\""))),
       "row 1 and its repeats lie past the last row 1048576"},
      {"a cell after empty rows repeated beyond all counting",
       ods_of(table("S", row("<table:table-cell/>", " table:number-rows-repeated=\"18446744073709551615\"") +
                             row(ods_text("x")))),
       "row 1099511627777 and its repeats lie past the last row 1048576"},
      {"spaces beyond the budget",
       ods_of(table("S", row("<table:table-cell><text:p><text:s text:c=\"4000000000\"/></text:p></table:table-cell>"))),
       "likely cell bomb"},
      {"an encrypted package", ods_of(table("S", ""), "<manifest:encryption-data/>"),
       "open xlsx: the workbook is password-protected (encrypted)"},
      {"content.xml that is not XML", ods_of("<table:table"), "open xlsx: content.xml: "},
  };
  // The check only asks that the expected piece appear somewhere in the refusal text, so each case
  // names just the part of the message that marks it.
  for (const Case& c : cases) {
    const std::string error = refusal(c.file);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace borelith::excel
