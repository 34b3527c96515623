// Workbooks to AGS4: which sheets, columns and rows become a group, and the
// text written for them.
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "workbook_files.h"

namespace borelith::excel {
namespace {

using testing::Sheet;
using testing::xlsx_of;

// A worksheet from rows of cells: "" leaves a cell out, "=1.5" is a
// numeric cell, anything else a text cell.
std::string grid(const std::vector<std::vector<std::string>>& rows) {
  // Builds each row as <row r="N"> with N counting from 1, so the first vector is sheet row 1 and
  // the cells of each vector fill columns A onward.
  std::string xml;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      // An empty string writes no <c> at all, so the cell is absent rather than an empty text, as
      // in a UNIT row whose first cell is left out.
      if (v.empty()) continue;
      // The column letter is 'A' plus the index, one letter per column, so references run from A
      // to Z; row index 3 and column index 3 give D4.
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
      // A leading '=' makes a cell with only <v> and no t attribute, which is a number, and the
      // '=' is cut off, so "=12.5" becomes <v>12.5</v>. Any other value goes in as an inline
      // string, so grid cannot make a text that starts with '='.
      xml += v[0] == '=' ? "<c r=\"" + ref + "\"><v>" + v.substr(1) + "</v></c>" : testing::text_cell(ref, v);
    }
    xml += "</row>";
  }
  return testing::sheet_xml(xml);
}

// What convert returns. On success it holds the AGS4 text and the statistics, with error empty. On
// failure it holds only the error message, with ags4 empty and default stats.
struct Result {
  std::string ags4;
  ExcelStats stats;
  std::string error;
};

// Packs the sheets into an XLSX with xlsx_of, with no shared strings, styles or app properties,
// and converts it. format_numeric_columns is passed straight through and defaults to on.
Result convert(const std::vector<Sheet>& sheets, bool format_numeric_columns = true) {
  auto converted = convert_workbook_to_ags4(xlsx_of(sheets), format_numeric_columns);
  if (!converted) return {"", {}, converted.error().message()};
  return {converted->joined(), converted->stats, ""};
}

// Builds one AGS4 record: each field in double quotes, commas between them, ending in CR LF. For
// example, rec({"GROUP","LOCA"}) gives "GROUP","LOCA" then CR LF. Fields go in unchanged, so the
// tests keep quotes out of them.
std::string rec(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ",\"" : "\"") + fields[i] + "\"";
  return out + "\r\n";
}

TEST(WorkbookToAgs4, BytesThatAreNoWorkbook) {
  // The empty input and bytes that are already AGS4 text both fail when the xlsx is opened, with
  // the same message.
  for (const std::string& bytes : {std::string(), std::string("\"GROUP\",\"PROJ\"\r\n")}) {
    auto converted = convert_workbook_to_ags4(bytes, true);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().message(), "schema error: open xlsx: Cannot detect file format");
  }
}

TEST(WorkbookToAgs4, TheTagColumnAndTheHeadingsLeftAndRightOfIt) {
  // The tag column is B here, found from the lower-case "heading". The headings to its left
  // (LOCA_ID in A) and to its right (LOCA_GL in C) are both kept in sheet order, and each record
  // starts with its tag.
  const Result r = convert({{"LOCA", grid({{"LOCA_ID", "heading", "LOCA_GL"},
                                           {"", "UNIT", "m"},
                                           {"", "TYPE", "2DP"},
                                           {"BH1", "DATA", "=12.5"}})}});
  ASSERT_EQ(r.error, "");
  // The group takes the sheet name. The missing UNIT under LOCA_ID is written empty, the missing
  // TYPE as X, and the number 12.5 under 2DP as 12.50.
  EXPECT_EQ(r.ags4, rec({"GROUP", "LOCA"}) + rec({"HEADING", "LOCA_ID", "LOCA_GL"}) + rec({"UNIT", "", "m"}) +
                        rec({"TYPE", "X", "2DP"}) + rec({"DATA", "BH1", "12.50"}));
  EXPECT_EQ(r.stats.sheets_written, 1u);
  EXPECT_EQ(r.stats.rows_written, 1u);
  EXPECT_TRUE(r.stats.warnings.empty());
}

