// The `.ags.idx` text of a certificate: pretty-printed UTF-8 JSON (two-space
// indent, LF line breaks, no final line break), format version 2.
#pragma once

#include <borelith/core/codec_error.h>
#include <borelith/core/sidecar.h>
#include <borelith/platform/expected.h>
#include <borelith/platform/io_error.h>

#include <string>
#include <string_view>
#include <variant>

namespace borelith {

// Members in a fixed order, absent optional values as null; "groups" in the
// map's iteration order. Fails (Schema "sidecar serialize: ...") only for a
// text that is not valid UTF-8, which minting and reading never produce.
Expected<std::string, CodecError> sidecar_to_json(const Sidecar& sidecar);

// A strict reader: every problem, the first one met, is Schema
// "sidecar parse: " and a description ending with the line and column; a text
// that reads completely but whose version is not 2 is Schema
// "sidecar version N unsupported (expected 2) — rebuild it". Unknown members
// are skipped at every level; known members may not stand twice. Nothing
// beyond the shape is verified (digest form, edition names, span order).
Expected<Sidecar, CodecError> sidecar_from_json(std::string_view text);

// Why a certificate could not be written to disk: its text (CodecError) or
// the file system (IoError).
using SidecarWriteError = std::variant<CodecError, IoError>;

// Writes the `.ags.idx` text to `path` through a staged write: readers of
// `path` see the old file or the whole new one, never a part.
Expected<void, SidecarWriteError> write_sidecar_file(const std::string& path, const Sidecar& sidecar);

}  // namespace borelith
