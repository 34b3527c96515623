/*
 * Builds Arrow columns from a parsed AGS4 group with arrow_cols, then reads them back through the
 * C stream interface to check each column's name, format, flags and cells. The cases cover the
 * column type chosen for each TYPE and UNIT pair, and groups whose rows are shorter or longer than
 * the HEADING row. They also cover TYPE and UNIT rows of other lengths, a group with no rows, and
 * a row count larger than the parsed rows.
 */
#include <borelith/parse/reader.h>
#include <borelith/platform/arrow_export.h>
#include <borelith/types/arrow_cols.h>
#include <gtest/gtest.h>

#include <arrow_stream_reader.h>

#include <optional>
#include <string>
#include <vector>

namespace borelith {
namespace {

using arrow_testing::Cell;
using arrow_testing::ReadTable;

// Every field is wrapped in double quotes, fields are joined by commas, and the line ends with
// CRLF. A quote inside a field is not escaped.
std::string quoted(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ",\"" : "\"") + fields[i] + "\"";
  return line + "\r\n";
}

// Parses a one-group document, builds the group's columns with arrow_cols,
// and reads them back through the C stream interface with the test consumer.
ReadTable columns_of(const std::string& document) {
  auto doc = parse_ags4(document, ParseOptions{});
  EXPECT_TRUE(doc.has_value());
  // Takes the first group in the map, since these documents hold one group.
  const ParsedGroup& g = doc->groups.begin()->second;
  std::vector<arrow::Field> fields;
  std::vector<std::shared_ptr<const arrow::Array>> columns;
  // Passing g.rows.size() as the row count gives one cell per parsed row.
  auto ok = arrow_cols(fields, columns, g.headings, g.types, g.units, g.rows.size(), g);
  EXPECT_TRUE(ok.has_value());
  auto schema = std::make_shared<const arrow::Schema>(arrow::Schema{fields});
  auto batch = arrow::RecordBatch::make(schema, columns, static_cast<std::int64_t>(g.rows.size()));
  EXPECT_TRUE(batch.has_value()) << batch.error().message();
  auto table = arrow::Table::make(schema, {std::move(*batch)});
  ArrowArrayStream stream{};
  arrow::export_stream(std::make_shared<const arrow::Table>(std::move(*table)), &stream);
  ReadTable read = arrow_testing::read_stream(&stream);
  EXPECT_EQ(read.error, "");
  return read;
}

// The TEST group has one heading, TEST_A, with the given UNIT and TYPE and one DATA row per cell.
std::string one_column(const std::string& type, const std::string& unit, const std::vector<std::string>& cells) {
  std::string doc = quoted({"GROUP", "TEST"}) + quoted({"HEADING", "TEST_A"}) + quoted({"UNIT", unit}) +
                    quoted({"TYPE", type});
  for (const std::string& c : cells) doc += quoted({"DATA", c});
  return doc;
}

// 2024-03-05 00:00:00 as microseconds since the Unix epoch: 1709596800 seconds.
constexpr std::int64_t kMarch5th2024 = 1'709'596'800'000'000;

TEST(ArrowCols, OneColumnPerTypeAndUnit) {
  const Cell null;
  struct Case {
    std::string type, unit;
    std::vector<std::string> cells;
    std::string format;
    std::vector<Cell> entries;
  };
  // Arrow formats: g is float64, l is int64, b is boolean, ttu is time of day in microseconds,
  // tsu: is a timestamp in microseconds with no zone, and u is UTF-8. A DT column becomes a time
  // only under a lower-case time UNIT; "2:5" reads as 2 h 5 min, 7500 s. Under UNIT yyyy,
  // 2020-05-01 does not fit and gives null.
  const Case cases[] = {
      {"2DP", "m", {"1.50", "", "abc", "inf", " -2e-3 "}, "g", {1.5, null, null, null, -0.002}},
      {"0DP", "", {"1e3", "-2.9", "9.3e18", "nan", " 9007199254740993 ", "9223372036854775807"}, "l",
       {std::int64_t{1000}, std::int64_t{-2}, null, null, std::int64_t{9007199254740993},
        std::int64_t{9223372036854775807}}},
      {"3sf", "", {"1.23", "1e400"}, "g", {1.23, null}},
      {"YN", "", {"y", "No", "maybe", ""}, "b", {true, false, null, null}},
      {"DT", "hh:mm", {"14:30", "14:30:15.25", "", "2:5"}, "ttu",
       {std::int64_t{52'200'000'000}, std::int64_t{52'215'250'000}, null, std::int64_t{7'500'000'000}}},
      {"DT", "HH:MM", {"14:30", "14:30:15.25"}, "tsu:", {null, null}},  // not a time code
      {"DT", "yyyy", {"2020", "2020-05-01"}, "tsu:", {std::int64_t{1'577'836'800'000'000}, null}},
      {"DT", "yyyy-mm-dd", {"05/03/2024", "2024-03-05T14:30:00Z", "2024-03-05 14:30"}, "tsu:",
       {kMarch5th2024, null, kMarch5th2024 + 52'200'000'000}},
      {"DT", "", {" 2024-03-05 ", "x"}, "tsu:", {kMarch5th2024, null}},
      {"X", "", {"  a  ", "   ", "é"}, "u", {std::string("a"), null, std::string("é")}},
      {"FOO", "", {"1.5"}, "u", {std::string("1.5")}},
      {"", "", {"1.5"}, "u", {std::string("1.5")}},
  };
  for (const auto& c : cases) {
    const ReadTable t = columns_of(one_column(c.type, c.unit, c.cells));
    ASSERT_EQ(t.columns.size(), 1u) << c.type;
    EXPECT_EQ(t.columns[0].name, "TEST_A");
    EXPECT_EQ(t.columns[0].format, c.format) << c.type << " " << c.unit;
    // Every column is nullable, whatever its type.
    EXPECT_EQ(t.columns[0].flags, ARROW_FLAG_NULLABLE);
    EXPECT_EQ(t.columns[0].cells, c.entries) << c.type << " " << c.unit;
  }
}

TEST(ArrowCols, ShapeOfTheGroup) {
  // Three headings, a TYPE row of two, a UNIT row of one; a short row and a
  // long one; the same heading twice.
  const std::string doc = quoted({"GROUP", "LOCA"}) + quoted({"HEADING", "LOCA_ID", "LOCA_FDEP", "LOCA_ID"}) +
                          quoted({"UNIT", ""}) + quoted({"TYPE", "ID", "2DP"}) + quoted({"DATA", "BH1", "10.5", "x"}) +
                          quoted({"DATA", "BH2"}) + quoted({"DATA", "BH3", "1", "y", "extra", "more"});
  const ReadTable t = columns_of(doc);
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[0].name, "LOCA_ID");
  EXPECT_EQ(t.columns[2].name, "LOCA_ID");
  EXPECT_EQ(t.columns[0].format, "u");
  EXPECT_EQ(t.columns[1].format, "g");
  EXPECT_EQ(t.columns[2].format, "u");  // beyond the TYPE row: "X"
  // The short row BH2 gets nulls in its missing cells. The two extra fields of BH3 have no heading
  // and give no column.
  EXPECT_EQ(t.columns[1].cells, (std::vector<Cell>{10.5, Cell(), 1.0}));
  EXPECT_EQ(t.columns[2].cells, (std::vector<Cell>{std::string("x"), Cell(), std::string("y")}));
}

TEST(ArrowCols, NoRowsGiveEmptyTypedColumns) {
  const ReadTable t = columns_of(quoted({"GROUP", "LOCA"}) + quoted({"HEADING", "A", "B", "C"}) +
                                 quoted({"UNIT", "", "hh:mm:ss", ""}) + quoted({"TYPE", "0DP", "DT", "YN"}));
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[0].format, "l");
  EXPECT_EQ(t.columns[1].format, "ttu");
  EXPECT_EQ(t.columns[2].format, "b");
  for (const auto& c : t.columns) EXPECT_TRUE(c.cells.empty());
}

TEST(ArrowCols, RowCountBeyondTheRowsGivesNulls) {
  auto doc = parse_ags4(one_column("0DP", "", {"1"}), ParseOptions{});
  ASSERT_TRUE(doc.has_value());
  const ParsedGroup& g = doc->groups.begin()->second;
  std::vector<arrow::Field> fields;
  std::vector<std::shared_ptr<const arrow::Array>> columns;
  // A row count of 3 with one parsed row leaves positions 1 and 2 null.
  ASSERT_TRUE(arrow_cols(fields, columns, g.headings, g.types, g.units, 3, g).has_value());
  ASSERT_EQ(columns[0]->length(), 3);
  EXPECT_EQ(columns[0]->null_count(), 2);
  EXPECT_EQ(columns[0]->int64_at(0), 1);
}

}  // namespace
}  // namespace borelith
