// Arrow tables into the emitter: every cell's text by its column's Arrow
// type, TYPE and unit; the units and TYPEs a group gets; the refusal of a
// value without a text; and the unchecked entry against the judged one.
#include <borelith/emit/emit.h>
#include <borelith/platform/arrow_import.h>
#include <gtest/gtest.h>

#include <c_data_maker.h>

#include "emit_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace borelith {
namespace {

using arrow_testing::bits;
using arrow_testing::CArray;
using arrow_testing::CSchema;
using arrow_testing::CStream;
using arrow_testing::values;
using std::nullopt;

// One column of a table: its format and name, and its one batch's array.
struct Column {
  CSchema schema;
  CArray array;
};

// A table of one batch per entry of `batches`, each holding these columns.
std::shared_ptr<const arrow::Table> table_of(std::vector<std::vector<Column>> batches) {
  CStream stream{CSchema{"+s", "", 0, {}}};
  for (const Column& c : batches.at(0)) stream.schema.children.push_back(c.schema);
  for (const auto& columns : batches) {
    CArray batch{columns.empty() ? 0 : columns[0].array.length, 0, 0, {nullopt}};
    for (const Column& c : columns) batch.children.push_back(c.array);
    stream.batches.push_back(batch);
  }
  ArrowArrayStream s;
  arrow_testing::make_c_stream(std::move(stream), &s);
  auto table = arrow::import_stream(&s);
  EXPECT_TRUE(table) << (table ? "" : table.error().message);
  return table ? *table : nullptr;
}

template <class T>
CArray fixed(std::initializer_list<T> v, std::string validity = {}) {
  const std::int64_t nulls = validity.empty() ? 0 : -1;
  return {static_cast<std::int64_t>(v.size()), nulls, 0,
          {validity.empty() ? std::optional<std::string>() : validity, values(v)}};
}

CArray strings(std::initializer_list<std::string> v, std::string validity = {}) {
  std::vector<std::int32_t> offsets{0};
  std::string data;
  for (const auto& s : v) {
    data += s;
    offsets.push_back(static_cast<std::int32_t>(data.size()));
  }
  return {static_cast<std::int64_t>(v.size()), validity.empty() ? 0 : -1, 0,
          {validity.empty() ? std::optional<std::string>() : validity,
           std::string(reinterpret_cast<const char*>(offsets.data()), offsets.size() * 4), data}};
}

const DictView kView{DictVersion::V4_1_1};

// The cells of one column "XTST_A" of group "XTST" (no dictionary entry)
// under the caller's TYPE and unit. The emit writes each cell in place from
// the table; it must write what the converted cells give.
std::vector<std::string> cells(const std::string& format, CArray array, const std::string& type,
                               const std::string& unit = "") {
  GroupTableInput input{"XTST", table_of({{{CSchema{format, "XTST_A"}, std::move(array)}}}),
                        HeadingTexts{{"XTST_A", unit}}, HeadingTexts{{"XTST_A", type}}};
  auto group = arrow_column_strings(input, kView);
  EXPECT_TRUE(group) << (group ? "" : group.error().message());
  std::vector<std::string> out;
  if (group) {
    for (const auto& row : group->rows) out.push_back(row.at(0));
    auto streamed = emit_from_arrow_unchecked({input}, kView.edition);
    auto written = testing::write_groups({*group}, EmitOptions{});
    EXPECT_EQ(streamed.has_value(), written.has_value());
    if (streamed && written) {
      EXPECT_EQ(*streamed, testing::written_text(*written));
    } else if (!streamed && !written) {
      EXPECT_EQ(streamed.error(), written.error());
    }
  }
  return out;
}

TEST(ArrowIn, CellTextByArrowTypeTypeAndUnit) {
  using V = std::vector<std::string>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int32_t jan31 = 19753;  // 2024-01-31 in days since 1970
  constexpr std::int64_t noon30 = (jan31 * 86400LL + 12 * 3600 + 30 * 60) * 1'000'000;  // microseconds
  constexpr std::int64_t midnight = jan31 * 86400LL * 1'000'000;

  EXPECT_EQ(cells("l", fixed<std::int64_t>({12, -3, 0}, bits({1, 1, 0})), "2DP"), (V{"12.00", "-3.00", ""}));
  EXPECT_EQ(cells("l", fixed<std::int64_t>({12}), "X"), (V{"12"}));
  EXPECT_EQ(cells("c", fixed<std::int8_t>({-7}), "1SCI"), (V{"-7.0e0"}));
  EXPECT_EQ(cells("L", fixed<std::uint64_t>({u64_max, 5}), "0DP"), (V{"18446744073709551615", "5"}));
  EXPECT_EQ(cells("L", fixed<std::uint64_t>({u64_max}), "2DP"), (V{"18446744073709551615.00"}));
  EXPECT_EQ(cells("L", fixed<std::uint64_t>({u64_max}), "3SF"), (V{"18400000000000000000"}));
  EXPECT_EQ(cells("I", fixed<std::uint32_t>({4000000000u}), "X"), (V{"4000000000"}));
  EXPECT_EQ(cells("b", {3, 0, 0, {nullopt, bits({1, 0, 1})}}, "YN"), (V{"Y", "N", "Y"}));
  EXPECT_EQ(cells("b", {2, 0, 0, {nullopt, bits({1, 0})}}, "X"), (V{"true", "false"}));
  EXPECT_EQ(cells("b", {2, 1, 0, {bits({0, 1}), bits({1, 0})}}, " yn "), (V{"", "N"}));
  EXPECT_EQ(cells("g", fixed<double>({nan, inf, -inf, -0.0, 1.5}), "2DP"), (V{"", "", "", "-0.00", "1.50"}));
  EXPECT_EQ(cells("g", fixed<double>({0.1, -0.0}), "X"), (V{"0.1", "-0.0"}));
  // A whole number beyond the signed 64-bit range keeps every digit.
  EXPECT_EQ(cells("g", fixed<double>({2.5, 3.7, -1e19, 0.125}), "0DP"), (V{"2", "4", "-10000000000000000000", "0"}));
  EXPECT_EQ(cells("g", fixed<double>({0.125, 1e17, -2.0}), "2dp"), (V{"0.12", "100000000000000000.00", "-2.00"}));
  EXPECT_EQ(cells("b", {1, 0, 0, {nullopt, bits({1})}}, "0DP"), (V{""}));
  EXPECT_EQ(cells("f", fixed<float>({0.1f}), "X"), (V{"0.10000000149011612"}));
  EXPECT_EQ(cells("f", fixed<float>({0.1f}), "2DP"), (V{"0.10"}));
  // Text is written as stored: no trimming, a line feed kept for the
  // writer to refuse.
  EXPECT_EQ(cells("u", strings({" a ", "", "x", "l\nf"}, bits({1, 1, 0, 1})), "2DP"), (V{" a ", "", "", "l\nf"}));
  EXPECT_EQ(cells("U", {2, 0, 0, {nullopt, values<std::int64_t>({0, 1, 3}), "abc"}}, "X"), (V{"a", "bc"}));
  const V lengths{"", "ab", "abcd", "abcdefg", "abcdefgh", "abcdefghijklmnopq"};
  EXPECT_EQ(cells("u", strings({"", "ab", "abcd", "abcdefg", "abcdefgh", "abcdefghijklmnopq"}), "X"), lengths);
  EXPECT_EQ(cells("u", strings({"say \"hi\"", "\"", "abcdefgh\"ijk"}), "X"), (V{"say \"hi\"", "\"", "abcdefgh\"ijk"}));
  // Dates, times and timestamps: the formatter's ISO text, brought to an
  // ISO-style unit's precision when nothing but zeros is dropped.
  EXPECT_EQ(cells("tdD", fixed<std::int32_t>({jan31}), "DT", "yyyy-mm-dd"), (V{"2024-01-31"}));
  EXPECT_EQ(cells("tdD", fixed<std::int32_t>({jan31}), "DT", ""), (V{"2024-01-31"}));
  EXPECT_EQ(cells("tdD", fixed<std::int32_t>({jan31}), "DT", "dd/mm/yyyy"), (V{"2024-01-31"}));
  EXPECT_EQ(cells("tsu:", fixed<std::int64_t>({noon30}), "DT", "yyyy-mm-ddThh:mm"), (V{"2024-01-31T12:30"}));
  EXPECT_EQ(cells("tsu:", fixed<std::int64_t>({midnight, noon30}), "DT", "yyyy-mm-dd"),
            (V{"2024-01-31", "2024-01-31T12:30:00"}));
  EXPECT_EQ(cells("tsu:", fixed<std::int64_t>({noon30}), "X", "  "), (V{"2024-01-31T12:30:00"}));
  EXPECT_EQ(cells("ttu", fixed<std::int64_t>({45000000000LL, 45015000000LL}), "DT", "hh:mm"),
            (V{"12:30", "12:30:15"}));
  // A text column whose TYPE is DT keeps its texts.
  EXPECT_EQ(cells("u", strings({"2024-01-31T12:30:00"}), "DT", "yyyy-mm-dd"), (V{"2024-01-31T12:30:00"}));
  // Only null, boolean, integer and float values are written by TYPE.
  EXPECT_EQ(cells("d:10,2", {1, 0, 0, {nullopt, values<std::int64_t>({1230, 0})}}, "1DP"), (V{"12.30"}));
  EXPECT_EQ(cells("e", fixed<std::uint16_t>({0x3E00}), "2DP"), (V{"1.5"}));
  EXPECT_EQ(cells("n", {2, 2, 0, {}}, "X"), (V{"", ""}));
  // A dictionary-encoded column is its values' texts.
  CSchema dict{"c", "XTST_A"};
  dict.dictionary.push_back(CSchema{"u"});
  CArray indices = fixed<std::int8_t>({1, 0, 1});
  indices.dictionary.push_back(strings({"CP", "TP"}));
  GroupTableInput input{"XTST", table_of({{{dict, indices}}}), {}, {}};
  auto group = arrow_column_strings(std::move(input), kView);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->rows, (std::vector<std::vector<std::string>>{{"TP"}, {"CP"}, {"TP"}}));
}

