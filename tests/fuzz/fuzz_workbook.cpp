// Any bytes given to the workbook bridge give AGS4 or a refusal, never a
// crash, in bounded time and memory. The first byte picks what the rest is,
// so that mutations reach each reader instead of failing its container's
// checksum: 'X', the XML of the only worksheet of an otherwise valid XLSX
// package; 'S', the shared strings of such a package; 'L', the Workbook
// stream (BIFF records) of a compound file; 'B', the only worksheet part
// (BIFF12 records) of an XLSB package; 'O', the tables of an ODS
// content.xml; anything else, the whole workbook file, of any format.
#include <borelith/excel/excel.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "format_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string workbook;
  namespace t = borelith::excel::testing;
  switch (data[0]) {
    case 'X': workbook = t::xlsx_of({{"S", rest}}); break;
    case 'S':
      workbook = t::xlsx_of({{"S", t::sheet_xml("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                                "</row><row><c t=\"s\"><v>2</v></c></row>")}},
                            rest);
      break;
    case 'L': workbook = t::xls_of(rest); break;
    case 'B': workbook = t::xlsb_of({{"S", rest}}, {"HEADING", "LOCA_ID", "DATA"}); break;
    case 'O': workbook = t::ods_of(rest); break;
    default: workbook = rest; break;
  }
  auto ags4 = borelith::excel::convert_workbook_to_ags4(workbook, data[0] & 1);
  (void)ags4;
  return 0;
}
