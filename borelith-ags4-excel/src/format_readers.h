// The reader of each workbook format, behind WorkbookReader; open_workbook
// (workbook_format.cpp) picks one. Each format keeps its reader in a file
// of its own.
#pragma once

#include <memory>
#include <string>

#include <borelith/excel/workbook_reader.h>

#include "zip_archive.h"

namespace borelith::excel {

// XLSX (Office Open XML spreadsheet) from its opened zip package;
// `workbook_part` is the part the package's root relationships name.
Expected<std::unique_ptr<WorkbookReader>, std::string> open_xlsx(std::unique_ptr<ZipReader> package,
                                                                 std::string workbook_part);

// The main part a zip package names in its root relationships
// (_rels/.rels, relationship type ".../officeDocument"), or "" when it names
// none.
Expected<std::string, std::string> office_document_part(ZipReader& package);

}  // namespace borelith::excel