TEST(ArrowIn, UnitsAndTypesFromTheCallerElseTheDictionary) {
  // LOCA_NATE is defined (m, 2DP); LOCA_XTRA is not.
  auto table = table_of({{{CSchema{"g", "LOCA_NATE"}, fixed<double>({1.5})},
                          {CSchema{"g", "LOCA_XTRA"}, fixed<double>({1.5})},
                          {CSchema{"g", "LOCA_GL"}, fixed<double>({1.5})}}});
  struct Case {
    std::optional<HeadingTexts> units, types;
    std::vector<std::string> want_units, want_types, want_row;
  };
  const Case cases[] = {
      {nullopt, nullopt, {"m", "", "m"}, {"2DP", "X", "2DP"}, {"1.50", "1.5", "1.50"}},
      // A unit the caller gave stands as given, blank included (a file may
      // leave a standard heading's unit empty); a heading the map lacks
      // takes the dictionary's. A blank TYPE counts as not given; one with
      // spaces around it stands as given (and renders as its trimmed code).
      {HeadingTexts{{"LOCA_NATE", "  "}, {"LOCA_XTRA", "ft"}},
       HeadingTexts{{"LOCA_XTRA", " 3DP "}, {"LOCA_GL", ""}},
       {"  ", "ft", "m"},
       {"2DP", " 3DP ", "2DP"},
       {"1.50", "1.500", "1.50"}},
      {HeadingTexts{{"LOCA_NATE", ""}, {"LOCA_GL", "m"}}, nullopt, {"", "", "m"}, {"2DP", "X", "2DP"},
       {"1.50", "1.5", "1.50"}},
      // Names match exactly.
      {HeadingTexts{{"loca_nate", "ft"}}, HeadingTexts{{"loca_nate", "X"}}, {"m", "", "m"}, {"2DP", "X", "2DP"},
       {"1.50", "1.5", "1.50"}},
  };
  for (const Case& c : cases) {
    auto group = arrow_column_strings(GroupTableInput{"LOCA", table, c.units, c.types}, kView);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->headings, (std::vector<std::string>{"LOCA_NATE", "LOCA_XTRA", "LOCA_GL"}));
    EXPECT_EQ(group->units, c.want_units);
    EXPECT_EQ(group->types, c.want_types);
    EXPECT_EQ(group->rows.at(0), c.want_row);
  }
}

