// The zip packages of XLSX and XLSB (Open Packaging Conventions): parts
// found through relationship parts, and XML parts read through a handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <borelith/platform/expected.h>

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

// Streams XML part `part` through `handler`; adds the part's size to
// `size` when given.
Expected<void, std::string> read_xml_part(ZipReader& package, std::string_view part, XmlHandler& handler,
                                          std::uint64_t* size = nullptr);

}  // namespace borelith::excel
