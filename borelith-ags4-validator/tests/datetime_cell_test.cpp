#include "datetime_cell_internal.h"

#include <gtest/gtest.h>

namespace borelith {
namespace {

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
    EXPECT_EQ(detail::datetime_cell_passes(c.cell, c.unit), c.passes) << c.unit << " " << c.cell;
  }
}

}  // namespace
}  // namespace borelith