TEST(ArrowIn, RowsFollowTheBatches) {
  auto table = table_of({{{CSchema{"l", "XTST_A"}, fixed<std::int64_t>({1, 2})}, {CSchema{"u", "XTST_B"}, strings({"a", "b"})}},
                         {{CSchema{"l", "XTST_A"}, fixed<std::int64_t>({3})}, {CSchema{"u", "XTST_B"}, strings({"c"})}}});
  auto group = arrow_column_strings(GroupTableInput{"XTST", table, {}, {}}, kView);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->rows, (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
  EXPECT_EQ(group->types, (std::vector<std::string>{"X", "X"}));

  CStream empty{CSchema{"+s", "", 0, {CSchema{"l", "XTST_A"}}}};
  ArrowArrayStream s;
  arrow_testing::make_c_stream(empty, &s);
  auto no_batches = arrow::import_stream(&s);
  ASSERT_TRUE(no_batches);
  auto headings_only = arrow_column_strings(GroupTableInput{"XTST", *no_batches, {}, {}}, kView);
  ASSERT_TRUE(headings_only);
  EXPECT_EQ(headings_only->headings, (std::vector<std::string>{"XTST_A"}));
  EXPECT_TRUE(headings_only->rows.empty());
}

// A value no cell text can stand for stops the emit, naming group, column
// and type.
TEST(ArrowIn, ValueWithoutTextIsRefused) {
  auto table = table_of({{{CSchema{"tts", "LOCA_TIME"}, fixed<std::int32_t>({3600})}},
                         {{CSchema{"tts", "LOCA_TIME"}, fixed<std::int32_t>({7200, 90000})}}});
  auto group = arrow_column_strings(GroupTableInput{"LOCA", table, {}, {}}, kView);
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error(), EmitError::value_without_text("LOCA", "LOCA_TIME", "time32[s]", 2,
                                                        "time 90000 s lies outside a day"));
  EXPECT_EQ(emit_from_arrow_unchecked({GroupTableInput{"LOCA", table, {}, {}}}, DictVersion::V4_1_1).error(),
            group.error());
}

