// Workbooks to AGS4: which sheets, columns and rows become a group, and the
// text written for them.
#include <borelith/excel/excel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "workbook_files.h"

namespace borelith::excel {
namespace {

using testing::Sheet;
using testing::xlsx_of;

// A worksheet from rows of cells: "" leaves a cell out, "=1.5" is a
// numeric cell, anything else a text cell.
std::string grid(const std::vector<std::vector<std::string>>& rows) {
  std::string xml;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      if (v.empty()) continue;
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
      xml += v[0] == '=' ? "<c r=\"" + ref + "\"><v>" + v.substr(1) + "</v></c>" : testing::text_cell(ref, v);
    }
    xml += "</row>";
  }
  return testing::sheet_xml(xml);
}

struct Result {
  std::string ags4;
  ExcelStats stats;
  std::string error;
};

Result convert(const std::vector<Sheet>& sheets, bool format_numeric_columns = true) {
  auto converted = convert_workbook_to_ags4(xlsx_of(sheets), format_numeric_columns);
  if (!converted) return {"", {}, converted.error().message()};
  return {converted->joined(), converted->stats, ""};
}

std::string rec(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ",\"" : "\"") + fields[i] + "\"";
  return out + "\r\n";
}

TEST(WorkbookToAgs4, BytesThatAreNoWorkbook) {
  for (const std::string& bytes : {std::string(), std::string("\"GROUP\",\"PROJ\"\r\n")}) {
    auto converted = convert_workbook_to_ags4(bytes, true);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().message(), "schema error: open xlsx: Cannot detect file format");
  }
}

