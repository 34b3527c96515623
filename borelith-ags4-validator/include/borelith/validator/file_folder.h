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
// Document values never lead outside the FILE folder: a file-set value that
// is absolute, holds "/", "\" or NUL, or is "." or "..", and a file name
// with a "." or ".." part or a NUL, count as missing.
void check_file_folder(const ParsedFile& doc, const std::filesystem::path* source, FindingsMap& map);

}  // namespace borelith
