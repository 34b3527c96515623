// Abbreviation recoding: rewriting the codes of PA headings, either as the
// caller names them (`recode`: heading -> code -> new code) or, for codes
// under one heading that differ only in letter case, to the spelling the
// standard dictionary lists (`on_code_case` "standard").
//
// Planning checks the caller's map against the documents and works out the
// rewrites and one note per letter-case set of the ABBR group; the edits say
// which cells take which text, which ABBR rows become redundant and which
// rows of a group would come to share a key. Nothing here changes a
// document: the callers (merge and the recode fix) apply the results.
// Everything is a pure function of its arguments, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/dict_view.h>

namespace borelith {

// ---- options --------------------------------------------------------------

enum class CodeCaseMode : std::uint8_t { Keep, Standard };

// The option texts in declaration order, the default first.
inline constexpr std::array<std::string_view, 2> kCodeCaseModeTexts = {"keep", "standard"};

// Trimmed of Unicode white space and ASCII lower-cased, "keep" or
// "standard"; otherwise the message "unknown on_code_case <the text as
// given, in quoted form>; expected one of keep, standard", worded as the
// other mode options are (parse_option).
Expected<CodeCaseMode, std::string> parse_code_case_mode(std::string_view text);

// Heading -> (code -> new code), both levels walked in byte order. Texts
// are kept exactly as given.
using CodeMap = std::map<std::string, std::string, std::less<>>;
using RecodeMap = std::map<std::string, CodeMap, std::less<>>;

// ---- document accessors ---------------------------------------------------

// The position of the first field equal to `name`.
std::optional<std::size_t> heading_index(std::span<const std::string> headings, std::string_view name);

// The document's concatenator: TRAN_RCON of TRAN's first DATA row; none
// when missing or empty. Borrowed from the document's text.
std::optional<std::string_view> tran_rcon(const ParsedFile& document);

// The pieces of a cell cut at every occurrence of the concatenator, left to
// right, empty pieces kept, nothing trimmed; the cell alone without a
// concatenator or when it holds none.
std::vector<std::string_view> split_on_concatenator(std::string_view cell, std::optional<std::string_view> concatenator);

// One ABBR DATA row with a heading and a code (texts as stored).
struct AbbrRow {
  std::string_view heading;  // ABBR_HDNG
  std::uint32_t row_index;   // among the ABBR group's DATA rows
  std::string_view code;     // ABBR_CODE
};

// The ABBR rows whose heading and code cells are both non-empty, in row
// order; empty without the group or either heading.
std::vector<AbbrRow> abbr_rows(const ParsedFile& document);

// True when `heading` (its first occurrence) is typed "PA" in the group's
// TYPE row, white space around it aside, letter case exact; never for ABBR.
bool is_pa_column(std::string_view group_code, const ParsedGroup& group, std::string_view heading);

// ---- planning -------------------------------------------------------------

// The refusal of a `recode` argument; recode_error_message gives its text.
struct RecodeError {
  struct UnknownHeading {
    std::string heading;
  };
  struct UnusedCode {
    std::string heading;
    std::string code;
  };
  struct EmptyTarget {
    std::string heading;
    std::string code;
  };
  using Detail = std::variant<UnknownHeading, UnusedCode, EmptyTarget>;
  Detail detail;
};

std::string recode_error_message(const RecodeError& error);

struct CodeSpelling {
  std::string code;
  std::vector<std::size_t> inputs;  // documents whose ABBR rows hold it, ascending
  friend bool operator==(const CodeSpelling&, const CodeSpelling&) = default;
};

// One set of ABBR codes under one heading that differ only in letter case.
struct CodeCaseNote {
  std::string heading;
  std::vector<CodeSpelling> spellings;  // in order of first appearance
  std::optional<std::string> suggested;  // the standard spelling, if exactly one
  std::optional<std::string> resolved;   // the one code all spellings end up as
  friend bool operator==(const CodeCaseNote&, const CodeCaseNote&) = default;
};

struct RecodePlan {
  std::vector<CodeCaseNote> case_notes;
  RecodeMap rewrites;  // never maps a code to itself
};

// Checks `recode` against the documents (every heading carried as a PA
// column somewhere, every code used under it, no empty target; the first
// failure in byte order of heading, then code), then plans the rewrites:
// the caller's, plus in Standard mode the standard spelling for every
// letter-case set the caller's map leaves alone. `view` supplies only the
// edition for the standard spellings.
// `with_notes` false leaves `case_notes` empty, for a caller that drops
// them.
Expected<RecodePlan, RecodeError> plan_recode(std::span<const ParsedFile> documents, const DictView& view,
                                              const RecodeMap& recode, CodeCaseMode mode, bool with_notes = true);

// ---- edits ----------------------------------------------------------------

struct CellRewrite {
  std::string group_code;
  std::string new_text;  // the whole new cell text
  std::size_t input_index;
  std::uint32_t row_index;    // among the group's DATA rows
  std::uint32_t field_index;  // the heading's position
  friend bool operator==(const CellRewrite&, const CellRewrite&) = default;
};

struct AbbrRowDrop {
  std::string group_code;  // always "ABBR"
  std::size_t input_index;
  std::uint32_t row_index;
  friend bool operator==(const AbbrRowDrop&, const AbbrRowDrop&) = default;
};

struct CollidingRow {
  std::size_t input_index;
  std::uint32_t row_index;
  std::vector<std::string> key_before;  // one per key column
  friend bool operator==(const CollidingRow&, const CollidingRow&) = default;
};

// Rows of one group that the rewrites would give the same key.
struct RecodeCollision {
  std::string group_code;
  std::vector<std::string> key_values;  // the shared key, one per key column
  std::vector<CollidingRow> colliding_rows;  // by input, then row
  // The distinct (heading, code as written) rewrites that changed the key
  // cells of those rows.
  std::vector<std::pair<std::string, std::string>> code_pairs;
  friend bool operator==(const RecodeCollision&, const RecodeCollision&) = default;
};

struct RecodeEdits {
  // By group code (bytes), input, row, field; one entry per cell at most.
  std::vector<CellRewrite> cell_rewrites;
  std::vector<AbbrRowDrop> dropped_abbr_rows;
  // By the number of key columns of the group, then group code, then key.
  std::vector<RecodeCollision> collisions;
};

// What applying `rewrites` to the documents means: PA cells of every group
// but ABBR (each document judged by its own TYPE row), ABBR_CODE cells
// (with the standard ABBR_DESC of the new code), ABBR rows that would
// repeat a definition, and the key collisions the rewrites cause.
RecodeEdits recode_abbr_codes(std::span<const ParsedFile> documents, const DictView& view, const RecodeMap& rewrites);

// The cell with every mapped piece replaced, pieces joined again by the
// concatenator; none when no piece is mapped.
std::optional<std::string> rewrite_cell(std::string_view cell, std::optional<std::string_view> concatenator,
                                        const CodeMap& codes);

// The collisions among rows of the groups that `cell_rewrites` (sorted as
// in RecodeEdits) touches, keyed on the registry's KEY headings of each
// group, or on every heading of a group the registry does not know.
std::vector<RecodeCollision> find_key_collisions(std::span<const ParsedFile> documents, const RecodeMap& rewrites,
                                                 std::span<const CellRewrite> cell_rewrites);

}  // namespace borelith
