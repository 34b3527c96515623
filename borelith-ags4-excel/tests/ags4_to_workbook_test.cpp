// AGS4 to XLSX workbooks, read back through the reader.
#include <borelith/excel/cell_text.h>
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "zip_archive.h"

namespace borelith::excel {
namespace {

// Builds one AGS4 record: each field is double-quoted with any quote inside it doubled, fields are
// joined by commas, and the line ends in CRLF. For example, {"A", "b\"c"} gives "A","b""c"
// followed by CRLF.
std::string rec(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += i ? ",\"" : "\"";
    for (const char c : fields[i]) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
  }
  return out + "\r\n";
}

// Writes a GROUP record and a HEADING record with the "HEADING" label put in front. Unless
// unit_type is false, it adds UNIT and TYPE records. Then it writes one DATA record per row, and a
// row may hold fewer fields than there are headings.
std::string group(const std::string& code, const std::vector<std::string>& headings,
                  const std::vector<std::vector<std::string>>& rows, bool unit_type = true) {
  std::vector<std::string> h = {"HEADING"};
  h.insert(h.end(), headings.begin(), headings.end());
  std::string out = rec({"GROUP", code}) + rec(h);
  if (unit_type) {
    std::vector<std::string> u = {"UNIT"}, t = {"TYPE"};
    // Both label records get headings.size() + 1 fields so that the label sits above the label
    // column. UNIT is padded with empty fields and TYPE with "X" for every heading.
    u.resize(headings.size() + 1);
    t.resize(headings.size() + 1, "X");
    out += rec(u) + rec(t);
  }
  for (const auto& row : rows) {
    std::vector<std::string> d = {"DATA"};
    d.insert(d.end(), row.begin(), row.end());
    out += rec(d);
  }
  // The trailing CRLF leaves a blank line after each group. The round-trip test adds it back,
  // because the converted text does not end with one.
  return out + "\r\n";
}

// Three groups with six DATA rows in all: PROJ has 1, LOCA has 3 and SAMP has 2. LOCA's BH2 row is
// shorter than its headings and BH3 has an empty LOCA_GL, so both cases of a missing value are
// covered.
const std::string kDocument = group("PROJ", {"PROJ_ID"}, {{"P1"}}) +
                              group("LOCA", {"LOCA_ID", "LOCA_GL"}, {{"BH1", "12.50"}, {"BH2"}, {"BH3", ""}}) +
                              group("SAMP", {"LOCA_ID", "SAMP_ID"}, {{"BH1", "S1"}, {"BH1", "S2"}});

// A failed conversion is recorded as a non-fatal expectation and an empty Converted is returned,
// so the test goes on to report its other checks. The last argument is always false here.
Converted convert_ok(const std::string& ags4, const std::optional<std::vector<std::string>>& keys = std::nullopt,
                     bool recover = false) {
  auto converted = convert_ags4_to_xlsx(ags4, keys, recover, false);
  EXPECT_TRUE(converted) << (converted ? "" : converted.error().message());
  return converted ? std::move(*converted) : Converted{};
}

// A worksheet read back as rows of cell texts.
std::vector<std::vector<std::string>> sheet_texts(const std::string& workbook, std::size_t index) {
  auto reader = open_workbook(workbook);
  EXPECT_TRUE(reader);
  auto cells = (*reader)->read_sheet(index);
  EXPECT_TRUE(cells);
  std::vector<std::vector<std::string>> rows;
  for (const SheetCells::Row& row : cells->rows()) {
    // The reader must return rows 0, 1, 2 and so on with no gap. Otherwise the position of each
    // row in the result would not match its sheet row.
    EXPECT_EQ(row.row, rows.size()) << "no row is skipped";
    std::vector<std::string> texts;
    // A row's cells are the range [first, first + count) of the sheet's flat cell list. Each
    // column is relative to first_column, so adding first_column gives the absolute position. The
    // vector grows only up to the last stored cell, which is why empty trailing cells never
    // appear.
    for (std::size_t i = row.first; i < row.first + row.count; ++i) {
      texts.resize(cells->column(i) + cells->first_column() + 1);
      texts[cells->column(i) + cells->first_column()] = cell_to_text(cells->value(i));
    }
    rows.push_back(texts);
  }
  return rows;
}

std::vector<std::string> sheet_names(const std::string& workbook) {
  auto reader = open_workbook(workbook);
  // On failure this returns no names, so the comparison fails instead of dereferencing a failed
  // reader.
  return reader ? (*reader)->sheet_names() : std::vector<std::string>{};
}

TEST(Ags4ToWorkbook, OneWorksheetPerGroupInDocumentOrder) {
  const Converted c = convert_ok(kDocument);
  const std::string workbook = c.joined();
  EXPECT_EQ(sheet_names(workbook), (std::vector<std::string>{"PROJ", "LOCA", "SAMP"}));
  EXPECT_EQ(c.stats.sheets_written, 3u);
  // 6 is the DATA rows of the three groups (1 + 3 + 2); HEADING, UNIT and TYPE records are not
  // counted.
  EXPECT_EQ(c.stats.rows_written, 6u);
  EXPECT_TRUE(c.stats.warnings.empty());
  // Sheet 1 is LOCA. Its UNIT row reads back as only "UNIT", and BH2 and BH3 end after their ID,
  // because empty fields leave no cell.
  EXPECT_EQ(sheet_texts(workbook, 1), (std::vector<std::vector<std::string>>{
                                          {"HEADING", "LOCA_ID", "LOCA_GL"},
                                          {"UNIT"},
                                          {"TYPE", "X", "X"},
                                          {"DATA", "BH1", "12.50"},
                                          {"DATA", "BH2"},
                                          {"DATA", "BH3"},
                                      }));
}

TEST(Ags4ToWorkbook, WorksheetOrderFromTheCaller) {
  // The keys choose both which sheets appear and their order. An unknown key is skipped with a
  // warning, and the row count is 4, from LOCA's 3 rows plus PROJ's 1.
  const Converted c = convert_ok(kDocument, std::vector<std::string>{"LOCA", "XXXX", "PROJ"});
  EXPECT_EQ(sheet_names(c.joined()), (std::vector<std::string>{"LOCA", "PROJ"}));
  EXPECT_EQ(c.stats.warnings, std::vector<std::string>{"skip XXXX: not in parsed AGS4 input"});
  EXPECT_EQ(c.stats.rows_written, 4u);

  const Converted none = convert_ok(kDocument, std::vector<std::string>{"XXXX", "YYYY"});
  EXPECT_EQ(none.stats.sheets_written, 0u);
  EXPECT_EQ(none.stats.warnings.size(), 2u);
  // With no sheet written, the workbook still holds one sheet, named Sheet1.
  EXPECT_EQ(sheet_names(none.joined()), std::vector<std::string>{"Sheet1"});

  // An empty key list is not the same as no list: it is refused as having no data.
  auto empty = convert_ags4_to_xlsx(kDocument, std::vector<std::string>{}, false, false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "schema error: No valid AGS4 data found in input file.");

  auto twice = convert_ags4_to_xlsx(kDocument, std::vector<std::string>{"LOCA", "LOCA"}, false, false);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message().starts_with("schema error: build xlsx: two worksheets are named"))
      << twice.error().message();

