// The reader of each workbook format, behind WorkbookReader; open_workbook
// (workbook_format.cpp) picks one. Each format keeps its reader in a file
// of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <borelith/excel/workbook_reader.h>

#include "zip_archive.h"

namespace borelith::excel {

// The failure of bytes in no format a reader knows.
inline constexpr std::string_view kDetectFailure = "Cannot detect file format";

// The refusal of a workbook that is encrypted, in any format.
inline constexpr std::string_view kPasswordProtected =
    "the workbook is password-protected (encrypted); remove the password and convert it again";

// XLS (BIFF8, or BIFF5 of Excel 5 and 95) from its compound file. Fails
// with "Cannot detect file format" for a compound file that holds no
// workbook (a document of another program).
Expected<std::unique_ptr<WorkbookReader>, std::string> open_xls(std::string_view bytes);

// XLSX (Office Open XML spreadsheet) from its opened zip package;
// `workbook_part` is the part the package's root relationships name.
Expected<std::unique_ptr<WorkbookReader>, std::string> open_xlsx(std::unique_ptr<ZipReader> package,
                                                                 std::string workbook_part);

// What a cell style makes of a number: a plain number, a point in time
// (a date, with or without a time of day; a time of day alone) or a span
// of time (elapsed hours).
enum class Temporal : std::uint8_t { None, Date, TimeOfDay, Duration };

// The number formats of a workbook (built-in ones by id, custom ones by
// their format codes) and the format of each cell style.
class CellStyles {
 public:
  // A custom format: its id and its code.
  void add_format(std::uint32_t id, std::string_view code);
  // The number format id of each cell style, by style index.
  std::vector<std::uint32_t> style_formats;

  // What each cell style (by index) makes of a number.
  std::vector<Temporal> temporal_styles() const;

 private:
  std::unordered_map<std::uint32_t, Temporal> custom_;
};

// A number held by a cell of style `style`: a date-time serial when the
// style shows a date, time or duration, else a float.
CellValue number_cell(double x, std::uint64_t style, const std::vector<Temporal>& styles, bool date1904);

// XLSB (Excel binary workbook) from its opened zip package; `workbook_part`
// is the part the package's root relationships name.
Expected<std::unique_ptr<WorkbookReader>, std::string> open_xlsb(std::unique_ptr<ZipReader> package,
                                                                 std::string workbook_part);

// ODS (OpenDocument spreadsheet) from its opened zip package.
Expected<std::unique_ptr<WorkbookReader>, std::string> open_ods(std::unique_ptr<ZipReader> package);

// The main part a zip package names in its root relationships
// (_rels/.rels, relationship type ".../officeDocument"), or "" when it names
// none.
Expected<std::string, std::string> office_document_part(ZipReader& package);

}  // namespace borelith::excel
