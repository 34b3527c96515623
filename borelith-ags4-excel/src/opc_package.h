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

// Streams XML part `part` through `handler`.
Expected<void, std::string> read_xml_part(ZipReader& package, std::string_view part, XmlHandler& handler);

}  // namespace borelith::excel