  auto no_groups = convert_ags4_to_xlsx("", std::nullopt, false, false);
  ASSERT_FALSE(no_groups);
  EXPECT_EQ(no_groups.error().message(), "schema error: No valid AGS4 data found in input file.");
}

TEST(Ags4ToWorkbook, GroupsWithoutRowsUnitsOrTypes) {
  // LOCA has no UNIT, TYPE or DATA records, and PROJ has TYPE but no UNIT. Both read back with
  // UNIT and TYPE rows in place.
  const std::string workbook =
      convert_ok(group("LOCA", {"LOCA_ID"}, {}, false) + rec({"GROUP", "PROJ"}) + rec({"HEADING", "PROJ_ID"}) +
                 rec({"TYPE", "ID"}))
          .joined();
  EXPECT_EQ(sheet_texts(workbook, 0),
            (std::vector<std::vector<std::string>>{{"HEADING", "LOCA_ID"}, {"UNIT"}, {"TYPE"}}));
  EXPECT_EQ(sheet_texts(workbook, 1),
            (std::vector<std::vector<std::string>>{{"HEADING", "PROJ_ID"}, {"UNIT"}, {"TYPE", "ID"}}));
}

TEST(Ags4ToWorkbook, ColumnWidthsFollowTheLongestTextInBytes) {
  // The expected widths are the longest text in bytes plus 1.7109375, with a minimum of 13.7109375
  // and a maximum of 75.7109375. The seven é characters take 14 bytes and give 15.7109375, and the
  // 200 r's give the maximum.
  const std::string document = group("LOCA", {"ABCD_EFGHIJK", "ABCD_EFGHIJKL", "LOCA_REM", "LOCA_DESC"},
                                     {{"x", "y", std::string(200, 'r'), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}});
  const std::string workbook = convert_ok(document).joined();
  auto package = ZipReader::open(workbook);
  ASSERT_TRUE(package);
  auto xml = (*package)->read_small("xl/worksheets/sheet1.xml", 1 << 20);
  ASSERT_TRUE(xml);
  std::vector<std::string> widths;
  // Captures each col element's width in document order; the first is the label column.
  const std::regex col("<col min=\"\\d+\" max=\"\\d+\" width=\"([0-9.]+)\"");
  for (std::sregex_iterator it(xml->begin(), xml->end(), col), end; it != end; ++it) widths.push_back((*it)[1]);
  // 13 characters show as 13.7109375 in Excel's units (whole pixels plus padding).
  EXPECT_EQ(widths, (std::vector<std::string>{"13.7109375", "13.7109375", "14.7109375", "75.7109375",
                                              "15.7109375"}));
}

