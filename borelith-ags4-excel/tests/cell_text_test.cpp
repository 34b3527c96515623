#include <borelith/excel/cell_text.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace borelith::excel {
namespace {

TEST(CellText, EveryKind) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CellValue cell;
    std::string text;
  };
  const Case cases[] = {
      {CellValue{}, ""},
      {CellValue::of_integer(-5), "-5"},
      {CellValue::of_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {CellValue::of_float(3.0), "3"},
      {CellValue::of_float(3.5), "3.5"},
      {CellValue::of_float(-0.0), "0"},
      {CellValue::of_float(0.1), "0.1"},
      {CellValue::of_float(1e-7), "0.0000001"},
      {CellValue::of_float(std::ldexp(1.0, 60)), "1152921504606846976"},
      // 2^63 is no int64: its shortest text, not 2^63 - 1; -2^63 is one, written exactly.
      {CellValue::of_float(std::ldexp(1.0, 63)), "9223372036854776000"},
      {CellValue::of_float(-std::ldexp(1.0, 63)), "-9223372036854775808"},
      {CellValue::of_float(1e20), "100000000000000000000"},
      {CellValue::of_float(std::nan("")), "NaN"},
      {CellValue::of_float(-inf), "-inf"},
      {CellValue::of_text("12.50"), "12.50"},
      {CellValue::of_text("2026-01-01T10:00:00", CellKind::DateTimeIso), "2026-01-01T10:00:00"},
      {CellValue::of_text("PT1H", CellKind::DurationIso), "PT1H"},
      {CellValue::of_boolean(true), "true"},
      {CellValue::of_boolean(false), "false"},
      {CellValue::of_serial(45292.75, false, false), "45292.75"},
      {CellValue::of_serial(45292.0, true, true), "45292"},
      {CellValue::of_error(CellError::NA), "NA"},
      {CellValue::of_error(CellError::Div0), "Div0"},
      {CellValue::of_error(CellError::GettingData), "GettingData"},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_to_text(c.cell), c.text) << c.text;
}

TEST(CellText, ErrorCodes) {
  EXPECT_EQ(cell_error_from_code("#DIV/0!"), CellError::Div0);
  EXPECT_EQ(cell_error_from_code("#NAME?"), CellError::Name);
  EXPECT_EQ(cell_error_from_code("#GETTING_DATA"), CellError::GettingData);
  EXPECT_EQ(cell_error_from_code("#SPILL!"), std::nullopt);
}

TEST(CellText, RowTextsAtAcceptedColumns) {
  SheetCellsBuilder b;
  b.add(4, 3, CellValue::of_text("tag"));
  b.add(4, 5, CellValue::of_float(2.5));
  b.add(4, 8, CellValue::of_boolean(true));
  const SheetCells sheet = std::move(b).finish();
  ASSERT_EQ(sheet.rows().size(), 1u);
  const std::uint32_t columns[] = {1, 2, 5, 7};  // relative to column 3
  EXPECT_EQ(sheet_row_texts(sheet, sheet.rows()[0], columns),
            (std::vector<std::string>{"", "2.5", "true", ""}));
}

