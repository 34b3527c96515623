// The one entry through which a parsed document is judged: it settles the
// dictionary edition, builds the dictionary view, runs every rule and the
// on-disk FILE folder check, and adds the notices only the entry can give.
// Also the two doors that turn source bytes or a path into a document with
// engine-level failures.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/edition.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/engine_error.h>
#include <borelith/validator/findings.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace borelith {

// The text of an EditionResolution (borelith/reference/edition.h): "forced",
// "exact", "guessed", "fallback", "structural", "replacement".
std::string_view resolution_text(EditionResolution resolution);

struct ValidateOutcome {
  FindingsMap findings;
  DictVersion edition;
  EditionResolution resolution;
};

// The trimmed TRAN_AGS cell of TRAN's first DATA row; none when TRAN, the
// heading, the row or the cell is missing, or the cell is blank.
std::optional<std::string> tran_ags_value(const ParsedFile& doc);

// A forced edition wins; otherwise the declared text decides. Fails only
// with UnsupportedEdition, for an AGS3 edition number.
Expected<std::pair<DictVersion, EditionResolution>, EngineError> resolve_edition(
    std::optional<DictVersion> forced, std::optional<std::string_view> declared);

// Whether a document read from a source keeps its table of physical records
// (`lines` of the ParsedFile): the checks read it; a reader of the groups
// alone leaves it out and saves 16 bytes a record.
enum class LineTable { Kept, Left };

// Parses source bytes (malformed text replaced, not refused).
Expected<ParsedFile, EngineError> decode_source(std::string_view bytes, const Encoding& encoding);
// The same from bytes the caller hands over (parse_ags4_owned).
Expected<ParsedFile, EngineError> decode_owned_source(std::string&& bytes, const Encoding& encoding,
                                                      LineTable lines = LineTable::Kept);

// Reads the whole file at `path` and parses it as decode_source does.
Expected<ParsedFile, EngineError> read_source(const std::filesystem::path& path, const Encoding& encoding,
                                              LineTable lines = LineTable::Kept);

// Judges the document against the standard tables of the resolved edition,
// or, with options.custom_dictionary, against that dictionary (as
// validate_with_custom_overlay does; an overlay that cannot be assembled
// fails with BadDict).
// `source` is the file the document was read from (null for bytes and text);
// the FILE folder check runs whenever it is given, and check_files without
// it fails with WorldCheckRequiresSource before any rule runs.
Expected<ValidateOutcome, EngineError> validate(const ParsedFile& doc, const CheckOptions& options,
                                                const std::filesystem::path* source);

// Judges the document with a custom dictionary in force, already assembled
// for this validation: the edition is the overlay's (TRAN_AGS and the forced
// edition are not read) and the outcome carries `resolution`, the one the
// dictionary was loaded with. A layered overlay adds notices where it departs
// from the standard tables.
Expected<ValidateOutcome, EngineError> validate_with_custom_overlay(const ParsedFile& doc,
                                                                    const CheckOptions& options,
                                                                    const CustomDictOverlay& overlay,
                                                                    EditionResolution resolution,
                                                                    const std::filesystem::path* source);

}  // namespace borelith
