// The zip packages of XLSX and XLSB (Open Packaging Conventions): parts
// found through relationship parts, and XML parts read through a handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <borelith/platform/expected.h>

#include "format_readers.h"
#include "xml_reader.h"
#include "zip_archive.h"

namespace borelith::excel {

struct Relationship {
  std::string id;
  std::string kind;    // the last segment of the type URI: "worksheet", "sharedStrings", ...
  std::string target;  // the part it points to, resolved to a package path
};

// The relationships of `source_part` ("" for the package itself), read from
// its relationship part; none when the package has no such part. External
// targets are left out.
Expected<std::vector<Relationship>, std::string> read_relationships(ZipReader& package,
                                                                    std::string_view source_part);

// `target` of a relationship of `source_part` as a package path: relative
// to the source's folder, or from the package root when it starts with "/";
// "." and ".." segments resolved.
std::string resolve_part(std::string_view source_part, std::string_view target);

// A sheet as a workbook part lists it: its name and the id of the
// relationship that leads to its part.
struct SheetEntry {
  std::string name;
  std::string relationship;
};

// The parts of an XLSX or XLSB workbook that its reader needs, found
// through the workbook part's relationships.
struct WorkbookParts {
  std::vector<std::string> names;        // every sheet, in workbook order
  std::vector<std::string> sheet_parts;  // "" for a sheet without cells (a chart sheet)
  std::string shared_strings;            // "" when the package has none
  std::string styles;                    // "" when the package has none
};

// Fails when a worksheet's relationship names a part the package lacks.
Expected<WorkbookParts, std::string> locate_workbook_parts(ZipReader& package, std::string_view workbook_part,
                                                           std::vector<SheetEntry> sheets);

// How the program that wrote a package counts the serials of the 1900 day
// base, told by the Application its extended properties name (the part
// the package's relationships call "extended-properties", docProps/app.xml
// in practice): straight when LibreOffice wrote it; otherwise, and when
// the part is missing or does not read, as the format defines.
DayCount1900 package_day_count_1900(ZipReader& package);

// A workbook whose sheets, shared strings and styles are parts of its zip
// package (XLSX and XLSB). The shared strings and styles are read once,
// when the first sheet is read; each format says how its parts read.
class PackageWorkbook : public WorkbookReader {
 public:
  PackageWorkbook(std::unique_ptr<ZipReader> package, WorkbookParts parts, bool date1904)
      : package_(std::move(package)), parts_(std::move(parts)), date1904_(date1904),
        limits_(&package_->compressed_read()), day_count_1900_(package_day_count_1900(*package_)) {}

  const std::vector<std::string>& sheet_names() const final { return parts_.names; }
  Expected<SheetCells, std::string> read_sheet(std::size_t index) final;
  DayCount1900 day_count_1900() const final { return day_count_1900_; }
  WorkbookLimits& limits() final { return limits_; }

 protected:
  // What the cells of a sheet refer to.
  struct SheetContext {
    const SharedStrings& shared;
    const std::vector<Temporal>& styles;
    bool date1904;
  };

  virtual Expected<void, std::string> read_shared_strings(const std::string& part, SharedStrings& out) = 0;
  virtual Expected<void, std::string> read_styles(const std::string& part, CellStyles& out) = 0;
  virtual Expected<void, std::string> read_cells(const std::string& part, const SheetContext& sheet,
                                                 SheetCellsBuilder& out) = 0;

  ZipReader& package() { return *package_; }

 private:
  Expected<void, std::string> load_shared_parts();

  std::unique_ptr<ZipReader> package_;
  WorkbookParts parts_;
  bool date1904_;
  WorkbookLimits limits_;
  DayCount1900 day_count_1900_;
  std::shared_ptr<const SharedStrings> shared_;
  std::vector<Temporal> styles_;
};

// Streams XML part `part` through `reader`; adds the part's size to `size`
// when given.
Expected<void, std::string> read_xml_part(ZipReader& package, std::string_view part, XmlReader& reader,
                                          std::uint64_t* size = nullptr);

// The same through `handler`.
template <class Handler>
Expected<void, std::string> read_xml_part(ZipReader& package, std::string_view part, Handler& handler,
                                          std::uint64_t* size = nullptr) {
  XmlReader reader(handler);
  return read_xml_part(package, part, reader, size);
}

}  // namespace borelith::excel
