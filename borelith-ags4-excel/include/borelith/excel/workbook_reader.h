// Reading spreadsheet workbooks held in memory: one interface for every
// format, and format detection in a fixed order (XLS, then XLSX, then XLSB,
// then ODS; the first that opens wins).
//
// Every reader works within bounds: it never sizes a buffer from a size or
// count the file declares, the bytes it decompresses are capped by the
// compressed size of the parts it reads, and the cells, shared strings and
// text one workbook may hold are capped (WorkbookLimits, sheet_cells.h), as
// is the XML markup of its parts (MarkupBudget), so a hostile file is
// refused in bounded time and memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/excel/sheet_cells.h>
#include <borelith/platform/expected.h>

namespace borelith::excel {

enum class WorkbookFormat { Xls, Xlsx, Xlsb, Ods, Unknown };

class WorkbookReader {
 public:
  virtual ~WorkbookReader() = default;
  // Every sheet the workbook declares, hidden ones and chart sheets
  // included, in the workbook's own order.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // The cells of sheet `index` (a chart sheet has none), or why they
  // cannot be read.
  virtual Expected<SheetCells, std::string> read_sheet(std::size_t index) = 0;
  // How the serials of the workbook's 1900 day base count their days, by
  // the program that wrote it where the workbook names one this reader
  // knows (an XLSX or XLSB its extended properties, docProps/app.xml; an
  // XLS its WRITEACCESS record); else as the format defines.
  virtual DayCount1900 day_count_1900() const { return DayCount1900::Excel; }
  // The day from which a span stands for a date: an ODS document's null
  // date (table:null-date), else 1899-12-30.
  virtual std::chrono::sys_days null_date() const { return kNullDate; }
  // What the workbook may hold over all its sheets, taken from as they are
  // read; its conversion to AGS4 takes from the same text allowance for
  // what it writes beyond the texts it read (workbook_to_ags4).
  virtual WorkbookLimits& limits() = 0;
};

// The format of a workbook, from its content alone.
WorkbookFormat detect_workbook_format(std::string_view bytes);

// Opens the workbook in `bytes`, which must outlive the reader. Fails with
// "Cannot detect file format" for bytes of no known format and for a
// compound file that holds no workbook, with "Cannot detect file format: "
// and the XLS reader's text for a compound file whose workbook cannot be
// read, and with the reader's own text for any other workbook that cannot
// be read (a password-protected one in any format).
Expected<std::unique_ptr<WorkbookReader>, std::string> open_workbook(std::string_view bytes);

}  // namespace borelith::excel
