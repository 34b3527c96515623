// Workbooks a spreadsheet program wrote (tools/make-workbook-fixtures), cut
// short or with bits flipped: a cut workbook is always refused, never read
// in part; a flipped bit gives a refusal or a conversion, never a crash.
#include <borelith/excel/excel.h>

#include <gtest/gtest.h>

#include "format_files.h"

namespace borelith::excel {
namespace {

const char* const kFixtures[] = {"sample.xls", "sample.ods", "sample.xlsb", "generated.xls",
                                 "generated.ods", "generated.xlsb", "typed.xls", "typed.ods"};

TEST(DamagedFixtures, CutWorkbooksAreRefused) {
  for (const char* name : kFixtures) {
    const std::string bytes = testing::fixture(name);
    ASSERT_TRUE(convert_workbook_to_ags4(bytes, true)) << name;
    for (std::size_t i = 1; i < 48; ++i) {
      const std::size_t length = bytes.size() * i / 48;
      auto converted = convert_workbook_to_ags4(bytes.substr(0, length), true);
      EXPECT_FALSE(converted) << name << " cut to " << length << " bytes";
    }
  }
}

TEST(DamagedFixtures, FlippedBitsNeverCrash) {
  std::size_t refused = 0;
  std::size_t total = 0;
  for (const char* name : kFixtures) {
    const std::string bytes = testing::fixture(name);
    for (std::size_t i = 0; i < 97; ++i) {
      std::string damaged = bytes;
      const std::size_t at = (bytes.size() * i) / 97 + i % 7;
      damaged[at % damaged.size()] ^= static_cast<char>(1u << (i % 8));
      auto converted = convert_workbook_to_ags4(damaged, true);
      refused += converted ? 0 : 1;
      ++total;
      if (!converted) {
        EXPECT_FALSE(converted.error().message().empty()) << name;
      }
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, total);
}

}  // namespace
}  // namespace borelith::excel
