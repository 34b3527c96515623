#include <borelith/parse/text.h>
#include <borelith/types/datetime.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "datetime_internal.h"

namespace borelith {
namespace {

std::optional<std::string> text_of(const std::optional<DateTime>& dt) {
  if (!dt) return std::nullopt;
  return datetime_text(*dt);
}

TEST(DateTime, ParseDatetime) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"2024-03-05 14:30:00", "2024-03-05 14:30:00"},
      {"2024-03-05 14:30:00.25", "2024-03-05 14:30:00.250"},
      {"2024-03-05 14:30", "2024-03-05 14:30:00"},
      {"2024-03-05T14:30:00.123", "2024-03-05 14:30:00.123"},
      {"2024-03-05T14:30", "2024-03-05 14:30:00"},
      {"2024-03-05", "2024-03-05 00:00:00"},
      {"2024/03/05", "2024-03-05 00:00:00"},
      {"05/03/2024", "2024-03-05 00:00:00"},  // day first
      {"  2024-03-05 14:30 \t", "2024-03-05 14:30:00"},
      {"2024-3-5", "2024-03-05 00:00:00"},
      {"2024-03-05T14:30:00.1234567891", "2024-03-05 14:30:00.123456789"},  // digits past nine ignored
      {"2024-03-05 14:30:00.0001", "2024-03-05 14:30:00.000100"},
      {"2024-03-05 14:30:00.000", "2024-03-05 14:30:00"},
      {"24-03-05", "0024-03-05 00:00:00"},
      {"-0044-03-15", "-0044-03-15 00:00:00"},
      {"+12024-01-01", "+12024-01-01 00:00:00"},
      {"2024-02-29", "2024-02-29 00:00:00"},
      {"2024-06-30 23:59:60", "2024-06-30 23:59:60"},  // a leap second stays 60
      {"2024-03-05T14:30:00Z", std::nullopt},
      {"2024-03-05 14:30:00.", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-03-05 24:00", std::nullopt},
      {"2024-03-05 14:60", std::nullopt},
      {"2024-03-05 14:30:61", std::nullopt},
      {"2024-03-05  14:30", std::nullopt},
      {"2024-03-05t14:30", std::nullopt},
      {"02024-03-05", std::nullopt},
      {"2024-003-05", std::nullopt},
      {"+40000-01-01", std::nullopt},  // beyond the years std::chrono holds
      {"2024-03", std::nullopt},
      {"", std::nullopt},
      {"14:30", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(parse_datetime(c.in)), c.out) << c.in;
}

TEST(DateTime, IsDtFormat) {
  EXPECT_TRUE(is_dt_format(" yyyy-mm-dd ").is_format);
  EXPECT_EQ(is_dt_format(" yyyy-mm-dd ").trimmed_length, 10u);
  for (const char* code : {"yyyy", "yyyy-mm", "yyyy-mm-dd", "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm:ss",
                           "yyyy-mm-ddThh:mm:ss.sss"})
    EXPECT_TRUE(is_dt_format(code).is_format) << code;
  for (const char* code : {"YYYY-MM-DD", "yyyy-mm-ddThh", "yyyy-mm-dd hh:mm", "hh:mm", ""})
    EXPECT_FALSE(is_dt_format(code).is_format) << code;
  EXPECT_TRUE(is_time_of_day_code(" hh:mm:ss "));
  EXPECT_FALSE(is_time_of_day_code("HH:MM"));
}

TEST(DateTime, FitToTemplate) {
  const std::string dt = "0000-01-01T00:00:00.000";
  struct Case {
    std::string text;
    std::size_t n;
    std::string templ;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"2020-05", 10, dt, "2020-05-01"},
      {"2020-05-01", 19, dt, "2020-05-01T00:00:00"},
      {"2020-05-01", 10, dt, "2020-05-01"},
      {"2020-05-01", 7, dt, "2020-05"},
      {"2020-05-15", 7, dt, std::nullopt},
      {"14:30:00", 5, "00:00:00.000", "14:30"},
      {"14:30:15", 5, "00:00:00.000", std::nullopt},
      {"2020", 30, dt, std::nullopt},  // past the template's end
  };
  for (const auto& c : cases) EXPECT_EQ(fit_to_template(c.text, c.n, c.templ), c.out) << c.text << " " << c.n;
}

