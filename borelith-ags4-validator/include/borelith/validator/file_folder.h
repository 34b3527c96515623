// The on-disk side of AGS4 Rule 20: the files a document's FILE group
// declares must sit in a folder named FILE beside the AGS4 file, one
// sub-folder per file set.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/validator/findings.h>

#include <filesystem>

namespace borelith {

// Looks for FILE/, FILE/<FILE_FSET> and FILE/<FILE_FSET>/<FILE_NAME> beside
// `source` and pushes what is missing under "AGS Format Rule 20". Without a
// source path (null) it does nothing. Reads the disk, never changes it.
//
// Paths are resolved below the FILE folder: the file-set value and the file
// name are each cut at every "/" and "\" (empty parts add no level), "."
// stays where it is, ".." steps back up and symbolic links are followed,
// but whatever would lead above the FILE folder (a "..", an absolute link,
// a link that climbs out) counts as missing, as does a part holding NUL.
void check_file_folder(const ParsedFile& doc, const std::filesystem::path* source, FindingsMap& map);

}  // namespace borelith
