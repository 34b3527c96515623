// The pieces of fix planning shared by its steps: ledger records and their
// labels, line texts, cell texts cut off a line, and the planners of the
// typed-value and abbreviation-trim steps.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/parse/records.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/recode.h>
#include <borelith/validator/findings.h>
#include <borelith/validator/fixes.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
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
// What a label adds when its fix may make the rows starting on `first` and
// `second` Rule 10a duplicates (keep_keys_apart).
std::string label_repeated_key(std::uint32_t first, std::uint32_t second);

// ---- line texts -----------------------------------------------------------

// Line number -> the decoded content of the record starting on it, over the
// document's records (which are in line order).
class LineTexts {
 public:
  explicit LineTexts(const ParsedFile& doc) : doc_(doc) {}
  std::optional<std::string_view> at(std::uint32_t line) const;
  // The bytes of the records handed out so far: a planner reads each record
  // it is handed whole, so this is how much of the document it read.
  std::uint64_t bytes_handed_out() const { return handed_out_; }

 private:
  const ParsedFile& doc_;
  mutable std::uint64_t handed_out_ = 0;
};

// The byte offset of every character of a text, and of its end. A text of
// ASCII characters (nearly every record) is its own map and builds no table.
class CharOffsets {
 public:
  CharOffsets() = default;
  explicit CharOffsets(std::string_view text) { read(text); }
  // Maps `text`, reusing the storage of the text mapped before.
  void read(std::string_view text);
  // The number of characters and one.
  std::size_t size() const { return table_.empty() ? bytes_ + 1 : table_.size(); }
  std::size_t operator[](std::size_t i) const { return table_.empty() ? i : table_[i]; }
  // The number of characters that start before byte `byte`.
  std::size_t chars_before(std::size_t byte) const {
    if (table_.empty()) return std::min(byte, bytes_);
    return static_cast<std::size_t>(std::lower_bound(table_.begin(), table_.end() - 1, byte) - table_.begin());
  }

 private:
  std::size_t bytes_ = 0;
  std::vector<std::size_t> table_;  // empty for ASCII text
};

// Things of the document found by the line they start on, so that each
// finding costs a lookup rather than a scan. A line starts at most one
// record, so at most one thing has it.
template <class T>
class ByLine {
 public:
  void add(std::uint32_t line, T value) { entries_.push_back(Entry{line, value}); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  // Call once, after the last add; of things on one line the first added
  // is found.
  void sort() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.line < b.line; });
  }
  std::optional<T> at(std::uint32_t line) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), line,
                               [](const Entry& e, std::uint32_t l) { return e.line < l; });
    if (it == entries_.end() || it->line != line) return std::nullopt;
    return it->value;
  }

 private:
  struct Entry {
    std::uint32_t line;
    T value;
  };
  std::vector<Entry> entries_;
};

struct RowRef {
  const ParsedGroup* group;
  const ParsedRow* row;
};

// Every DATA row of the document by its line.
ByLine<RowRef> rows_by_line(const ParsedFile& doc);

// The characters of a data column of a line (inside the quotes of a quoted
// field) and their span.
struct LineCell {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string text;  // as it stands on the line, doubled quotes included
};

// The fields of one record as the reader cuts them, cut once so that the
// many edits planned on the record, and the cells they are planned on, are
// placed without reading it again.
class RecordFields {
 public:
  RecordFields() = default;
  explicit RecordFields(std::string_view text) { read(text); }
  // Cuts `text`, reusing the storage of the record cut before.
  void read(std::string_view text);

  // Where an edit lies.
  struct Place {
    bool made = false;      // the edit's span holds its old text
    std::size_t begin = 0;  // byte offsets of its span
    std::size_t end = 0;
    // The field (the row tag's is 0) the edit lies inside, when it leaves
    // every field where the reader cuts it: no quote taken out of a quoted
    // cell and quotes put in only doubled; no comma in an unquoted cell, nor
    // a quote put first. None for any other edit (a row quoted anew, fields
    // added to a short row), which may cut the record anew.
    std::optional<std::size_t> field;
  };
  Place place(const FixEdit& edit) const;

  std::string_view text() const { return text_; }
  const std::vector<FieldSpan>& spans() const { return spans_; }
  bool quoted(const FieldSpan& f) const { return f.start > 0 && text_[f.start - 1] == '"'; }
  // Field i as the reader reads it (unescaped); empty when there is none.
  std::string field(std::size_t i) const;
  // Data column `column` (the field after the row tag's `column` fields);
  // none when the record has no such field.
  std::optional<LineCell> cell(std::uint32_t column) const;

 private:
  bool keeps_fields(const FieldSpan& f, std::size_t begin, std::size_t end, std::string_view old_text,
                    std::string_view new_text) const;

  std::string_view text_;
  CharOffsets offsets_;
  std::vector<FieldSpan> spans_;
};

// An edit of the fix at position `fix` of a list of fixes.
struct EditRef {
  std::size_t fix;
  const FixEdit* edit;
};

// Appends to `out` a record's content with `edits` (all planned on that
// record, in the order of their fixes) made, right to left: an edit whose
// span does not hold its old text, or that overlaps one made, is skipped.
// Marks in `took_effect`, when given, the fixes whose edits were made.
void apply_record_edits(std::string_view content, std::vector<EditRef> edits, std::vector<bool>* took_effect,
                        std::string& out);

// An edit whose span, by byte offsets within some text, holds its old text.
struct PlacedEdit {
  std::size_t begin, end;
  EditRef ref;
};

// apply_record_edits of edits already placed in `content`.
void apply_placed_edits(std::string_view content, std::vector<PlacedEdit> edits, std::vector<bool>* took_effect,
                        std::string& out);

// `count` characters of `text` from character `start`; fewer when the text
// ends first, empty when `start` is at or past its end.
std::string char_substring(std::string_view text, std::uint32_t start, std::uint32_t count);

// Data column `column` of each line of `at` (a line and a column), in the
// order of `at`, each line read and cut once however many of its cells are
// asked for: planners ask column by column, or heading by heading, and a
// line cut anew for each cell would have a wide row read once per cell.
struct CellAt {
  std::uint32_t line;
  std::uint32_t column;
};
std::vector<std::optional<LineCell>> line_cells(const LineTexts& lines, std::span<const CellAt> at);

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

// Appends the text edits of a recode's cell rewrites (of one document, in
// their order) to `edits`; gives how many of them lie outside ABBR.
std::uint64_t plan_recode_cells(const ParsedFile& doc, const LineTexts& lines, std::span<const CellRewrite> rewrites,
                                std::vector<FixEdit>& edits);

// Trims white space around abbreviation codes that Rule 16 flagged, unless
// the trim would give rows of a group the same key.
void plan_abbreviation_trims(const ParsedFile& doc, const FindingsMap& findings, const DictView& view,
                             const LineTexts& lines, std::vector<FixRecord>& ledger);

// Makes risky every safe fix of `ledger` that would make two DATA rows of
// `doc` Rule 10a duplicates (the same texts under every KEY heading, the
// document's DICT group read as `view` does not) that are not, with the
// fixes of every row such a fix edits in a KEY cell; their labels name two
// such rows.
void keep_keys_apart(const ParsedFile& doc, const DictView& view, std::vector<FixRecord>& ledger);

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