TEST(WorkbookToAgs4, TheTagColumnAndTheHeadingsLeftAndRightOfIt) {
  const Result r = convert({{"LOCA", grid({{"LOCA_ID", "heading", "LOCA_GL"},
                                           {"", "UNIT", "m"},
                                           {"", "TYPE", "2DP"},
                                           {"BH1", "DATA", "=12.5"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.ags4, rec({"GROUP", "LOCA"}) + rec({"HEADING", "LOCA_ID", "LOCA_GL"}) + rec({"UNIT", "", "m"}) +
                        rec({"TYPE", "X", "2DP"}) + rec({"DATA", "BH1", "12.50"}));
  EXPECT_EQ(r.stats.sheets_written, 1u);
  EXPECT_EQ(r.stats.rows_written, 1u);
  EXPECT_TRUE(r.stats.warnings.empty());
}

TEST(WorkbookToAgs4, SheetsThatAreNoGroup) {
  const Result r = convert({{"Notes", grid({{"HEADING ", "LOCA_ID"}})},
                            {"Titled", grid({{"Borehole log"}, {"HEADING", "LOCA_ID"}})},
                            {"Blank", testing::sheet_xml("")},
                            {"Chart", ""},
                            {"Hidden", grid({{"Heading", "LOCA_ID"}, {"DATA", "BH1"}}), "state=\"hidden\""},
                            {"Sheet1", grid({{"HEADING"}, {"DATA"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.stats.warnings,
            (std::vector<std::string>{"Worksheet Notes dropped as it does not have a HEADING column.",
                                      "Worksheet Titled dropped as it does not have a HEADING column.",
                                      "Blank: empty sheet, skipped", "Chart: empty sheet, skipped"}));
  EXPECT_EQ(r.ags4, rec({"GROUP", "Hidden"}) + rec({"HEADING", "LOCA_ID"}) + rec({"UNIT", ""}) + rec({"TYPE", "X"}) +
                        rec({"DATA", "BH1"}) + "\r\n" + rec({"GROUP", "Sheet1"}) + rec({"HEADING"}) + rec({"UNIT"}) +
                        rec({"TYPE"}) + rec({"DATA"}));
  EXPECT_EQ(r.stats.sheets_written, 2u);
  EXPECT_EQ(r.stats.rows_written, 2u);
}

TEST(WorkbookToAgs4, HeadingsOutsideRule19AreDroppedWithTheirCells) {
  const Result r = convert({{"LOCA", grid({{"HEADING", "loca_id", "LOC_ID", "LOCA_IDENT", "LOCA ID", "LOCA_1",
                                            "1234_ABCD", "", "LOCA_1"},
                                           {"DATA", "a", "b", "c", "d", "e", "f", "g", "h"}})}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.ags4, rec({"GROUP", "LOCA"}) + rec({"HEADING", "LOCA_1", "1234_ABCD", "LOCA_1"}) +
                        rec({"UNIT", "", "", ""}) + rec({"TYPE", "X", "X", "X"}) + rec({"DATA", "e", "f", "h"}));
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
  EXPECT_EQ(r.ags4, rec({"GROUP", "SAMP"}) + rec({"HEADING", "SAMP_ID", "SAMP_TOP"}) + rec({"UNIT", "", "m"}) +
                        rec({"TYPE", "ID", "X"}) + rec({"DATA", "S1", "1.5"}) + rec({"DATA", "S4", ""}));
  EXPECT_EQ(r.stats.warnings, (std::vector<std::string>{"SAMP: dropped row with HEADING=Data (not UNIT/TYPE/DATA)",
                                                        "SAMP: dropped row with HEADING=HEADING (not UNIT/TYPE/DATA)"}));
  EXPECT_EQ(r.stats.rows_written, 2u);
}

TEST(WorkbookToAgs4, NumericColumnsFollowTheirTypeWhenAsked) {
  const std::vector<Sheet> sheets = {
      {"ISPT", grid({{"HEADING", "ISPT_TOP", "ISPT_NVAL", "ISPT_REM"},
                     {"TYPE", " 2dp ", "3SF", "X"},
                     {"DATA", "=0.1", "=12345", "=0.1"},
                     {"DATA", "12.50", "0.012345", "12.5"},
                     {"DATA", "n/a", "=1E+20", ""}})}};
  const Result on = convert(sheets, true);
  ASSERT_EQ(on.error, "");
  EXPECT_EQ(on.ags4, rec({"GROUP", "ISPT"}) + rec({"HEADING", "ISPT_TOP", "ISPT_NVAL", "ISPT_REM"}) +
                         rec({"UNIT", "", "", ""}) + rec({"TYPE", " 2dp ", "3SF", "X"}) +
                         rec({"DATA", "0.10", "12300", "0.1"}) + rec({"DATA", "12.50", "0.0123", "12.5"}) +
                         rec({"DATA", "n/a", "100000000000000000000", ""}));
  const Result off = convert(sheets, false);
  EXPECT_NE(off.ags4.find(rec({"DATA", "0.1", "12345", "0.1"})), std::string::npos) << off.ags4;
}

TEST(WorkbookToAgs4, ThreeSheetsOfWhichTheSecondIsEmpty) {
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
  EXPECT_EQ(convert({{"A", grid({{"LOCA_ID"}})}, {"B", ""}}).error,
            "schema error: No valid AGS4 data found in input file. Each sheet needs a HEADING column.");
  // The record writer's own text follows "ags4 write: ".
  EXPECT_TRUE(convert({{"LOCA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "two\nlines"}})}})
                  .error.starts_with("schema error: ags4 write: ags4 emit: cell contains an embedded CR/LF (field 1"));
  // A sheet that cannot be read fails the call even after a refused record.
  const std::string bad = testing::sheet_xml("<row><c r=\"A0\"/></row>");
  EXPECT_EQ(convert({{"LOCA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "two\nlines"}})}, {"Bad", bad}}).error,
            "schema error: read sheet Bad: xl/worksheets/sheet2.xml: the cell reference \"A0\" is not a cell");
}

TEST(WorkbookToAgs4, FileDoor) {
  const auto dir = std::filesystem::temp_directory_path() / ("borelith-excel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "in.xlsx").string();
  const std::string output = (dir / "out.ags").string();

  auto missing = xlsx_file_to_ags4_file((dir / "none.xlsx").string(), output, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "schema error: read " + (dir / "none.xlsx").string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(output));

  std::ofstream(input, std::ios::binary) << xlsx_of({{"LOCA", grid({{"HEADING", "LOCA_ID"}, {"DATA", "BH1"}})}});
  auto stats = xlsx_file_to_ags4_file(input, output, true);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->rows_written, 1u);
  std::ifstream in(output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(written.starts_with("\"GROUP\",\"LOCA\"\r\n"));

  // A failed conversion leaves the previous output as it was.
  std::ofstream(input, std::ios::binary) << "not a workbook";
  EXPECT_FALSE(xlsx_file_to_ags4_file(input, output, true));
  std::ifstream again(output, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace borelith::excel
