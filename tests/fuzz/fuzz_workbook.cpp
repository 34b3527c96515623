// Any bytes given to the workbook bridge give AGS4 or a refusal, never a
// crash, in bounded time and memory. The first byte picks what the rest is:
// 'X', the XML of the only worksheet of an otherwise valid XLSX package
// (so that mutations reach the sheet reader instead of failing the zip's
// checksum); 'S', the shared strings of such a package; anything else, the
// whole workbook file.
#include <borelith/excel/excel.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "workbook_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string workbook;
  namespace t = borelith::excel::testing;
  if (data[0] == 'X') {
    workbook = t::xlsx_of({{"S", rest}});
  } else if (data[0] == 'S') {
    workbook = t::xlsx_of({{"S", t::sheet_xml("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                              "</row><row><c t=\"s\"><v>2</v></c></row>")}},
                          rest);
  } else {
    workbook = rest;
  }
  auto ags4 = borelith::excel::convert_workbook_to_ags4(workbook, data[0] & 1);
  (void)ags4;
  return 0;
}