TEST(WorkbookToAgs4, SheetsThatAreNoGroup) {
  // Notes has "HEADING " with a trailing space, and Titled has its tag only in the second row, so
  // both are dropped. Blank has no rows and Chart is a chart sheet, so both count as empty. The
  // hidden sheet is still converted, its mixed-case tag "Heading" matched.
  const Result r = convert({{"Notes", grid({{"HEADING ", "LOCA_ID"}})},
                            {"Titled", grid({{"Borehole log"}, {"HEADING", "LOCA_ID"}})},
                            {"Blank", testing::sheet_xml("")},
                            {"Chart", ""},
                            {"Hidden", grid({{"Heading", "LOCA_ID"}, {"DATA", "BH1"}}), "state=\"hidden\""},
                            {"Sheet1", grid({{"HEADING"}, {"DATA"}})}});
  ASSERT_EQ(r.error, "");
  // Warnings come in sheet order, one for each sheet that is not written.
  EXPECT_EQ(r.stats.warnings,
            (std::vector<std::string>{"Worksheet Notes dropped as it does not have a HEADING column.",
                                      "Worksheet Titled dropped as it does not have a HEADING column.",
                                      "Blank: empty sheet, skipped", "Chart: empty sheet, skipped"}));
  // Groups are separated by one empty line. Sheet1 has only its tag column, so every record holds
  // the tag alone. rows_written counts the DATA rows of both groups.
  EXPECT_EQ(r.ags4, rec({"GROUP", "Hidden"}) + rec({"HEADING", "LOCA_ID"}) + rec({"UNIT", ""}) + rec({"TYPE", "X"}) +
                        rec({"DATA", "BH1"}) + "\r\n" + rec({"GROUP", "Sheet1"}) + rec({"HEADING"}) + rec({"UNIT"}) +
                        rec({"TYPE"}) + rec({"DATA"}));
  EXPECT_EQ(r.stats.sheets_written, 2u);
  EXPECT_EQ(r.stats.rows_written, 2u);
}