TEST(Ags4ToWorkbook, ReadCodecOptions) {
  // A repeated heading is refused unless the third argument is true. In that case the second copy
  // is renamed LOCA_ID__2.
  const std::string repeated = group("LOCA", {"LOCA_ID", "LOCA_ID"}, {{"BH1", "BH2"}});
  auto refused = convert_ags4_to_xlsx(repeated, std::nullopt, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CodecError::Kind::DuplicateHeading);
  EXPECT_EQ(sheet_texts(convert_ok(repeated, std::nullopt, true).joined(), 0)[0],
            (std::vector<std::string>{"HEADING", "LOCA_ID", "LOCA_ID__2"}));

  // The data row has one more field than there are headings. It is refused unless the fourth
  // argument is true, which drops the extra field; index 3 is the first DATA row, after HEADING,
  // UNIT and TYPE.
  const std::string long_row = group("LOCA", {"LOCA_ID"}, {{"BH1", "extra"}});
  EXPECT_FALSE(convert_ags4_to_xlsx(long_row, std::nullopt, false, false));
  auto cut = convert_ags4_to_xlsx(long_row, std::nullopt, false, true);
  ASSERT_TRUE(cut);
  EXPECT_EQ(sheet_texts(cut->joined(), 0)[3], (std::vector<std::string>{"DATA", "BH1"}));
}

TEST(Ags4ToWorkbook, TooManyColumnsForAWorksheet) {
  std::vector<std::string> headings;
  // The label column plus 16384 headings need 16385 columns. The last one, at zero-based index
  // 16384, lies past the 16384 columns an XLSX worksheet allows.
  for (int i = 0; i < 16384; ++i) headings.push_back("H" + std::to_string(i));
  auto wide = convert_ags4_to_xlsx(group("WIDE", headings, {}), std::nullopt, false, false);
  ASSERT_FALSE(wide);
  EXPECT_TRUE(wide.error().message().starts_with("schema error: write heading: row 0, column 16384 lies outside"))
      << wide.error().message();
}

// Any cell text survives AGS4 -> XLSX -> AGS4, control characters included.
TEST(Ags4ToWorkbook, CellsSurviveTheRoundTrip) {
  // The first text has an explicit length of 11 so that its NUL byte stays in the string. The
  // other texts cover a literal _x0041_, XML-special characters, multi-byte UTF-8 and U+FFFF.
  const std::string document =
      group("LOCA", {"LOCA_ID", "LOCA_REM"},
            {{"BH1", std::string("nul\0 and \x01\x1F", 11)}, {"BH2", "_x0041_ stays _x0041_"},
             {"BH3", "a \"quoted\" & <tagged> \xE2\x82\xAC \xF0\x9F\x98\x80"}, {"BH4", "\xEF\xBF\xBF"}});
  const std::string workbook = convert_ok(document).joined();
  auto back = convert_workbook_to_ags4(workbook, false);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->joined() + "\r\n", document);
}

TEST(Ags4ToWorkbook, FileDoor) {
  // The process id keeps concurrent runs from sharing a directory.
  const auto dir = std::filesystem::temp_directory_path() / ("borelith-ags4-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "in.ags").string();
  const std::string output = (dir / "out.xlsx").string();

  auto missing = ags4_file_to_xlsx_file((dir / "none.ags").string(), output, std::nullopt, false, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "schema error: read " + (dir / "none.ags").string() + ": No such file or directory (os error 2)");
  // A failed read creates no output file.
  EXPECT_FALSE(std::filesystem::exists(output));

  // A file already present at the output path is replaced by a successful conversion.
  std::ofstream(output) << "previous";
  std::ofstream(input, std::ios::binary) << kDocument;
  auto stats = ags4_file_to_xlsx_file(input, output, std::nullopt, false, false);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->sheets_written, 3u);
  std::ifstream in(output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(sheet_names(written), (std::vector<std::string>{"PROJ", "LOCA", "SAMP"}));

  // A failed conversion leaves the previous output exactly as it was.
  auto bad = ags4_file_to_xlsx_file(input, output, std::vector<std::string>{}, false, false);
  ASSERT_FALSE(bad);
  std::ifstream again(output, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);

  // The parent directory does not exist, so saving fails with the output path in the message.
  auto unwritable = ags4_file_to_xlsx_file(input, (dir / "no" / "out.xlsx").string(), std::nullopt, false, false);
  ASSERT_FALSE(unwritable);
  EXPECT_TRUE(unwritable.error().message().starts_with("schema error: save xlsx " + (dir / "no" / "out.xlsx").string() +
                                                       ": "))
      << unwritable.error().message();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace borelith::excel