// Dates, times and spans under DT and T, laid out as the UNIT asks; what
// the UNIT cannot show is written in full, and the outcome says why.
TEST(TemporalFormat, DatesAndSpansAsTheUnitLaysThemOut) {
  using O = TemporalFormat::Outcome;
  constexpr DayCount1900 kExcel = DayCount1900::Excel;
  constexpr DayCount1900 kStraight = DayCount1900::Straight;
  struct Case {
    std::string type, unit;
    CellValue cell;
    std::string text;
    O outcome;
    DayCount1900 days = kExcel;
  };
  const auto serial = [](double v, bool date1904 = false, bool duration = false) {
    return CellValue::of_serial(v, date1904, duration);
  };
  // A serial whose number format shows a time of day and no date.
  const auto time = [](double v, bool date1904 = false) {
    CellValue c = CellValue::of_serial(v, date1904, false);
    c.time_of_day = true;
    return c;
  };
  const auto iso = [](const char* text) { return CellValue::of_text(text, CellKind::DateTimeIso); };
  const auto span = [](const char* text) { return CellValue::of_text(text, CellKind::DurationIso); };
  const double feb1 = 45323;  // 2024-02-01
  const Case cases[] = {
      // One instant in each day base and as ISO text.
      {"DT", "yyyy-mm-ddThh:mm", serial(45292.75), "2024-01-01T18:00", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm", serial(43830.75, true), "2024-01-01T18:00", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm", iso("2024-01-01T18:00:00"), "2024-01-01T18:00", O::Whole},
      {" dt ", "yyyy-mm-ddThh:mm:ss", serial(45292.75), "2024-01-01T18:00:00", O::Whole},
      {"DT", "yyyy-mm-dd", serial(45292), "2024-01-01", O::Whole},
      {"DT", "yyyy", iso("2024-01-01"), "2024", O::Whole},
      {"DT", "yyyy-mm-dd", serial(45292.75), "2024-01-01T18:00:00", O::Dropped},
      {"DT", "yyyy-mm-ddThh:mm", serial(45292.75 + 30.0 / 86400), "2024-01-01T18:00:30", O::Dropped},
      // Other layouts, as the check reads them.
      {"DT", "dd/mm/yyyy", serial(feb1), "01/02/2024", O::Whole},
      {"DT", "mm/yyyy", serial(feb1), "02/2024", O::Whole},
      {"DT", "mm/yyyy", serial(feb1 + 14), "2024-02-15T00:00:00", O::Dropped},
      {"DT", "dd/mm/yyyy hh:mm", serial(feb1 + 10.0 / 24), "01/02/2024 10:00", O::Whole},
      {"DT", "dd/mm/yyyy", serial(feb1 + 10.0 / 24), "2024-02-01T10:00:00", O::Dropped},
      {"DT", "dd.mm.yy", serial(feb1), "01.02.24", O::Whole},
      {"DT", "dd.mm.yy", serial(25569 - 1), "1969-12-31T00:00:00", O::Dropped},  // yy is 1970 to 2069
      {"DT", "yyyy-mm-ddThh:mm:ssZ", serial(feb1 + 0.5), "2024-02-01T12:00:00Z", O::Whole},
      {"DT", "hhmm", time(0.75), "1800", O::Whole},
      // UNITs the check reads no date by: the value in full.
      {"DT", "", serial(45292), "2024-01-01T00:00:00", O::Unreadable},
      {"DT", "d/m/yyyy", serial(feb1), "2024-02-01T00:00:00", O::Unreadable},
      {"DT", "YYYY-MM-DD", serial(feb1), "2024-02-01T00:00:00", O::Unreadable},
      {"DT", "yyyy-mm-ddThh:mm+hh:mm", serial(feb1), "2024-02-01T00:00:00", O::Zone},
      // The check reads no fraction of a second, and walks a UNIT with
      // white space around it as written but reads it trimmed: no cell
      // passes under these.
      {"DT", "yyyy-mm-ddThh:mm:ss.sss", serial(45292.5 + 1.5 / 86400), "2024-01-01T12:00:01.500", O::Unreadable},
      {"DT", "yyyy-mm-ddThh:mm:ss.sss", iso("2024-03-05T14:30:15"), "2024-03-05T14:30:15", O::Unreadable},
      {"DT", "hh:mm:ss.sss", time(0.75), "18:00:00", O::Unreadable},
      {"DT", "yyyy-mm-ddThh:mm:ss.sss", time(0.75), "18:00:00", O::Unreadable},
      {"DT", " yyyy-mm-dd ", serial(45292), "2024-01-01T00:00:00", O::Unreadable},
      {"DT", "yyyy-mm-dd\t", iso("2024-01-01"), "2024-01-01T00:00:00", O::Unreadable},
      // The check reads no date before 1677-09-21T00:12:43 or after
      // 2262-04-11T23:47:16.
      {"DT", "yyyy-mm-ddThh:mm:ss", iso("1677-09-21T00:12:43"), "1677-09-21T00:12:43", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm:ss", iso("1677-09-21T00:12:42"), "1677-09-21T00:12:42", O::OutOfRange},
      {"DT", "yyyy-mm-ddThh:mm:ss", iso("2262-04-11T23:47:16"), "2262-04-11T23:47:16", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm:ss", iso("2262-04-11T23:47:17"), "2262-04-11T23:47:17", O::OutOfRange},
      {"DT", "yyyy-mm-dd", iso("1677-09-21"), "1677-09-21T00:00:00", O::OutOfRange},
      {"DT", "yyyy", iso("1677-01-01"), "1677-01-01T00:00:00", O::OutOfRange},
      {"DT", "yyyy-mm", iso("1677-10-01"), "1677-10", O::Whole},
      {"DT", "yyyy-mm-dd", serial(-100000), "1626-03-16T00:00:00", O::OutOfRange, kStraight},
      {"DT", "yyyy-mm-dd", serial(200000), "2447-07-30T00:00:00", O::OutOfRange},
      {"DT", "dd/mm/yyyy", iso("9999-12-31"), "9999-12-31T00:00:00", O::OutOfRange},
      {"DT", "yyyy-mm-ddThh:mmZhh", serial(feb1), "2024-02-01T00:00:00", O::Zone},
      // Times of day, and times alone under a UNIT with a date.
      {"DT", "hh:mm", serial(0.75), "18:00", O::Whole},
      {"DT", "hh:mm", time(0.75), "18:00", O::Whole},
      {"DT", "hh:mm", span("PT18H00M00S"), "18:00", O::Whole},
      {"DT", "hh:mm", iso("18:00:00"), "18:00", O::Whole},
      {"DT", "hh:mm:ss", time(0.75, true), "18:00:00", O::Whole},
      {"DT", "hh:mm", serial(45292.75), "2024-01-01T18:00:00", O::Dropped},
      {"DT", "hh:mm", serial(0.75 + 1.0 / 86400), "18:00:01", O::Dropped},
      {"DT", "yyyy-mm-ddThh:mm", serial(0.75), "18:00:00", O::NoDate},
      {"DT", "yyyy-mm-ddThh:mm", time(0.75, true), "18:00:00", O::NoDate},
      {"DT", "yyyy-mm-ddThh:mm", time(0.75), "18:00:00", O::NoDate, kStraight},
      {"DT", "yyyy-mm-ddThh:mm", span("PT18H30M00S"), "18:30:00", O::NoDate},
      // Day 0 with a date shown: a date of its own, but in Excel's count.
      {"DT", "hh:mm", serial(0.25, true), "1904-01-01T06:00:00", O::Dropped},
      {"DT", "yyyy-mm-ddThh:mm", serial(0.25, true), "1904-01-01T06:00", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm", serial(0.75), "18:00:00", O::NoDate},
      {"DT", "yyyy-mm-ddThh:mm", serial(0.75), "1899-12-30T18:00", O::Whole, kStraight},
      {"DT", "hh:mm", iso("1899-12-30T18:00:00"), "1899-12-30T18:00:00", O::Dropped},
      // The first days of the 1900 base, in each producer's count.
      {"DT", "yyyy-mm-dd", serial(1), "1900-01-01", O::Whole},
      {"DT", "yyyy-mm-dd", serial(59), "1900-02-28", O::Whole},
      {"DT", "yyyy-mm-dd", serial(61), "1900-03-01", O::Whole},
      {"DT", "yyyy-mm-dd", serial(1), "1899-12-31", O::Whole, kStraight},
      {"DT", "yyyy-mm-dd", serial(59), "1900-02-27", O::Whole, kStraight},
      {"DT", "yyyy-mm-dd", serial(60), "1900-02-28", O::Whole, kStraight},
      {"DT", "yyyy-mm-dd", serial(61), "1900-03-01", O::Whole, kStraight},
      {"DT", "yyyy-mm-dd", serial(-18095), "1850-06-15", O::Whole, kStraight},
      {"DT", "yyyy-mm-ddThh:mm", serial(-0.25), "1899-12-29T18:00", O::Whole, kStraight},
      {"DT", "yyyy-mm-dd", serial(-1), "1899-12-29", O::Whole, kStraight},
      {"DT", "yyyy-mm-dd", serial(-1, true), "1903-12-31", O::Whole, kStraight},
      // Serials that are no date: kept as the number they are.
      {"DT", "yyyy-mm-dd", serial(60), "60", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(60.5), "60.5", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(1e7), "10000000", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(-1e7), "-10000000", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(2e9), "2000000000", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(std::nan("")), "NaN", O::NotADate},
      // Excel shows no date for a serial below 0, in either day base.
      {"DT", "yyyy-mm-dd", serial(-1), "-1", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(-100), "-100", O::NotADate},
      {"DT", "hh:mm", time(-0.25), "-0.25", O::NotADate},
      {"DT", "yyyy-mm-dd", serial(-1, true), "-1", O::NotADate},
      // Spans.
      {"T", "hh:mm:ss", serial(1.25, false, true), "30:00:00", O::Whole},
      {"T", "", serial(0.0625), "01:30:00", O::Whole},
      {"T", "hh:mm", span("PT42H15M00S"), "42:15", O::Whole},
      {"T", "mm:ss", span("PT5M30S"), "05:30", O::Whole},
      {"T", "hh:mm:ss", span("P1DT2H"), "26:00:00", O::Whole},
      {"T", "hh:mm:ss", iso("1899-12-31T06:00:00"), "30:00:00", O::Whole},
      {"T", "hh:mm:ss", iso("06:00:00"), "06:00:00", O::Whole},
      {"T", "hh:mm", span("PT1H0M30S"), "01:00:30", O::Dropped},
      {"T", "mm:ss", span("PT2H"), "02:00:00", O::Dropped},
      {"T", "hh:mm:ss", span("PT1.25S"), "00:00:01.250", O::Dropped},
      {"T", "hh:mm:ss", span("-PT1H"), "-01:00:00", O::Dropped},
  };
  for (const Case& c : cases) {
    const auto format = TemporalFormat::of(c.type, c.unit, c.days);
    ASSERT_TRUE(format) << c.type;
    const auto text = format->render(c.cell);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(text->text, c.text) << c.type << " " << c.unit << " " << cell_to_text(c.cell);
    EXPECT_EQ(text->outcome, c.outcome) << c.unit << " " << c.text;
  }
}

// A span of a day or more taken as a date, and a date taken as a span,
// count from the day the workbook counts from: an ODS document names it
// (its null date), 1899-12-30 unless it does.
TEST(TemporalFormat, SpansAndDatesMeetAtTheNullDate) {
  using namespace std::chrono;
  using O = TemporalFormat::Outcome;
  const auto span = CellValue::of_text("PT36H", CellKind::DurationIso);
  const auto date = CellValue::of_text("1904-01-02T12:00:00", CellKind::DateTimeIso);
  const sys_days null1904{year(1904) / 1 / 1};
  struct Case {
    std::string type, unit;
    CellValue cell;
    std::optional<sys_days> null_date;
    std::string text;
    O outcome;
  };
  const Case cases[] = {
      {"DT", "yyyy-mm-ddThh:mm", span, std::nullopt, "1899-12-31T12:00", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm", span, null1904, "1904-01-02T12:00", O::Whole},
      {"DT", "yyyy-mm-ddThh:mm", CellValue::of_text("PT18H", CellKind::DurationIso), null1904, "18:00:00", O::NoDate},
      {"T", "hh:mm", date, null1904, "36:00", O::Whole},
      {"T", "hh:mm", CellValue::of_text("1899-12-31T12:00:00", CellKind::DateTimeIso), std::nullopt, "36:00",
       O::Whole},
  };
  for (const Case& c : cases) {
    const auto format = c.null_date ? TemporalFormat::of(c.type, c.unit, DayCount1900::Straight, *c.null_date)
                                    : TemporalFormat::of(c.type, c.unit, DayCount1900::Straight);
    const auto text = format->render(c.cell);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(text->text, c.text);
    EXPECT_EQ(text->outcome, c.outcome) << c.text;
  }
}

TEST(TemporalFormat, WhatIsNoDateOrSpanIsLeftToCellText) {
  EXPECT_FALSE(TemporalFormat::of("X", "yyyy-mm-dd", DayCount1900::Excel));
  EXPECT_FALSE(TemporalFormat::of("DTX", "", DayCount1900::Excel));
  const auto dt = TemporalFormat::of("DT", "yyyy-mm-dd", DayCount1900::Excel);
  const auto t = TemporalFormat::of("T", "hh:mm:ss", DayCount1900::Excel);
  for (const CellValue& cell :
       {CellValue::of_float(45292), CellValue::of_text("2024-01-01"), CellValue::of_text("P24000000D", CellKind::DurationIso),
        CellValue::of_text("2024-01-01T18:00:00Z", CellKind::DateTimeIso),
        CellValue::of_text("P1Y", CellKind::DurationIso)})
    EXPECT_FALSE(dt->render(cell)) << cell_to_text(cell);
  EXPECT_FALSE(t->render(CellValue::of_float(1.5)));
  EXPECT_FALSE(t->render(CellValue::of_text("PT", CellKind::DurationIso)));
  // Spans beyond a billion days, however many digits they are written with.
  for (const char* text : {"P1000000001D", "P350000000000000D", "P99999999999999999999D", "PT350000000000000H"})
    EXPECT_FALSE(t->render(CellValue::of_text(text, CellKind::DurationIso))) << text;
}

TEST(NumericFormat, TypeTexts) {
  using K = NumericFormat::Kind;
  struct Case {
    std::string type;
    std::optional<std::pair<K, unsigned>> format;
  };
  const Case cases[] = {
      {"2DP", std::pair{K::DP, 2u}},
      {" 2dp ", std::pair{K::DP, 2u}},
      {"\u00A03sf\u2003", std::pair{K::SF, 3u}},  // Unicode white space is trimmed
      {"2SCI", std::pair{K::SCI, 2u}},
      {"02DP", std::pair{K::DP, 2u}},
      {"40DP", std::pair{K::DP, 30u}},
      {"18446744073709551615DP", std::pair{K::DP, 30u}},
      {"18446744073709551616DP", std::nullopt},
      {"2 DP", std::nullopt},
      {"+2DP", std::nullopt},
      {"2.0DP", std::nullopt},
      {"DP", std::nullopt},
      {"X", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto f = numeric_format_of(c.type);
    ASSERT_EQ(f.has_value(), c.format.has_value()) << c.type;
    if (f) {
      EXPECT_EQ(f->kind, c.format->first) << c.type;
      EXPECT_EQ(f->digits, c.format->second) << c.type;
    }
  }
  EXPECT_EQ(parse_type_prefix("12DP", "DP"), 12u);
  EXPECT_EQ(parse_type_prefix("DP", "DP"), std::nullopt);
}

struct RenderCase {
  std::string cell;
  std::string type;
  std::optional<std::string> text;  // none: left alone
};

void expect_renders(const std::vector<RenderCase>& cases) {
  for (const RenderCase& c : cases) {
    const auto format = numeric_format_of(c.type);
    ASSERT_TRUE(format) << c.type;
    EXPECT_EQ(render_numeric_cell(c.cell, *format), c.text) << c.cell << " under " << c.type;
  }
}

TEST(NumericFormat, DecimalPlaces) {
  expect_renders({
      {"1.005", "2DP", "1.00"},
      {"0.125", "2DP", "0.12"},  // an exact tie keeps the even digit
      {"0.135", "2DP", "0.14"},
      {"2.675", "2DP", "2.68"},  // the decimal value, not the double below it
      {"2.5", "2DP", "2.50"},
      {"12.50", "2DP", "12.50"},
      {"-0.001", "2DP", "-0.00"},
      {"1e3", "2DP", "1000.00"},
      {"+5", "2DP", "5.00"},
      {".5", "2DP", "0.50"},
      {"5.", "2DP", "5.00"},
      {"9.995", "2DP", "10.00"},
      {"0.1", "20DP", "0.10000000000000000000"},
      {"12345678901234567890", "0DP", "12345678901234567890"},
      {"1", "40DP", "1.000000000000000000000000000000"},
      {"nan", "2DP", "NaN"},
      {"-inf", "2DP", "-inf"},
      {"Infinity", "2DP", "inf"},
      {"abc", "2DP", std::nullopt},
      {" 1.5", "2DP", std::nullopt},
      {"1,5", "2DP", std::nullopt},
      {"", "2DP", std::nullopt},
      {"1e400", "2DP", std::nullopt},  // beyond any double: kept as written
      {"1e-400", "2DP", std::nullopt},
      {"1e999999999999999999", "2DP", std::nullopt},
  });
}

TEST(NumericFormat, Scientific) {
  expect_renders({
      {"1234.5", "2SCI", "1.23E3"},
      {"0.00015", "2SCI", "1.50E-4"},
      {"0.00123", "2SCI", "1.23E-3"},
      {"0", "2SCI", "0.00E0"},
      {"-0", "2SCI", "-0.00E0"},
      {"-2", "2SCI", "-2.00E0"},
      {"1234.5", "3SCI", "1.234E3"},
      {"1500", "0SCI", "2.E3"},  // the point stays, with no digit after it
      {"9.995", "2SCI", "1.00E1"},
      {"1.2E3", "1SCI", "1.2E3"},
  });
}

TEST(NumericFormat, SignificantFigures) {
  expect_renders({
      {"12345", "3SF", "12300"},
      {"123.45", "3SF", "123"},
      {"0.012345", "3SF", "0.0123"},
      {"99.95", "3SF", "100"},  // rounded up to the next power of ten: n figures of it
      {"0.0999", "2SF", "0.10"},
      {"-9.6", "1SF", "-10"},
      {"0.000001", "1SF", "0.000001"},
      {"0", "3SF", "0"},
      {"0.0", "3SF", "0"},
      {"-0", "3SF", "-0"},
      {"5", "0SF", "10"},   // above the units ties go away from zero
      {"0.5", "0SF", "0"},  // below them to the even digit
      {"inf", "3SF", "inf"},
      {"-inf", "3SF", "-inf"},
      {"1.7976931348623157e308", "3SF", "18" + std::string(307, '0')},
      {"4.9e-324", "2SF", "0." + std::string(323, '0') + "49"},
  });
}

// Below the least normal double the figures are the double's own, which
// read back as the same text: 5.00e-324 would read as 4.94e-324.
TEST(NumericFormat, SignificantFiguresOfSubnormals) {
  const auto positional = [](std::string_view sign, int zeros, std::string_view figures) {
    return std::string(sign) + "0." + std::string(static_cast<std::size_t>(zeros), '0') + std::string(figures);
  };
  expect_renders({
      {"5e-324", "3SF", positional("", 323, "494")},
      {"-5e-324", "3SF", positional("-", 323, "494")},
      {"3e-324", "3SF", positional("", 323, "494")},  // a text read as the least double
      {"1e-323", "3SF", positional("", 323, "99")},
      {"1.5e-323", "15SF", positional("", 322, "148219693752374")},
      {"1e-310", "20SF", positional("", 310, "9999999999999969449")},
      {"-2.225073858507201e-308", "3SF", positional("-", 307, "223")},  // the greatest subnormal
      {"2.2250738585072014e-308", "1SF", positional("", 307, "2")},     // the least normal double
      {"2e-324", "3SF", positional("", 323, "200")},  // reads as zero, which any figures write
  });
}

// A number is rendered whatever that does to its value; a text only when
// its value stays exactly the same; what is no number stays as it is.
TEST(NumericFormat, CellPass) {
  struct Case {
    std::string cell;
    bool numeric;
    std::string type;
    std::string text;
    NumericOutcome outcome;
  };
  const Case cases[] = {
      {"3", true, "2DP", "3.00", NumericOutcome::Rendered},
      {"1.5", false, "2DP", "1.50", NumericOutcome::Rendered},
      {"1500", false, "1SCI", "1.5E3", NumericOutcome::Rendered},
      {"12.50", false, "2DP", "12.50", NumericOutcome::Unchanged},
      {"abc", false, "2DP", "abc", NumericOutcome::NotANumber},
      {"155.1", true, "2SF", "160", NumericOutcome::Rounded},
      {"87.2985775371889", true, "0DP", "87", NumericOutcome::Rounded},
      {"155.1", false, "2SF", "155.1", NumericOutcome::Kept},
      {"134.8", false, "2SF", "134.8", NumericOutcome::Kept},
      {"1.005", false, "2DP", "1.005", NumericOutcome::Kept},
      // The least double, as a number (its shortest text) and as a text:
      // its 3 figures are 4.94e-324.
      {"0." + std::string(323, '0') + "5", true, "3SF", "0." + std::string(323, '0') + "494", NumericOutcome::Rounded},
      {"5e-324", false, "3SF", "5e-324", NumericOutcome::Kept},
      // No number the TYPE can show, as a text or as a number: kept.
      {"nan", false, "2DP", "nan", NumericOutcome::NotANumber},
      {" 1.5", false, "2DP", " 1.5", NumericOutcome::NotANumber},
      {"1,5", false, "3SF", "1,5", NumericOutcome::NotANumber},
      {"1e400", false, "1SCI", "1e400", NumericOutcome::NotANumber},
      {"inf", false, "2DP", "inf", NumericOutcome::NotANumber},
      {"-inf", true, "2SF", "-inf", NumericOutcome::NotANumber},
      {"", false, "2DP", "", NumericOutcome::Unchanged},
  };
  for (const Case& c : cases) {
    std::string_view cell = c.cell;
    std::string scratch;
    EXPECT_EQ(format_numeric_cell(cell, c.numeric, *numeric_format_of(c.type), scratch), c.outcome)
        << c.cell << " under " << c.type;
    EXPECT_EQ(cell, c.text) << c.cell << " under " << c.type;
  }
}

// The pass skips rendering cells already written as DP renders them: it
// must give what rendering gives, for those and for near misses.
TEST(NumericFormat, CellPassAgreesWithRendering) {
  const std::pair<std::string, std::string> cases[] = {
      {"12.50", "2DP"}, {"-0.00", "2DP"}, {"0.05", "2DP"},  {"10", "0DP"},    {"-7", "0DP"},
      {"007.50", "2DP"}, {"0.5", "2DP"},  {"1.", "0DP"},    {".50", "2DP"},   {"+1.50", "2DP"},
      {"1.500", "2DP"},  {"1.5e1", "1DP"}, {"00", "0DP"},   {"-", "0DP"},     {"1.50", "2SF"},
  };
  for (const auto& [text, type] : cases) {
    const auto format = numeric_format_of(type);
    ASSERT_TRUE(format) << type;
    std::string_view cell = text;
    std::string scratch;
    format_numeric_cell(cell, true, *format, scratch);
    EXPECT_EQ(cell, render_numeric_cell(text, *format).value_or(text)) << text << " under " << type;
  }
}

}  // namespace
}  // namespace borelith::excel
