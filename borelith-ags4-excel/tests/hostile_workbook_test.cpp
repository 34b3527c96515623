// Hostile workbooks are refused with a clear reason (what they cost is
// measured by bench/bench_hostile_workbooks).
#include <borelith/excel/excel.h>

#include <gtest/gtest.h>

#include "format_files.h"

namespace borelith::excel {
namespace {

TEST(HostileWorkbooks, AreRefusedWithTheirReason) {
  auto cases = testing::hostile_cases();
  for (auto& c : testing::format_hostile_cases()) cases.push_back(std::move(c));
  for (const testing::HostileCase& c : cases) {
    auto converted = convert_workbook_to_ags4(c.workbook, true);
    ASSERT_FALSE(converted) << c.name;
    EXPECT_NE(converted.error().message().find(c.refusal), std::string::npos)
        << c.name << ": " << converted.error().message();
  }
}

TEST(HostileWorkbooks, ADeclaredSharedStringCountIsNotTrusted) {
  const std::string sst = "<sst count=\"4294967295\" uniqueCount=\"4294967295\"><si><t>LOCA_ID</t></si></sst>";
  const std::string rows = "<row>" + testing::text_cell("A1", "HEADING") + "<c r=\"B1\" t=\"s\"><v>0</v></c></row>";
  auto converted = convert_workbook_to_ags4(testing::xlsx_of({{"LOCA", testing::sheet_xml(rows)}}, sst), true);
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_EQ(converted->joined(), "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"X\"\r\n");
}

}  // namespace
}  // namespace borelith::excel