std::vector<GroupTableInput> sample_inputs() {
  auto proj = table_of({{{CSchema{"u", "PROJ_ID"}, strings({"P1"})}, {CSchema{"u", "PROJ_NAME"}, strings({"Site"})}}});
  auto loca = table_of({{{CSchema{"g", "LOCA_NATE"}, fixed<double>({1.5, 2})},
                         {CSchema{"u", "LOCA_ID"}, strings({"BH2", "BH1"})},
                         {CSchema{"tdD", "LOCA_STAR"}, fixed<std::int32_t>({19753, 19754})}}});
  auto dict = table_of({{{CSchema{"u", "DICT_TYPE"}, strings({"HEADING"})}, {CSchema{"u", "DICT_GRP"}, strings({"LOCA"})},
                         {CSchema{"u", "DICT_HDNG"}, strings({"LOCA_ID"})}}});
  return {{"PROJ", proj, {}, {}},
          {"LOCA", loca, HeadingTexts{{"LOCA_STAR", "yyyy-mm-dd"}}, HeadingTexts{{"LOCA_STAR", "DT"}}},
          {"DICT", dict, {}, {}}};
}

TEST(ArrowIn, UncheckedBytesAreTheReportBytes) {
  EmitOptions report;
  report.mode = EmitMode::Report;
  auto judged = emit_from_arrow(sample_inputs(), report);
  ASSERT_TRUE(judged) << judged.error().message();
  auto unchecked = emit_from_arrow_unchecked(sample_inputs(), report.edition);
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(*unchecked, judged->output);
  // Columns in the dictionary's order, rows as given, cells by TYPE and unit.
  EXPECT_NE(unchecked->find("\"HEADING\",\"LOCA_ID\",\"LOCA_NATE\",\"LOCA_STAR\"\r\n"
                            "\"UNIT\",\"\",\"m\",\"yyyy-mm-dd\"\r\n\"TYPE\",\"ID\",\"2DP\",\"DT\"\r\n"
                            "\"DATA\",\"BH2\",\"1.50\",\"2024-01-31\"\r\n\"DATA\",\"BH1\",\"2.00\",\"2024-02-01\"\r\n"),
            std::string::npos)
      << *unchecked;

  // Key order reads the DICT table first, whatever its place.
  EmitOptions keyed = report;
  keyed.row_order = RowOrder::Key;
  auto ordered = emit_from_arrow(sample_inputs(), keyed);
  ASSERT_TRUE(ordered);
  EXPECT_LT(ordered->output.find("\"BH1\""), ordered->output.find("\"BH2\""));

  // No tables: no bytes, where the judged emit has no document to judge.
  auto nothing = emit_from_arrow_unchecked({}, report.edition);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");
  auto unjudged = emit_from_arrow({}, report);
  ASSERT_FALSE(unjudged);
  EXPECT_EQ(unjudged.error().kind, EmitError::Kind::VerdictFailed);

  // A line break in a cell refuses both alike.
  auto broken = sample_inputs();
  broken[0].table = table_of({{{CSchema{"u", "PROJ_ID"}, strings({"P\r1"})}}});
  auto broken_again = sample_inputs();
  broken_again[0].table = broken[0].table;
  auto refused = emit_from_arrow(std::move(broken), report);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EmitError::embedded_newline("DATA", 1));
  EXPECT_EQ(emit_from_arrow_unchecked(std::move(broken_again), report.edition).error(), refused.error());
}

