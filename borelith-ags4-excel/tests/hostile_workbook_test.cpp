// Hostile workbooks are refused with a clear reason (what they cost is
// measured by bench/bench_hostile_workbooks).
#include <borelith/excel/excel.h>

#include <gtest/gtest.h>

#include <random>

#include "../src/zip_archive.h"
#include "format_files.h"

namespace borelith::excel {
namespace {

TEST(HostileWorkbooks, AreRefusedWithTheirReason) {
  auto cases = testing::hostile_cases();
  for (auto& c : testing::format_hostile_cases()) cases.push_back(std::move(c));
  for (auto& c : testing::amplifying_cases()) cases.push_back(std::move(c));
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

TEST(HostileWorkbooks, TheInflateBudgetCountsOnlyThePartsRead) {
  // A megabyte that does not compress, never read, and a sheet that
  // inflates 1,000-fold: within 100 times the whole file, but far past 100
  // times the sheet's own compressed bytes (above a floor of 1 MiB here).
  std::string noise(1 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  const std::string zeros(4 << 20, '\0');
  const std::string archive = testing::zip_of({{"media/noise.bin", noise}, {"sheet.xml", zeros}});
  auto package = ZipReader::open(archive, 1 << 20);
  ASSERT_TRUE(package);
  std::uint64_t handed_over = 0;
  auto read = (*package)->read("sheet.xml", [&](std::string_view chunk) -> Expected<void, std::string> {
    handed_over += chunk.size();
    return Ok{};
  });
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("refused as a likely decompression bomb"), std::string::npos) << read.error();
  // The part says how large it is: it is refused before any of it is inflated.
  EXPECT_EQ(handed_over, 0u);
  // The part that was not read still counts nowhere.
  EXPECT_TRUE((*package)->read("media/noise.bin", [](std::string_view) -> Expected<void, std::string> { return Ok{}; }));
}

}  // namespace
}  // namespace borelith::excel
