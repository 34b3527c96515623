/*
 * Checks that a datetime cell is judged against its UNIT text, and that two other ways of judging
 * agree with datetime_cell_passes: a DateTimeUnit read once and then reused, and a DateTimeLayout
 * that writes text from field values. The first test pins edge cases by hand. The other two draw
 * random units and cells from fixed-seed generators, so a failure repeats on every run and prints
 * its unit and cell.
 */
#include <borelith/validator/datetime_cell.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace borelith {
namespace {

// The cases cover leap years (1900 fails, 2000 passes), month lengths, zero padding, a trailing
// space, second 60, exact letter case of placeholders, and a '+' slot that takes either sign but
// no other character. They also pin the accepted range, whose edges are 1678 through 2262 by year
// and 1677-09-21T00:12:43 through 2262-04-11T23:47:16 to the second. Second 60 passes mid-range
// but fails at the upper edge, where it lies past the bound.
TEST(DatetimeCell, CellsAgainstTheirUnit) {
  struct Case {
    const char* unit;
    const char* cell;
    bool passes;
  };
  const Case cases[] = {
      {"yyyy-mm-dd", "2021-02-28", true},
      {"yyyy-mm-dd", "2021-02-29", false},
      {"yyyy-mm-dd", "2020-02-29", true},
      {"yyyy-mm-dd", "1900-02-29", false},
      {"yyyy-mm-dd", "2000-02-29", true},
      {"yyyy-mm-dd", "2021-13-01", false},
      {"yyyy-mm-dd", "2021-04-31", false},
      {"yyyy-mm-dd", "2021-00-10", false},
      {"yyyy-mm-dd", "2021-2-28", false},
      {"yyyy-mm-dd", "2021-02-28 ", false},
      {"yyyy-mm-ddThh:mm:ss", "2021-06-30T23:59:60", true},
      {"yyyy-mm-ddThh:mm:ss", "2021-06-30T24:00:00", false},
      {"yyyy-mm-ddThh:mm:ss", "2021-06-30T23:60:00", false},
      {"yyyy-mm-ddThh:mm:ss", "2021-06-30 23:59:00", false},
      {"dd/mm/yy", "01/02/69", true},
      {"dd/mm/yy", "01/02/70", true},
      {"hh:mm", "23:15", true},
      {"hh:mm", "23:15:00", false},
      {"yyyy", "1677", false},
      {"yyyy", "1678", true},
      {"yyyy", "2262", true},
      {"yyyy", "2263", false},
      {"yyyyy", "99999", false},
      {"yyyyyyyyyyyy", "999999999999", false},  // does not fit 32 bits
      {"yyyy-mm-ddThh:mm:ss", "1677-09-21T00:12:43", true},
      {"yyyy-mm-ddThh:mm:ss", "1677-09-21T00:12:42", false},
      {"yyyy-mm-ddThh:mm:ss", "2262-04-11T23:47:16", true},
      {"yyyy-mm-ddThh:mm:ss", "2262-04-11T23:47:17", false},
      {"yyyy-mm-ddThh:mm:ss", "2262-04-11T23:47:60", false},
      {"yyyy-mm-ddThh:mm:ssZ", "2021-06-30T12:00:00Z", true},
      {"yyyy-mm-ddThh:mm:ssZ", "2021-06-30T12:00:00", false},
      {"YYYY-MM-DD", "2021-06-30", false},
      {"", "2021-06-30", false},
      {"hh:mm:ss.sss", "12:00:00.123", false},
      {"yyyy-mm-dd+hh", "2021-06-30-05", true},
      {"yyyy-mm-dd+hh", "2021-06-30+05", true},
      {"yyyy-mm-dd+hh", "2021-06-30x05", false},
      {"mm/yyyy", "06/2021", true},
      {"d/mm/yyyy", "6/06/2021", false},  // a run of d must be two long
      {"yyyy\xC2\xB0mm", "2021\xC2\xB0" "06", true},
      {"yyyy\xC2\xB0mm", "2021\xC2\xB1" "06", false},
  };
  for (const auto& c : cases) {
    // The unit and cell are streamed into the failure message, so a failing case names itself.
    EXPECT_EQ(datetime_cell_passes(c.cell, c.unit), c.passes) << c.unit << " " << c.cell;
  }
}

// A UNIT read once must judge every cell as the character-by-character
// reading does: random UNITs of placeholder runs, signs, literals, Z, white
// space and non-ASCII text, against cells made to fit them or nearly.
TEST(DatetimeCell, UnitReadOnceAgreesWithTheCharacterReading) {
  std::mt19937 rng(26);
  int passed = 0;
  const char* pieces[] = {"yyyy", "yy", "y", "mm", "m", "dd", "ddd", "hh", "ss", "-", ":", "T", "+", "Z", " ",
                          "/", "\xC2\xB0", "yyyyyyyyyyy", "."};
  for (int trial = 0; trial < 20000; ++trial) {
    std::string unit;
    // Each unit joins one to six pieces, so placeholder runs can merge into longer ones such as
    // yyyyy. Runs of odd length, such as m or ddd, also occur.
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) unit += pieces[rng() % std::size(pieces)];
    const DateTimeUnit read_once(unit);
    for (int k = 0; k < 8; ++k) {
      std::string cell;
      for (char u : unit) {
        const bool placeholder = u == 'y' || u == 'm' || u == 'd' || u == 'h' || u == 's';
        // Placeholder characters become digits, drawn from 0 to 2 for the first four cells and
        // from 0 to 9 for the rest. A '+' becomes either sign, and every other unit character is
        // copied, so the cell fits the unit byte for byte.
        char c = placeholder ? static_cast<char>('0' + rng() % (k < 4 ? 3 : 10)) : u == '+' ? "+-"[rng() % 2] : u;
        // About one character in 40 is swapped for one from a fixed set of seven, so near misses
        // are judged too.
        if (rng() % 40 == 0) c = "0Z+-x \xC2"[rng() % 7];
        cell += c;
      }
      // One cell in ten loses its last character and one in ten gains a trailing '0', so length
      // mismatches are tested; a cell can get both.
      if (rng() % 10 == 0) cell.pop_back();
      if (rng() % 10 == 0) cell += '0';
      const bool passes = datetime_cell_passes(cell, unit);
      EXPECT_EQ(read_once.passes(cell), passes) << unit << " | " << cell;
      passed += passes;
    }
  }
  // Without enough passing cells, the two readings could agree only by rejecting everything.
  EXPECT_GT(passed, 1000);  // real dates and times were among the cells
}