TEST(DateTime, TextForFormat) {
  struct Case {
    std::string text, code;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"2024-03-05T14:30:00", "yyyy-mm-ddThh:mm", "2024-03-05T14:30"},
      {"2024-03-05T14:30:15", "yyyy-mm-ddThh:mm", std::nullopt},
      {"2024-03-05", "yyyy-mm-ddThh:mm:ss.sss", "2024-03-05T00:00:00.000"},
      {"2024", "yyyy-mm-dd", "2024-01-01"},
      {"14:30", "hh:mm:ss", "14:30:00"},
      {" 2024-03-05", "yyyy-mm-dd", std::nullopt},
      {"14:30", "yyyy-mm-dd", std::nullopt},
      {"2024-03-05T14:30:00.000", "yyyy-mm-ddThh:mm:ss", "2024-03-05T14:30:00"},
      {"2024-03-05T14:30:00.500", "yyyy-mm-ddThh:mm:ss", std::nullopt},
      {"2024-03-05 14:30:00", "yyyy-mm-ddThh:mm", "2024-03-05 14:30"},  // a space at 10 stays
      {"2024-03-05 14:30", " yyyy-mm-ddThh:mm:ss ", "2024-03-05 14:30:00"},
      {"2024-03-05", "dd/mm/yyyy", std::nullopt},
      {"2024-3-05", "yyyy-mm-dd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(datetime_text_for_format(c.text, c.code), c.out) << c.text << " " << c.code;
}

TEST(DateTime, ParseForFormat) {
  struct Case {
    std::string text, code;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"2020", "yyyy", "2020-01-01 00:00:00"},
      {"2020-07", "yyyy-mm", "2020-07-01 00:00:00"},
      {"2020-07-15", "yyyy-mm", std::nullopt},
      {" 2020-07 ", "yyyy-mm", "2020-07-01 00:00:00"},
      {"2020-7", "yyyy-mm", std::nullopt},
      {"2020-05-01", "yyyy", std::nullopt},
      {"2020-13", "yyyy-mm", std::nullopt},
      {"2024-03-05 14:30", "yyyy-mm-dd", "2024-03-05 14:30:00"},  // longer codes do not narrow
      {"05/03/2024", "yyyy-mm-dd", "2024-03-05 00:00:00"},
      {"2024-03-05T14:30:00Z", "yyyy-mm-dd", std::nullopt},
      {"2024-03-05", "", "2024-03-05 00:00:00"},
      {"14:30", "hh:mm", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(parse_datetime_for_format(c.text, c.code)), c.out) << c.text;
}

TEST(DateTime, Counts) {
  EXPECT_EQ(unix_microseconds(*parse_datetime("2020-01-01")), 1'577'836'800'000'000);
  EXPECT_EQ(unix_microseconds(*parse_datetime("1970-01-01 00:00:00.0000019")), 1);
  EXPECT_EQ(unix_microseconds(*parse_datetime("1969-12-31 23:59:59.5")), -500'000);
  // A leap second runs on into the next day on the time line.
  EXPECT_EQ(unix_microseconds(*parse_datetime("2016-12-31 23:59:60.5")),
            unix_microseconds(*parse_datetime("2017-01-01 00:00:00.5")));

  struct Case {
    std::string in;
    std::optional<std::int64_t> micros;
  };
  const Case cases[] = {
      {"14:30", 52'200'000'000},
      {"14:30:15.25", 52'215'250'000},
      {" 00:00:00 ", 0},
      {"23:59:59.9999999", 86'399'999'999},
      {"23:59:60.5", 86'399'500'000},  // a time of day stays before midnight
      {"12:30:60", 45'060'000'000},
      {"14", std::nullopt},
      {"24:00", std::nullopt},
      {"14:30:", std::nullopt},
      {"2024-03-05 14:30", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = parse_time_of_day(c.in);
    EXPECT_EQ(t ? std::optional<std::int64_t>(microseconds_since_midnight(*t)) : std::nullopt, c.micros) << c.in;
  }
}

// A UNIT lays out the value that its reading gives back: each named field
// in its run's digits, every other byte as the UNIT has it.
TEST(DateTimeLayout, WritesWhatItReadsBack) {
  const UnitFields f{2024, 2, 1, 10, 5, 9};
  struct Case {
    const char* unit;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"yyyy-mm-ddThh:mm:ss", "2024-02-01T10:05:09"},
      {"dd/mm/yyyy hh:mm", "01/02/2024 10:05"},
      {"mm/yyyy", "02/2024"},
      {"hh:mm", "10:05"},
      {"mm:ss", "02:09"},  // no hour before it: the m is the month
      {"dd.mm.yy", "01.02.24"},
      {"yyyyy", "02024"},
      {"yyyy-mm-ddThh:mm:ssZ", "2024-02-01T10:05:09Z"},
      {"yyyy\xC2\xB0mm", "2024\xC2\xB0" "02"},
      {"yyy", std::nullopt},         // 2024 needs four digits
      {"d/mm/yyyy", std::nullopt},   // a run of d is two letters
      {"hh:mm:ss.sss", std::nullopt},
      {"yyyy-mm-dd+hh", std::nullopt},  // a sign: a zone no value carries
      {"hh:mmZhh", std::nullopt},
      {"", std::nullopt},
      {"YYYY", std::nullopt},  // no placeholder: nothing to lay out
  };
  for (const Case& c : cases) {
    const DateTimeLayout layout(c.unit);
    const auto text = layout.text_of(f);
    EXPECT_EQ(text, c.text) << c.unit;
    if (!text) continue;
    ASSERT_TRUE(layout.has_shape(*text)) << c.unit;
    const auto back = layout.fields_of_shaped(*text);
    ASSERT_TRUE(back) << c.unit;
    using F = DateTimeLayout::Field;
    if (layout.names(F::Year) || layout.names(F::TwoDigitYear)) EXPECT_EQ(back->year, f.year) << c.unit;
    if (layout.names(F::Month)) EXPECT_EQ(back->month, f.month) << c.unit;
    if (layout.names(F::Minute)) EXPECT_EQ(back->minute, f.minute) << c.unit;
  }
  // Two-digit years stand for 1970 to 2069 only.
  EXPECT_EQ(DateTimeLayout("yy").text_of(UnitFields{1969}), std::nullopt);
  EXPECT_EQ(DateTimeLayout("yy").text_of(UnitFields{2069}), "69");
}

// Full-width texts are read by a shortcut: random texts of that shape (digits
// of any value, so months, days and times out of range and dates that do not
// exist, and now and then a wrong separator or a cut) read the same through
// it as through the patterns.
TEST(DateTime, ShortcutAgreesWithThePatterns) {
  std::mt19937 rng(7);
  const std::string shape = "dddd-dd-ddTdd:dd:dd.ddddddddddd";
  const std::size_t lengths[] = {10, 16, 19, 20, 21, 23, 26, 29, 30, 31, 9, 11, 17, 18};
  for (int n = 0; n < 200000; ++n) {
    std::string text = shape.substr(0, lengths[rng() % std::size(lengths)]);
    for (char& c : text) {
      if (c == 'd') {
        // Low digits mostly, so that many texts are valid dates.
        c = static_cast<char>('0' + (rng() % 4 == 0 ? rng() % 10 : rng() % 3));
      } else if (c == 'T' && rng() % 2 == 0) {
        c = ' ';
      }
    }
    if (rng() % 20 == 0) text[rng() % text.size()] = "-: T./x"[rng() % 7];
    const auto fast = parse_datetime(text), patterns = detail::datetime_by_patterns(trim_white_space(text));
    ASSERT_EQ(fast.has_value(), patterns.has_value()) << text;
    if (fast) {
      ASSERT_EQ(*fast, *patterns) << text;
    }
  }
}

}  // namespace
}  // namespace borelith
