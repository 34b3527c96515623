/*
 * Tests write_compat_groups by building Arrow tables from C data interface structs with the
 * arrow_testing helpers and importing them through arrow::import_stream. The tables are then
 * written into a BufferSink. The expected text shows each record as comma-joined quoted fields
 * ended by CRLF, with quotes doubled. Every group has a GROUP record, a record of column names and
 * a closing empty line. Refusals are checked through the EmitError values returned.
 */
#include "compat_emit.h"

#include <borelith/platform/arrow_import.h>
#include <gtest/gtest.h>

#include <c_data_maker.h>

#include <cmath>
#include <limits>

namespace borelith::py {
namespace {

using arrow_testing::bits;
using arrow_testing::CArray;
using arrow_testing::CSchema;
using arrow_testing::values;
using std::nullopt;

// Builds a nullable utf8 array from int32 offsets starting at 0, the concatenated data, and an
// LSB-first validity bitmap with bit i%8 of byte i/8 set for each present value. For {"ab", null,
// "c"} that gives offsets 0,2,2,3, one validity byte of 5 and a null count of 1.
CArray strings(std::vector<std::optional<std::string>> v) {
  std::vector<std::int32_t> offsets{0};
  std::vector<int> valid;
  std::string data;
  std::int64_t nulls = 0;
  for (const auto& s : v) {
    if (s) data += *s;
    nulls += !s;
    valid.push_back(s.has_value());
    offsets.push_back(static_cast<std::int32_t>(data.size()));
  }
  std::string validity((v.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < v.size(); ++i)
    if (valid[i]) validity[i / 8] = static_cast<char>(validity[i / 8] | 1 << (i % 8));
  return {static_cast<std::int64_t>(v.size()), nulls, 0,
          {validity, std::string(reinterpret_cast<const char*>(offsets.data()), offsets.size() * 4), data}};
}

// A table of text columns named `names`, one batch per entry of `batches`
// (each a list of rows).
using Rows = std::vector<std::vector<std::optional<std::string>>>;

std::shared_ptr<const arrow::Table> imported(CSchema schema, std::vector<CArray> batches) {
  ArrowArrayStream s;
  arrow_testing::make_c_stream({std::move(schema), std::move(batches)}, &s);
  auto t = arrow::import_stream(&s);
  EXPECT_TRUE(t) << t.error().message;
  return *t;
}

// Makes a struct schema of utf8 columns. Each batch is a struct array with no validity buffer,
// whose children are built column by column from the rows, so every row needs one entry per name.
std::shared_ptr<const arrow::Table> text_table(std::vector<std::string> names, std::vector<Rows> batches) {
  CSchema schema{"+s", "", 0};
  for (const auto& n : names) schema.children.push_back({"u", n});
  std::vector<CArray> arrays;
  for (const Rows& rows : batches) {
    CArray batch{static_cast<std::int64_t>(rows.size()), 0, 0, {nullopt}};
    for (std::size_t c = 0; c < names.size(); ++c) {
      std::vector<std::optional<std::string>> column;
      for (const auto& row : rows) column.push_back(row[c]);
      batch.children.push_back(strings(column));
    }
    arrays.push_back(std::move(batch));
  }
  return imported(std::move(schema), std::move(arrays));
}

Expected<std::string, EmitError> emitted(const std::vector<GroupTable>& tables) {
  std::string out;
  BufferSink sink(out);
  if (auto ok = write_compat_groups(sink, tables); !ok) return unexpected(ok.error());
  return out;
}

TEST(CompatEmit, WritesEachGroupVerbatimWithAnEmptyLineAfterEveryGroup) {
  const auto loca = text_table({"HEADING", "LOCA_ID"}, {{{"UNIT", ""}, {"TYPE", "ID"}, {"DATA", "BH1"}}});
  EXPECT_EQ(*emitted({{"LOCA", loca}}),
            "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n"
            "\"DATA\",\"BH1\"\r\n\r\n");
  // Batches of 2, 0 and 1 rows; a second group; a null tag; a quote.
  const auto samp = text_table({"HEADING", "X", "X"}, {{{"UNIT", "", "m"}, {"TYPE", "X", "2DP"}},
                                                      {},
                                                      {{nullopt, "a\"b", nullopt}}});
  // A null in the first column is written as an empty quoted field, and a"b is written as "a""b".
  EXPECT_EQ(*emitted({{"LOCA", loca}, {"samp", samp}}),
            "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"ID\"\r\n"
            "\"DATA\",\"BH1\"\r\n\r\n"
            "\"GROUP\",\"samp\"\r\n\"HEADING\",\"X\",\"X\"\r\n\"UNIT\",\"\",\"m\"\r\n\"TYPE\",\"X\",\"2DP\"\r\n"
            "\"\",\"a\"\"b\",\"\"\r\n\r\n");
  EXPECT_EQ(*emitted({}), "");
  // No columns at all: empty records.
  const auto none = imported({"+s", "", 0}, {{2, 0, 0, {nullopt}}});
  // Two rows and no columns give the GROUP record, an empty names record, two empty row records
  // and the closing empty line.
  EXPECT_EQ(*emitted({{"NONE", none}}), "\"GROUP\",\"NONE\"\r\n\r\n\r\n\r\n\r\n");
}

TEST(CompatEmit, EveryTypeHasItsCellText) {
  struct Case {
    CSchema column;
    CArray values;
    std::string cells;  // the cells of the rows, joined by "|"
  };
  // Covers Arrow C format codes for boolean, signed and unsigned integers, double, float, half
  // float, null, large utf8, date, timestamp and a dictionary-encoded column. In that column, int8
  // indices 1 and 0 pick q and then p from the dictionary.
  const Case cases[] = {
      {{"b"}, {3, 1, 0, {bits({1, 1, 0}), bits({1, 0, 0})}}, "True|False|"},
      {{"l"}, {2, 0, 0, {nullopt, values<std::int64_t>({-42, 0})}}, "-42|0"},
      {{"c"}, {1, 0, 0, {nullopt, values<std::int8_t>({-128})}}, "-128"},
      {{"L"}, {1, 0, 0, {nullopt, values<std::uint64_t>({18446744073709551615ull})}}, "18446744073709551615"},
      {{"g"},
       {9, 0, 0, {nullopt, values<double>({3.0, 2.5, 1e15, 1e16, std::nan(""), -HUGE_VAL, -0.0, 0.1, 1e-7})}},
       "3.0|2.5|1000000000000000.0|10000000000000000|NaN|-inf|-0.0|0.1|0.0000001"},
      {{"f"}, {2, 0, 0, {nullopt, values<float>({0.1f, 2.0f})}}, "0.10000000149011612|2.0"},
      {{"e"}, {1, 0, 0, {nullopt, values<std::uint16_t>({0x3C00})}}, "1"},
      {{"n"}, {2, 2, 0, {}}, "|"},
      {{"U"}, {1, 0, 0, {nullopt, values<std::int64_t>({0, 3}), "x\"y"}}, "x\"y"},
      {{"tdD"}, {2, 1, 0, {bits({1, 0}), values<std::int32_t>({19753, 0})}}, "2024-01-31|"},
      {{"tsu:UTC"}, {1, 0, 0, {nullopt, values<std::int64_t>({1'706'704'200'000'500})}},
       "2024-01-31T12:30:00.000500Z"},
      {{"c", "", 2, {}, {{"u"}}}, {2, 0, 0, {nullopt, values<std::int8_t>({1, 0})}, {}, {strings({"p", "q"})}}, "q|p"},
  };
  // Each case becomes one column renamed V in a struct batch of the case's length.
  for (const auto& c : cases) {
    CSchema column = c.column;
    column.name = "V";
    const auto table = imported({"+s", "", 0, {column}}, {{c.values.length, 0, 0, {nullopt}, {c.values}}});
    std::string out;
    BufferSink sink(out);
    ASSERT_TRUE(write_compat_groups(sink, std::vector<GroupTable>{{"G", table}})) << c.column.format;
    // Between the names row and the final empty line, one record per row.
    std::string expected = "\"GROUP\",\"G\"\r\n\"V\"\r\n";
    std::size_t from = 0;
    // Splits cells on '|', so a trailing bar yields a last empty cell, the text of a null row.
    // Each quote in a cell is doubled, and the search resumes two characters on to skip the quote
    // just inserted; for x"y that gives x""y.
    for (;;) {
      const std::size_t bar = c.cells.find('|', from);
      std::string cell = c.cells.substr(from, bar - from);
      for (std::size_t q = cell.find('"'); q != std::string::npos; q = cell.find('"', q + 2)) cell.insert(q, 1, '"');
      expected += "\"" + cell + "\"\r\n";
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    EXPECT_EQ(out, expected + "\r\n") << c.column.format;
  }
}

TEST(CompatEmit, RefusalsNameWhatIsRefused) {
  const auto good = text_table({"HEADING", "A"}, {{{"DATA", "x"}}});
  const auto bad_cell = text_table({"HEADING", "A", "B"}, {{{"DATA", "x", "a\nb"}}});
  const auto cr = text_table({"HEADING", "A", "B"}, {{{"DATA", "x", "a\rb"}}});
  auto refused = emitted({{"LOCA", good}, {"SAMP", bad_cell}});
  ASSERT_FALSE(refused);
  // The error names the record's tag and the field's 0-based position: B is field 2 after DATA and
  // x, and a group name is field 1 of its GROUP record. The first group is good, yet the whole
  // call still returns an error once the second is refused.
  EXPECT_EQ(refused.error(), EmitError::embedded_newline("DATA", 2));
  EXPECT_EQ(emitted({{"LO\nCA", good}}).error(), EmitError::embedded_newline("GROUP", 1));
  EXPECT_EQ(emitted({{"LOCA", cr}}).error(), EmitError::embedded_newline("DATA", 2));

  // A time of day outside the day has no text, in the second row.
  const auto times = imported({"+s", "", 0, {{"u", "HEADING"}, {"ttn", "LOCA_TIME"}}},
                              {{2, 0, 0, {nullopt},
                                {strings({"DATA", "DATA"}),
                                 {2, 0, 0, {nullopt, values<std::int64_t>({1, 86'400'000'000'000})}}}}});
  // 86'400'000'000'000 ns is exactly one day, past the last time of day. The message counts rows
  // from 0, so row 1 is the second row.
  EXPECT_EQ(emitted({{"LOCA", times}}).error().message(),
            "ags4 emit: group \"LOCA\", column \"LOCA_TIME\" (time64[ns]), row 1: time 86400000000000 ns lies "
            "outside a day; no text can stand for it");
}

}  // namespace
}  // namespace borelith::py