// A text a UNIT's layout writes from some values (those it does not name at
// their defaults) passes exactly when the values do, wherever the UNIT is
// judged by that layout.
TEST(DatetimeCell, TextsLaidOutPassAsTheirFields) {
  std::mt19937 rng(47);
  const char* units[] = {"yyyy-mm-dd", "yyyy-mm-ddThh:mm:ss", "dd/mm/yy hh:mm", "hh:mm", "yyyy", "mm/yyyy",
                         "yyyy-mm-ddThh:mmZ", "yyyyy-mm-dd", "ddmmyyyyhhmmss"};
  int passed = 0;
  for (const char* unit : units) {
    const DateTimeUnit check(unit);
    // The agreement only holds for units judged by layout, so each listed unit is asserted to be
    // one before its texts are used.
    ASSERT_TRUE(check.judged_by_layout()) << unit;
    const DateTimeLayout layout(unit);
    using Field = DateTimeLayout::Field;
    for (int trial = 0; trial < 500; ++trial) {
      UnitFields f;
      // Only fields the layout names get values; the rest keep their UnitFields defaults. Years
      // span 1600 to 2399, across both range edges. Hour, minute and second run one past their
      // valid tops, and day reaches 31 in any month, so some field sets fail.
      if (layout.names(Field::Year) || layout.names(Field::TwoDigitYear)) f.year = 1600 + rng() % 800;
      if (layout.names(Field::Month)) f.month = 1 + rng() % 12;
      if (layout.names(Field::Day)) f.day = 1 + rng() % 31;
      if (layout.names(Field::Hour)) f.hour = rng() % 25;
      if (layout.names(Field::Minute)) f.minute = rng() % 61;
      if (layout.names(Field::Second)) f.second = rng() % 62;
      const auto text = layout.text_of(f);
      // text_of may give no text for some fields; those trials are skipped and not counted.
      if (!text) continue;
      EXPECT_EQ(check.passes(*text), datetime_fields_pass(f)) << unit << " " << *text;
      passed += datetime_fields_pass(f);
    }
  }
  EXPECT_GT(passed, 500);
  // Leading and trailing spaces take a unit off the layout path.
  EXPECT_FALSE(DateTimeUnit(" yyyy-mm-dd ").judged_by_layout());
}

}  // namespace
}  // namespace borelith