TEST(WorkbookToAgs4, HeadingsOutsideRule19AreDroppedWithTheirCells) {
  // Of these columns, loca_id (lower case), LOC_ID, LOCA_IDENT and "LOCA ID" fail Rule 19 and go
  // with their data a to d. H has no heading and loses g. LOCA_1 appears in both F and I, and both
  // are kept.
  const Result r = convert({{"LOCA", grid({{"HEADING", "loca_id", "LOC_ID", "LOCA_IDENT", "LOCA ID", "LOCA_1",
                                            "1234_ABCD", "", "LOCA_1"},
                                           {"DATA", "a", "b", "c", "d", "e", "f", "g", "h"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.ags4, rec({"GROUP", "LOCA"}) + rec({"HEADING", "LOCA_1", "1234_ABCD", "LOCA_1"}) +
                        rec({"UNIT", "", "", ""}) + rec({"TYPE", "X", "X", "X"}) + rec({"DATA", "e", "f", "h"}));
  // The warnings come in this order: the Rule 19 drops in column order, then the repeated heading,
  // then the empty heading.
  EXPECT_EQ(r.stats.warnings, (std::vector<std::string>{
                                  "Column loca_id dropped as name does not conform to AGS4 Rule 19.",
                                  "Column LOC_ID dropped as name does not conform to AGS4 Rule 19.",
                                  "Column LOCA_IDENT dropped as name does not conform to AGS4 Rule 19.",
                                  "Column LOCA ID dropped as name does not conform to AGS4 Rule 19.",
                                  "LOCA: heading LOCA_1 repeated in column I; both columns are kept",
                                  "LOCA: column H dropped as its HEADING cell is empty",
                              }));
}

TEST(WorkbookToAgs4, UnitTypeAndDataRows) {
  // The rows come in any order: UNIT twice, with the later m winning over cm, a TYPE row shorter
  // than the headings, an empty row, a tag in mixed case ("Data") and a second HEADING row. After
  // the heading row only UNIT, TYPE and DATA, in that case, are taken.
  const Result r = convert({{"SAMP", grid({{"HEADING", "SAMP_ID", "SAMP_TOP"},
                                           {"UNIT", "", "cm"},
                                           {"DATA", "S1", "1.5"},
                                           {"UNIT", "", "m"},
                                           {"TYPE", "ID"},
                                           {},
                                           {"Data", "S2", "2"},
                                           {"HEADING", "S3", "3"},
                                           {"DATA", "S4"}})}});
  ASSERT_EQ(r.error, "");
  // UNIT and TYPE are written before the DATA rows, whatever their place in the sheet. The short
  // TYPE row gets X for SAMP_TOP, and the missing cell of S4 becomes an empty field. The empty row
  // leaves no trace and no warning.
  EXPECT_EQ(r.ags4, rec({"GROUP", "SAMP"}) + rec({"HEADING", "SAMP_ID", "SAMP_TOP"}) + rec({"UNIT", "", "m"}) +
                        rec({"TYPE", "ID", "X"}) + rec({"DATA", "S1", "1.5"}) + rec({"DATA", "S4", ""}));
  EXPECT_EQ(r.stats.warnings, (std::vector<std::string>{"SAMP: dropped row with HEADING=Data (not UNIT/TYPE/DATA)",
                                                        "SAMP: dropped row with HEADING=HEADING (not UNIT/TYPE/DATA)"}));
  EXPECT_EQ(r.stats.rows_written, 2u);
}

TEST(WorkbookToAgs4, NumericColumnsFollowTheirTypeWhenAsked) {
  // The TYPE " 2dp " is read in any case and with spaces around it, yet written back as given. Row
  // 3 holds numbers, row 4 texts, and row 5 a text, a large number and a gap.
  const std::vector<Sheet> sheets = {
      {"ISPT", grid({{"HEADING", "ISPT_TOP", "ISPT_NVAL", "ISPT_REM"},
                     {"TYPE", " 2dp ", "3SF", "X"},
                     {"DATA", "=0.1", "=12345", "=0.1"},
                     {"DATA", "12.50", "0.012345", "12.5"},
                     {"DATA", "n/a", "=1E+20", ""}})}};
  const Result on = convert(sheets, true);
  ASSERT_EQ(on.error, "");
  // With formatting on, 0.1 under 2DP becomes 0.10, 12345 under 3SF becomes 12300, and 0.1 under X
  // stays 0.1. The texts 12.50 and 0.012345 are kept as written, and 1E+20 is written with all its
  // digits rather than an exponent.
  EXPECT_EQ(on.ags4, rec({"GROUP", "ISPT"}) + rec({"HEADING", "ISPT_TOP", "ISPT_NVAL", "ISPT_REM"}) +
                         rec({"UNIT", "", "", ""}) + rec({"TYPE", " 2dp ", "3SF", "X"}) +
                         rec({"DATA", "0.10", "12300", "0.1"}) + rec({"DATA", "12.50", "0.012345", "12.5"}) +
                         rec({"DATA", "n/a", "100000000000000000000", ""}));
  const Result off = convert(sheets, false);
  // With formatting off, the numbers appear in their plain form and nothing is reported.
  EXPECT_NE(off.ags4.find(rec({"DATA", "0.1", "12345", "0.1"})), std::string::npos) << off.ags4;
  EXPECT_TRUE(off.stats.warnings.empty());
}

// A number is a double whose display the TYPE decides; a text is the value
// as written, re-rendered only when that keeps its value. Either way a
// changed or kept value is reported, once per column.
TEST(WorkbookToAgs4, TheNumericPassChangesNoValueSilently) {
  // Row 3 is the first DATA row, so the row numbers in the warnings start there. Under 2SF the
  // number 155.1 in row 5 becomes 160. The texts 155.1 and 134.8 stay as written, because 160 and
  // 130 would change them. The text 160 needs no change and is not counted.
  const Result r = convert({{"GEOL", grid({{"HEADING", "GEOL_TOP", "GEOL_BASE", "GEOL_DESC"},
                                           {"TYPE", "2SF", "0DP", "2DP"},
                                           {"DATA", "155.1", "=87.2985775371889", "1.5"},
                                           {"DATA", "134.8", "=3", "=2.5"},
                                           {"DATA", "=155.1", "=2.5", "2.505"},
                                           {"DATA", "160", "12", "2.50"}})}});
  ASSERT_EQ(r.error, "");
  // Under 0DP the numbers 87.2985775371889 and 2.5 become 87 and 2, each changed and counted,
  // while 3 is unchanged. Under 2DP the text 1.5 is re-rendered as 1.50, since that keeps its
  // value, but 2.505 is kept as written.
  EXPECT_NE(r.ags4.find(rec({"DATA", "155.1", "87", "1.50"}) + rec({"DATA", "134.8", "3", "2.50"}) +
                        rec({"DATA", "160", "2", "2.505"}) + rec({"DATA", "160", "12", "2.50"})),
            std::string::npos)
      << r.ags4;
  // There is one warning for each column that had a changed or kept value. It gives the counts,
  // singular or plural wording, and the first row of each kind.
  EXPECT_EQ(r.stats.warnings,
            (std::vector<std::string>{
                "GEOL: GEOL_TOP (column B, TYPE 2SF): 1 number rounded to the TYPE, which changed its value (first in "
                "row 5); 2 texts kept as written, as rounding to the TYPE would change their values (first in row 3)",
                "GEOL: GEOL_BASE (column C, TYPE 0DP): 2 numbers rounded to the TYPE, which changed their values "
                "(first in row 3)",
                "GEOL: GEOL_DESC (column D, TYPE 2DP): 1 text kept as written, as rounding to the TYPE would change "
                "its value (first in row 5)"}));
}

// What no rendering to the TYPE can take stays as written, and is reported
// with the rest.
TEST(WorkbookToAgs4, ValuesThatAreNoNumberOfTheTypeAreReported) {
  // A leading space, a comma as the decimal mark, a value beyond the double range and "inf" are
  // all refused, like "abc". Only the last row, 1.5, is shown as 1.50. The five refusals share one
  // warning, first in row 3.
  const Result r = convert({{"GEOL", grid({{"HEADING", "GEOL_TOP"},
                                           {"TYPE", "2DP"},
                                           {"DATA", "abc"},
                                           {"DATA", " 1.5"},
                                           {"DATA", "1,5"},
                                           {"DATA", "1e400"},
                                           {"DATA", "inf"},
                                           {"DATA", "1.5"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_NE(r.ags4.find(rec({"DATA", "abc"}) + rec({"DATA", " 1.5"}) + rec({"DATA", "1,5"}) + rec({"DATA", "1e400"}) +
                        rec({"DATA", "inf"}) + rec({"DATA", "1.50"})),
            std::string::npos)
      << r.ags4;
  EXPECT_EQ(r.stats.warnings, std::vector<std::string>{"GEOL: GEOL_TOP (column B, TYPE 2DP): 5 values kept as written, "
                                                       "as they are no numbers the TYPE can show (first in row 3)"});
}

// Dates a UNIT cannot take are written in full, and a serial that is no
// date is kept as its number, each reported; the first days of 1900 are
// read as the workbook's producer counts them.
TEST(WorkbookToAgs4, DatesTheUnitCannotTakeAreReported) {
  // Cell styles index cellXfs in order: s="1" picks numFmtId 14 and s="2" picks numFmtId 20. Cells
  // without s use the first entry.
  const std::string styles = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"20\"/>"
                             "</cellXfs></styleSheet>";
  // Builds a row of text cells only, in columns A onward, for the HEADING, UNIT and TYPE rows.
  const auto head = [](const std::string& row, const std::vector<std::string>& texts) {
    std::string xml = "<row r=\"" + row + "\">";
    for (std::size_t c = 0; c < texts.size(); ++c)
      xml += testing::text_cell(std::string(1, static_cast<char>('A' + c)) + row, texts[c]);
    return xml + "</row>";
  };
  // Row 4 holds serial 60 under a date UNIT, 0.75 of a day under a date-and-time UNIT, and day
  // 45323 both under a UNIT with a time zone and under d/m/yyyy. Row 5 holds serial 59.
  const std::string sheet = testing::sheet_xml(
      head("1", {"HEADING", "SAMP_DATE", "SAMP_TIME", "SAMP_ZONE", "SAMP_ODD"}) +
      head("2", {"UNIT", "yyyy-mm-dd", "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm+hh:mm", "d/m/yyyy"}) +
      head("3", {"TYPE", "DT", "DT", "DT", "DT"}) +
      "<row r=\"4\">" + testing::text_cell("A4", "DATA") +
      "<c r=\"B4\" s=\"1\"><v>60</v></c><c r=\"C4\" s=\"2\"><v>0.75</v></c><c r=\"D4\" s=\"1\"><v>45323</v></c>"
      "<c r=\"E4\" s=\"1\"><v>45323</v></c></row><row r=\"5\">" +
      testing::text_cell("A5", "DATA") + "<c r=\"B5\" s=\"1\"><v>59</v></c></row>");
  // An app.xml that names LibreOffice as the application changes how the first serials of 1900 are
  // counted.
  const std::string libreoffice =
      "<Properties><Application>LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2</Application>"
      "</Properties>";
  const std::vector<std::string> full_and_reported = {
      "SAMP: SAMP_TIME (column C, UNIT yyyy-mm-ddThh:mm): 1 time of day written in full, as it has no date the UNIT "
      "could show (first in row 4)",
      "SAMP: SAMP_ZONE (column D, UNIT yyyy-mm-ddThh:mm+hh:mm): 1 date or time written in full, as the UNIT asks for "
      "a time zone, which the workbook does not give (first in row 4)",
      "SAMP: SAMP_ODD (column E, UNIT d/m/yyyy): 1 date or time written in full, as the UNIT lays out no date or "
      "time that the check can read (first in row 4)"};
  // Excel's count, the format's own: serial 60 is 29 February 1900.
  auto excel = convert_workbook_to_ags4(xlsx_of({{"SAMP", sheet}}, "", styles), true);
  ASSERT_TRUE(excel) << excel.error().message();
  // Without app.xml, serial 60 has no date and is kept as 60, and serial 59 becomes 1900-02-28.
  // 0.75 of a day is 18:00:00, and 45323 is 2024-02-01, written in full under the UNITs that
  // cannot show it.
  EXPECT_NE(excel->joined().find(rec({"DATA", "60", "18:00:00", "2024-02-01T00:00:00", "2024-02-01T00:00:00"}) +
                                 rec({"DATA", "1900-02-28", "", "", ""})),
            std::string::npos)
      << excel->joined();
  std::vector<std::string> warnings = {
      "SAMP: SAMP_DATE (column B, UNIT yyyy-mm-dd): 1 day number kept as written, as it is no date (first in row 4)"};
  warnings.insert(warnings.end(), full_and_reported.begin(), full_and_reported.end());
  // The day-number warning for column B comes first, then the three written-in-full warnings in
  // column order.
  EXPECT_EQ(excel->stats.warnings, warnings);
  // LibreOffice's count, straight from 1899-12-30.
  auto straight = convert_workbook_to_ags4(xlsx_of({{"SAMP", sheet}}, "", styles, "", libreoffice), true);
  ASSERT_TRUE(straight) << straight.error().message();
  // Counting straight from 1899-12-30, 60 days later is 1900-02-28 and 59 days later is
  // 1900-02-27. A later serial such as 45323 gives the same date under both counts, so only the
  // day-number warning goes away.
  EXPECT_NE(straight->joined().find(rec({"DATA", "1900-02-28", "18:00:00", "2024-02-01T00:00:00",
                                         "2024-02-01T00:00:00"}) +
                                    rec({"DATA", "1900-02-27", "", "", ""})),
            std::string::npos)
      << straight->joined();
  EXPECT_EQ(straight->stats.warnings, full_and_reported);
}

// What a DT column holds that is no date the UNIT lays out (numbers,
// booleans, error values, texts in another layout) is kept as written and
// counted, as is a day number below 0, which Excel shows as no date; a
// date the check holds out of range is written in full and counted.
TEST(WorkbookToAgs4, ValuesOfADtColumnTheCheckRefusesAreReported) {
  // Here s="1" picks numFmtId 14 and s="2" picks numFmtId 2. The cell with s="2" and the unstyled
  // cell are treated as plain numbers, not dates.
  const std::string styles = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"2\"/>"
                             "</cellXfs></styleSheet>";
  // Empty strings leave the cell out, so these rows may be shorter than the headings.
  const auto text_row = [](int row, const std::vector<std::string>& texts) {
    std::string xml = "<row r=\"" + std::to_string(row) + "\">";
    for (std::size_t c = 0; c < texts.size(); ++c)
      if (!texts[c].empty())
        xml += testing::text_cell(std::string(1, static_cast<char>('A' + c)) + std::to_string(row), texts[c]);
    return xml + "</row>";
  };
  // Builds a DATA row from ready-made cells. d defaults to empty, so only row 4 has a SAMP_FAR
  // cell.
  const auto data_row = [](int row, const std::string& b, const std::string& c, const std::string& d = "") {
    const std::string n = std::to_string(row);
    return "<row r=\"" + n + "\">" + testing::text_cell("A" + n, "DATA") + b + c + d + "</row>";
  };
  // Column B holds an unstyled number, a number with a non-date style, a boolean, a text in the
  // UNIT's layout, another text and an error value. Column C holds the day numbers -1 and -100
  // with a date style, and D4 holds day 200000.
  const std::string sheet = testing::sheet_xml(
      text_row(1, {"HEADING", "SAMP_DATE", "SAMP_DAYS", "SAMP_FAR"}) +
      text_row(2, {"UNIT", "yyyy-mm-dd", "yyyy-mm-dd", "yyyy-mm-dd"}) + text_row(3, {"TYPE", "DT", "DT", "DT"}) +
      data_row(4, "<c r=\"B4\"><v>45356</v></c>", "<c r=\"C4\" s=\"1\"><v>-1</v></c>",
               "<c r=\"D4\" s=\"1\"><v>200000</v></c>") +
      data_row(5, "<c r=\"B5\" s=\"2\"><v>45356.5</v></c>", "<c r=\"C5\" s=\"1\"><v>-100</v></c>") +
      data_row(6, "<c r=\"B6\" t=\"b\"><v>1</v></c>", "") + data_row(7, testing::text_cell("B7", "2024-03-05"), "") +
      data_row(8, testing::text_cell("B8", "abc"), "") + data_row(9, "<c r=\"B9\" t=\"e\"><v>#N/A</v></c>", ""));
  const std::string libreoffice =
      "<Properties><Application>LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2</Application>"
      "</Properties>";
  const std::string values = "SAMP: SAMP_DATE (column B, UNIT yyyy-mm-dd): 5 values kept as written, as they are no "
                             "dates or times in the UNIT's layout (first in row 4)";
  const std::string far = "SAMP: SAMP_FAR (column D, UNIT yyyy-mm-dd): 1 date or time written in full, as it lies "
                          "outside the dates the check accepts, from 1677-09-21T00:12:43 to 2262-04-11T23:47:16 "
                          "(first in row 4)";
  // Each case gives the app.xml, the expected values of C4 and C5, and the warnings. An empty app
  // string makes xlsx_of add no extended properties, so the serials are counted as Excel counts
  // them.
  for (const auto& [app, first, second, warnings] :
       {std::tuple{std::string(), "-1", "-100",
                   std::vector<std::string>{values,
                                            "SAMP: SAMP_DAYS (column C, UNIT yyyy-mm-dd): 2 day numbers kept as "
                                            "written, as they are no dates (first in row 4)",
                                            far}},
        std::tuple{libreoffice, "1899-12-29", "1899-09-21", std::vector<std::string>{values, far}}}) {
    auto converted = convert_workbook_to_ags4(xlsx_of({{"SAMP", sheet}}, "", styles, "", app), true);
    ASSERT_TRUE(converted) << converted.error().message();
    // Under both counts, 45356 and 45356.5 stay numbers, the boolean is written as true and the
    // error #N/A as NA. The text 2024-03-05 passes unchanged and is not counted, which leaves five
    // values in the SAMP_DATE warning. Day 200000 lands in 2447 and is written in full.
    EXPECT_NE(converted->joined().find(rec({"DATA", "45356", first, "2447-07-30T00:00:00"}) +
                                       rec({"DATA", "45356.5", second, ""}) + rec({"DATA", "true", "", ""}) +
                                       rec({"DATA", "2024-03-05", "", ""}) + rec({"DATA", "abc", "", ""}) +
                                       rec({"DATA", "NA", "", ""})),
              std::string::npos)
        << converted->joined();
    // Under the LibreOffice count, -1 and -100 are 1899-12-29 and 1899-09-21, so SAMP_DAYS has
    // nothing to report.
    EXPECT_EQ(converted->stats.warnings, warnings);
  }
}

// A date is a serial number with a date style: under DT it becomes the
// date the UNIT asks for, in either day base; under T a span; elsewhere
// the number it is.
TEST(WorkbookToAgs4, SpreadsheetDatesBecomeDates) {
  // s="1" picks numFmtId 22 and s="2" picks numFmtId 46.
  const std::string styles =
      "<styleSheet><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/><xf numFmtId=\"46\"/>"
      "</cellXfs></styleSheet>";
  // Every cell of row 4 except D4 holds the same serial day; D4 holds 1.25 under a T column.
  const auto sheet = [](const std::string& day) {
    const std::string d = "<c r=\"B4\" s=\"1\"><v>" + day + "</v></c>";
    return testing::sheet_xml(
        "<row r=\"1\">" + testing::text_cell("A1", "HEADING") + testing::text_cell("B1", "SAMP_DATE") +
        testing::text_cell("C1", "SAMP_DTIM") + testing::text_cell("D1", "SAMP_DUR") +
        testing::text_cell("E1", "SAMP_REM") + "</row><row r=\"2\">" + testing::text_cell("A2", "UNIT") +
        testing::text_cell("B2", "yyyy-mm-dd") + testing::text_cell("C2", "yyyy-mm-ddThh:mm") +
        testing::text_cell("D2", "hh:mm") + "</row><row r=\"3\">" + testing::text_cell("A3", "TYPE") +
        testing::text_cell("B3", "DT") + testing::text_cell("C3", "DT") + testing::text_cell("D3", "T") +
        testing::text_cell("E3", "X") + "</row><row r=\"4\">" + testing::text_cell("A4", "DATA") + d +
        "<c r=\"C4\" s=\"1\"><v>" + day + "</v></c><c r=\"D4\" s=\"2\"><v>1.25</v></c><c r=\"E4\" s=\"1\"><v>" +
        day + "</v></c></row>");
  };
  // Each case pairs a serial with its day base. 43830.75 under date1904 is 1462 days less than
  // 45292.75, so both name 2024-01-01 at 18:00 and the expected record is the same. The third
  // element is what the X column shows.
  for (const auto& [day, base, text] :
       {std::tuple{"45292.75", "", "45292.75"}, std::tuple{"43830.75", "date1904=\"1\"", "43830.75"}}) {
    auto converted = convert_workbook_to_ags4(xlsx_of({{"SAMP", sheet(day)}}, "", styles, base), true);
    ASSERT_TRUE(converted) << converted.error().message();
    // The time part, 0.75 of a day, is kept in full under yyyy-mm-dd and cut to minutes under
    // yyyy-mm-ddThh:mm. 1.25 days under T with hh:mm is 30:00, and under X the serial is written
    // as its number.
    EXPECT_NE(converted->joined().find(rec({"DATA", "2024-01-01T18:00:00", "2024-01-01T18:00", "30:00", text})),
              std::string::npos)
        << converted->joined();
    // Only the date written in full is reported; the T and X columns raise nothing.
    EXPECT_EQ(converted->stats.warnings,
              std::vector<std::string>{"SAMP: SAMP_DATE (column B, UNIT yyyy-mm-dd): 1 date or time written in full, "
                                       "as the UNIT would drop part of its value (first in row 4)"});
  }
}

TEST(WorkbookToAgs4, ThreeSheetsOfWhichTheSecondIsEmpty) {
  // The empty second sheet is skipped. The groups of the first and third sheets are still joined
  // by exactly one blank line, and none follows the last group.
  const Result r = convert({{"PROJ", grid({{"HEADING", "PROJ_ID"}, {"DATA", "P1"}})},
                            {"Empty", testing::sheet_xml("")},
                            {"LOCA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "BH1"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.stats.sheets_written, 2u);
  EXPECT_EQ(r.stats.warnings, std::vector<std::string>{"Empty: empty sheet, skipped"});
  EXPECT_NE(r.ags4.find(rec({"DATA", "P1"}) + "\r\n" + rec({"GROUP", "LOCA"})), std::string::npos);
  EXPECT_FALSE(r.ags4.ends_with("\r\n\r\n"));
}

TEST(WorkbookToAgs4, Failures) {
  // A sheet without a tag column and a chart sheet leave no group to write, so the call fails as a
  // whole rather than returning empty text.
  EXPECT_EQ(convert({{"A", grid({{"LOCA_ID"}})}, {"B", ""}}).error,
            "schema error: No valid AGS4 data found in input file. Each sheet needs a HEADING column.");
  // The record writer's own text follows "ags4 write: " and the sheet. Only
  // a sheet name can still hold a line break.
  EXPECT_TRUE(convert({{"LO&#10;CA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "BH1"}})}})
                  .error.starts_with("schema error: ags4 write: sheet LO\nCA: ags4 emit: "));
  // A sheet that cannot be read fails the call even after a refused record.
  const std::string bad = testing::sheet_xml("<row><c r=\"A0\"/></row>");
  // The &#10; in the sheet name decodes to a line feed in the workbook XML. Bad is the second
  // sheet, at xl/worksheets/sheet2.xml, and has a cell in row 0. Its read error is returned, not
  // the refusal of the first sheet.
  EXPECT_EQ(convert({{"LO&#10;CA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "BH1"}})}, {"Bad", bad}}).error,
            "schema error: read sheet Bad: xl/worksheets/sheet2.xml: the cell reference \"A0\" is not a cell");
  // A cell the reader refuses is named by its place.
  EXPECT_EQ(convert({{"LOCA", testing::sheet_xml("<row r=\"2\"><c r=\"C2\" t=\"s\"><v>7</v></c></row>")}}).error,
            "schema error: read sheet LOCA: xl/worksheets/sheet1.xml: cell C2: shared string index 7 is out of range "
            "(the workbook has 0 shared strings)");
}

// A workbook of one sheet made of the given cells ("=1.5" a number,
// anything else a text), whose text allowance the test chooses.
class CellsWorkbook final : public WorkbookReader {
 public:
  // limits_ gets a null first argument, the cell floor and the chosen text allowance. The
  // allowance is the only value the test varies.
  CellsWorkbook(const std::vector<std::vector<std::string>>& rows, std::uint64_t text_allowance)
      : rows_(rows), limits_(nullptr, WorkbookLimits::kCellFloor, text_allowance) {}
  const std::vector<std::string>& sheet_names() const override { return names_; }
  // The index is ignored: every read builds the same sheet from rows_.
  Expected<SheetCells, std::string> read_sheet(std::size_t) override {
    // The shared strings and the builder are both handed the address of limits_, the same object
    // limits() returns.
    SheetCellsBuilder cells(std::make_shared<SharedStrings>(&limits_), &limits_);
    for (std::uint32_t r = 0; r < rows_.size(); ++r) {
      // Rows and columns are passed zero-based and without gaps, so every cell here is present,
      // texts included.
      for (std::uint32_t c = 0; c < rows_[r].size(); ++c) {
        const std::string& v = rows_[r][c];
        // "=1e300" becomes the double 1e300 through std::stod; any other string is a text.
        const CellValue value = v.starts_with('=') ? CellValue::of_float(std::stod(v.substr(1))) : CellValue::of_text(v);
        // The first cell the builder refuses ends the read with its refusal.
        if (!cells.add(r, c, value)) return unexpected(cells.refusal());
      }
    }
    return std::move(cells).finish();
  }
  WorkbookLimits& limits() override { return limits_; }

 private:
  std::vector<std::string> names_{"WIDE"};
  std::vector<std::vector<std::string>> rows_;
  WorkbookLimits limits_;
};

// What a workbook converts to is bounded by its text allowance, also where
// few bytes are read: empty cells under many headings, and numbers whose
// text is far longer than what stores them.
TEST(WorkbookToAgs4, WhatAWorkbookWritesCountsAgainstItsTextAllowance) {
  // The tag plus 52 headings, WIDE_AA to WIDE_ZB, over 50 DATA rows that hold only their tag. Few
  // bytes are read, but each DATA record carries 52 empty fields.
  std::vector<std::string> headings{"HEADING"};
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'B'; ++b) headings.push_back(std::string("WIDE_") + a + b);
  std::vector<std::vector<std::string>> empty_rows{headings};
  for (int r = 0; r < 50; ++r) empty_rows.push_back({"DATA"});
  // One heading over 50 numbers of 1e300, each a double when read but a long text when written.
  std::vector<std::vector<std::string>> long_numbers{{"HEADING", "WIDE_NUM"}};
  for (int r = 0; r < 50; ++r) long_numbers.push_back({"DATA", "=1e300"});

  // For each workbook, the size written under an allowance of 1 << 20 bytes sets the allowances
  // tried next.
  for (const auto& [name, rows] : {std::pair{"empty cells", empty_rows}, std::pair{"long numbers", long_numbers}}) {
    CellsWorkbook ample(rows, 1 << 20);
    auto converted = convert_workbook_to_ags4(ample, true);
    ASSERT_TRUE(converted) << name << ": " << converted.error().message();
    const std::uint64_t written = converted->size();
    // Twice what it writes is room for what it reads and writes.
    CellsWorkbook twice(rows, 2 * written);
    EXPECT_TRUE(convert_workbook_to_ags4(twice, true)) << name;
    // Half of what it writes must be refused, and the message must name that allowance as "more
    // than N bytes of text".
    CellsWorkbook half(rows, written / 2);
    auto refused = convert_workbook_to_ags4(half, true);
    ASSERT_FALSE(refused) << name << " writes " << written;
    EXPECT_NE(refused.error().message().find("more than " + std::to_string(written / 2) + " bytes of text"),
              std::string::npos)
        << name << ": " << refused.error().message();
  }
}

// AGS4 cannot hold a line break in a cell: each run of CR and LF becomes
// one space, and each column that held one is reported.
TEST(WorkbookToAgs4, LineBreaksBecomeSpaces) {
  // &#13; and &#10; decode to CR and LF inside the cell texts, including in the UNIT row and in
  // the LOCA_ID of a DATA row.
  const Result r = convert({{"LOCA", grid({{"HEADING", "LOCA_ID", "LOCA_REM"},
                                           {"UNIT", "", "a&#13;&#10;b"},
                                           {"DATA", "BH1", "two&#10;lines"},
                                           {"DATA", "BH&#13;2", "three&#13;&#10;&#13;&#10;lines&#10;here"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_NE(r.ags4.find(rec({"UNIT", "", "a b"})), std::string::npos) << r.ags4;
  // The CR LF CR LF between "three" and "lines" is one run and gives one space; a lone CR or LF
  // also gives one.
  EXPECT_NE(r.ags4.find(rec({"DATA", "BH1", "two lines"}) + rec({"DATA", "BH 2", "three lines here"})),
            std::string::npos)
      << r.ags4;
  // Counts are per column over every row after HEADING, the UNIT row included, so LOCA_REM has 3
  // cells and its first is in row 2.
  EXPECT_EQ(r.stats.warnings,
            (std::vector<std::string>{
                "LOCA: LOCA_ID (column B): 1 cell held line breaks, each run of CR and LF replaced by a space (first "
                "in row 4)",
                "LOCA: LOCA_REM (column C): 3 cells held line breaks, each run of CR and LF replaced by a space (first "
                "in row 2)"}));
}

TEST(WorkbookToAgs4, FileDoor) {
  // A directory under the temp path, named by the process id, keeps separate runs of the test
  // apart.
  const auto dir = std::filesystem::temp_directory_path() / ("borelith-excel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "in.xlsx").string();
  const std::string output = (dir / "out.ags").string();

  // A missing input fails with the system's message and creates no output file.
  auto missing = xlsx_file_to_ags4_file((dir / "none.xlsx").string(), output, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "schema error: read " + (dir / "none.xlsx").string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(output));

  // The temporary ofstream writes the workbook and closes at the end of the statement, before the
  // conversion reads the file.
  std::ofstream(input, std::ios::binary) << xlsx_of({{"LOCA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "BH1"}})}});
  auto stats = xlsx_file_to_ags4_file(input, output, true);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->rows_written, 1u);
  std::ifstream in(output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(written.starts_with("\"GROUP\",\"LOCA\"\r\n"));

  // A failed conversion leaves the previous output as it was.
  std::ofstream(input, std::ios::binary) << "not a workbook";
  // The input now holds text that is no workbook. The conversion fails, and the output must still
  // hold the earlier AGS4 bytes.
  EXPECT_FALSE(xlsx_file_to_ags4_file(input, output, true));
  std::ifstream again(output, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
  // This cleanup runs only if every ASSERT above has passed.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace borelith::excel