// Tables stream into the writer unless a group must be held whole; either
// way the output is what the same groups give as text matrices, under every
// combination of options.
TEST(ArrowIn, StreamedGroupsWriteWhatTheirMatricesWrite) {
  auto inputs = sample_inputs();
  auto abbr = table_of({{{CSchema{"u", "LOCA_TYPE"}, strings({"CP", "", "TP"})},
                         {CSchema{"u", "LOCA_ID"}, strings({"BH3", "BH1", "BH2"})},
                         {CSchema{"u", "LOCA_XTRA"}, strings({"m", "", "s"})}}});
  inputs.push_back({"LOCA", abbr, {}, HeadingTexts{{"LOCA_XTRA", "PU"}}});
  // Rows out of KEY order across batches, ordered by the texts of typed
  // keys: 1.499 and 1.501 both read "1.50" under 2DP and keep their order.
  auto samp = table_of({{{CSchema{"g", "SAMP_TOP"}, fixed<double>({2.0, 1.501, 10.0})},
                         {CSchema{"u", "LOCA_ID"}, strings({"BH2", "BH1", "BH1"})},
                         {CSchema{"l", "SAMP_REF"}, fixed<std::int64_t>({1, 2, 3})}},
                        {{CSchema{"g", "SAMP_TOP"}, fixed<double>({1.499, 0.5})},
                         {CSchema{"u", "LOCA_ID"}, strings({"BH1", "BH10"})},
                         {CSchema{"l", "SAMP_REF"}, fixed<std::int64_t>({4, 5})}}});
  inputs.push_back({"SAMP", samp, {}, HeadingTexts{{"SAMP_REF", "X"}}});
  for (int combination = 0; combination < 16; ++combination) {
    EmitOptions options;
    options.mode = EmitMode::Report;
    options.synthesise_metadata = combination & 1;
    options.dict_rows = combination & 2 ? DictRows::Prune : DictRows::Keep;
    options.row_order = combination & 4 ? RowOrder::Key : RowOrder::Input;
    if (combination & 8) options.tran = TranStamp{"1", "2024-01-31", "Us", "Them", "Final", {}, {}};
    std::vector<GroupMatrix> matrices;
    for (const GroupTableInput& in : inputs) {
      auto m = arrow_column_strings(in, kView);
      ASSERT_TRUE(m);
      matrices.push_back(std::move(*m));
    }
    auto streamed = emit_from_arrow(inputs, options);
    ASSERT_TRUE(streamed) << streamed.error().message();
    auto written = testing::write_groups(std::move(matrices), options);
    ASSERT_TRUE(written);
    EXPECT_EQ(streamed->output, testing::written_text(*written)) << combination;
  }
}

// A table put in KEY order is refused as converting it to text in its own
// order would refuse it: the first value without text in table order comes
// before any line break, wherever the rows go.
TEST(ArrowIn, KeyOrderRefusesWhatTheTableInItsOwnOrderWould) {
  auto table = table_of({{{CSchema{"u", "LOCA_ID"}, strings({"BH3", "BH1\r"})},
                          {CSchema{"tts", "LOCA_TIME"}, fixed<std::int32_t>({3600, 90000})}},
                         {{CSchema{"u", "LOCA_ID"}, strings({"BH2"})},
                          {CSchema{"tts", "LOCA_TIME"}, fixed<std::int32_t>({86400})}}});
  const GroupTableInput input{"LOCA", table, {}, {}};
  EmitOptions keyed;
  keyed.mode = EmitMode::Report;
  keyed.row_order = RowOrder::Key;
  auto refused = emit_from_arrow({input}, keyed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), arrow_column_strings(input, kView).error());
  EXPECT_EQ(refused.error(), EmitError::value_without_text("LOCA", "LOCA_TIME", "time32[s]", 1,
                                                          "time 90000 s lies outside a day"));
}

}  // namespace
}  // namespace borelith
