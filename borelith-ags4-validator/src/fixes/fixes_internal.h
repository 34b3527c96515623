// The pieces of fix planning shared by its steps: ledger records and their
// labels, line texts, cell texts cut off a line, and the planners of the
// typed-value and abbreviation-trim steps.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/recode.h>
#include <borelith/validator/findings.h>
#include <borelith/validator/fixes.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borelith::detail {

// ---- ledger ---------------------------------------------------------------

// A record of `kind` with its rule key filled in.
FixRecord make_fix(FixKind kind, std::string label, std::optional<std::uint32_t> line, bool risk,
                   std::vector<FixEdit> edits);

// "s" unless n is 1.
std::string_view plural(std::uint64_t n);

// The labels whose text depends on values; the fixed ones are constants.
extern const std::string_view kLabelNormalizeCrlf;
extern const std::string_view kLabelStripBom;
extern const std::string_view kLabelInsertTranDlim;
extern const std::string_view kLabelInsertTranRcon;
// `spaced`: some break becomes a space rather than nothing.
std::string label_strip_embedded_cr(std::uint32_t line, bool spaced);
std::string label_rename_duplicate_heading(std::string_view heading, std::string_view new_name);
std::string label_reformat_numeric(std::string_view old_text, std::string_view new_text, std::string_view type);
std::string label_canonicalize_datetime(std::string_view old_text, std::string_view new_text);
std::string label_normalize_typography(std::uint64_t replaced, std::uint32_t line);
std::string label_pad_short_row(std::uint32_t line, std::uint64_t added, std::uint64_t headings);
std::string label_quote_unquoted_row(std::uint64_t fields, std::uint32_t line);
std::string label_trim_abbreviation(std::string_view value, std::string_view trimmed, std::string_view heading,
                                    std::uint64_t cells);
// Lists every rewrite of `rewrites`, heading by heading in byte order.
std::string label_recode_abbreviation(const RecodeMap& rewrites, std::uint64_t cells, std::uint64_t rows_removed);

// ---- line texts -----------------------------------------------------------

// Line number -> the decoded content of the record starting on it, over the
// document's records (which are in line order).
class LineTexts {
 public:
  explicit LineTexts(const ParsedFile& doc) : doc_(doc) {}
  std::optional<std::string_view> at(std::uint32_t line) const;

 private:
  const ParsedFile& doc_;
};

// The byte offset of every character of `text`, and one past the last.
std::vector<std::size_t> char_offsets(std::string_view text);

// `count` characters of `text` from character `start`; fewer when the text
// ends first, empty when `start` is at or past its end.
std::string char_substring(std::string_view text, std::uint32_t start, std::uint32_t count);

// The characters of data column `column` of a line (inside the quotes of a
// quoted field) and their span; none when the line has no such field.
struct LineCell {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string text;  // as it stands on the line, doubled quotes included
};
std::optional<LineCell> line_cell(std::string_view line, std::uint32_t column);

// Every double-quoted field of the line is closed, and each closing quote
// is followed by "," or the end of the line. The empty line is well quoted.
bool is_well_quoted(std::string_view line);

// ---- planning steps -------------------------------------------------------

// Writes `value` into the empty cell under `heading` of TRAN's first DATA
// row (`row`, on the line whose text is `line_text`): a present value stays,
// whatever it is.
void plan_tran_default(const ParsedGroup& tran, std::optional<std::string_view> line_text, const ParsedRow& row,
                       std::string_view heading, char value, FixKind kind, std::string_view label,
                       std::vector<FixRecord>& ledger);

// The findings under `key`, or none.
const std::vector<Finding>* findings_under(const FindingsMap& map, std::string_view key);

// Reformats numbers and canonicalises dates that Rule 8 flagged.
void plan_typed_value_fixes(const ParsedFile& doc, const FindingsMap& findings, const LineTexts& lines,
                            std::vector<FixRecord>& ledger);

// Trims white space around abbreviation codes that Rule 16 flagged, unless
// the trim would give rows of a group the same key.
void plan_abbreviation_trims(const ParsedFile& doc, const FindingsMap& findings, const DictView& view,
                             const LineTexts& lines, std::vector<FixRecord>& ledger);

// ---- transliteration ------------------------------------------------------

// A walk over one line for transliterate_to_ascii.
struct TransliterationCursor {
  std::string_view text;
  std::uint32_t line = 0;
  std::size_t pos = 0;      // byte position
  std::uint32_t index = 0;  // character position of `pos`
};

// The ASCII replacement of one character at code point 128 or above,
// before quote doubling: "?" beyond the table or for a code point the data
// leaves out, a single space when the data's text holds CR or LF.
std::string ascii_replacement(char32_t c);

// The edit that replaces the next character at code point 128 or above by
// its replacement with every double quote doubled; none at the end of the
// line.
std::optional<FixEdit> transliterate_to_ascii(TransliterationCursor& cursor);

}  // namespace borelith::detail
