// Which format a workbook is, and the reader that opens it.
#include <algorithm>

#include "compound_file.h"
#include "format_readers.h"
#include "opc_package.h"

namespace borelith::excel {
namespace {

constexpr std::string_view kOdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// The format of an opened zip package, with the workbook part of XLSX and
// XLSB.
WorkbookFormat package_format(ZipReader& package, std::string& workbook_part) {
  if (auto main = office_document_part(package); main && !main->empty()) {
    workbook_part = *main;
    if (ends_with_ascii_nocase(*main, ".bin")) return WorkbookFormat::Xlsb;
    if (ends_with_ascii_nocase(*main, ".xml")) return WorkbookFormat::Xlsx;
  }
  for (const auto& [part, format] : {std::pair{"xl/workbook.xml", WorkbookFormat::Xlsx},
                                     std::pair{"xl/workbook.bin", WorkbookFormat::Xlsb}}) {
    if (package.contains(part)) {
      workbook_part = part;
      return format;
    }
  }
  if (auto mime = package.read_small("mimetype", 256); mime && mime->starts_with(kOdsMimeType))
    return WorkbookFormat::Ods;
  if (package.contains("content.xml") && package.contains("META-INF/manifest.xml")) return WorkbookFormat::Ods;
  return WorkbookFormat::Unknown;
}

}  // namespace

Expected<std::string, std::string> office_document_part(ZipReader& package) {
  auto relationships = read_relationships(package, "");
  if (!relationships) return unexpected(std::move(relationships.error()));
  for (const Relationship& r : *relationships)
    if (r.kind == "officeDocument") return r.target;
  return std::string();
}

WorkbookFormat detect_workbook_format(std::string_view bytes) {
  if (bytes.starts_with(kCompoundFileSignature)) return WorkbookFormat::Xls;
  auto package = ZipReader::open(bytes);
  if (!package) return WorkbookFormat::Unknown;
  std::string workbook_part;
  return package_format(**package, workbook_part);
}

Expected<std::unique_ptr<WorkbookReader>, std::string> open_workbook(std::string_view bytes) {
  // Formats are tried in a fixed order; the compound document of XLS is
  // told by its signature, the three zip formats by what their package holds.
  if (bytes.starts_with(kCompoundFileSignature)) {
    // A compound file that does not open as XLS opens as no format: its
    // refusal says so first, then why (a password is a reason of its own,
    // as in every format).
    auto xls = open_xls(bytes);
    if (xls || xls.error() == kDetectFailure || xls.error() == kPasswordProtected) return xls;
    return unexpected(std::string(kDetectFailure) + ": " + xls.error());
  }
  auto package = ZipReader::open(bytes);
  if (!package) return unexpected(std::string(kDetectFailure));
  std::string workbook_part;
  switch (package_format(**package, workbook_part)) {
    case WorkbookFormat::Xlsx: return open_xlsx(std::move(*package), std::move(workbook_part));
    case WorkbookFormat::Xlsb: return open_xlsb(std::move(*package), std::move(workbook_part));
    case WorkbookFormat::Ods: return open_ods(std::move(*package));
    case WorkbookFormat::Xls:
    case WorkbookFormat::Unknown: break;
  }
  return unexpected(std::string(kDetectFailure));
}

}  // namespace borelith::excel
