// Fix planning: the findings of one validation turned into the ledger of
// repairs, in one fixed order. A repair is planned only where it is
// unambiguous and can be written as exact text edits; anything that does not
// line up plans nothing for that finding.
#include "fixes_internal.h"
#include "lookup_indexes_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>

namespace borelith {
namespace detail {

std::optional<std::string_view> LineTexts::at(std::uint32_t line) const {
  const auto& recs = doc_.lines;
  auto it = std::lower_bound(recs.begin(), recs.end(), line,
                             [](const LineRecord& r, std::uint32_t l) { return r.line < l; });
  if (it == recs.end() || it->line != line) return std::nullopt;
  const std::string_view text = record_text(doc_, *it);
  handed_out_ += text.size();
  return text;
}

void CharOffsets::read(std::string_view text) {
  bytes_ = text.size();
  table_.clear();
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  table_.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) table_.push_back(i);
  }
  table_.push_back(text.size());
}

std::string char_substring(std::string_view text, std::uint32_t start, std::uint32_t count) {
  TextCursor cursor{text, 0};
  if (skip_chars(cursor, start) != 0) return {};
  const std::size_t from = cursor.pos;
  skip_chars(cursor, count);
  return std::string(text.substr(from, cursor.pos - from));
}

std::vector<std::optional<LineCell>> line_cells(const LineTexts& lines, std::span<const CellAt> at) {
  std::vector<std::uint32_t> order(at.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return at[a].line < at[b].line; });
  std::vector<std::optional<LineCell>> cells(at.size());
  RecordFields fields;
  for (std::size_t i = 0; i < order.size();) {
    const std::uint32_t line = at[order[i]].line;
    std::size_t end = i;
    while (end < order.size() && at[order[end]].line == line) ++end;
    if (const auto text = lines.at(line)) {
      fields.read(*text);
      for (; i < end; ++i) cells[order[i]] = fields.cell(at[order[i]].column);
    }
    i = end;
  }
  return cells;
}

bool is_well_quoted(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] != '"') {
      const std::size_t comma = line.find(',', pos);
      if (comma == std::string_view::npos) return true;
      pos = comma + 1;
      continue;
    }
    std::size_t i = pos + 1;
    while (true) {
      i = line.find('"', i);
      if (i == std::string_view::npos) return false;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    if (i + 1 == line.size()) return true;
    if (line[i + 1] != ',') return false;
    pos = i + 2;
  }
  return true;
}

const std::vector<Finding>* findings_under(const FindingsMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

ByLine<RowRef> rows_by_line(const ParsedFile& doc) {
  ByLine<RowRef> index;
  std::size_t total = 0;
  for (const auto& [code, g] : doc.groups) total += g.rows.size();
  index.reserve(total);
  for (const auto& [code, g] : doc.groups) {
    for (const ParsedRow& row : g.rows) index.add(row.line, RowRef{&g, &row});
  }
  index.sort();
  return index;
}

}  // namespace detail

namespace {

using detail::ByLine;
using detail::findings_under;
using detail::LineTexts;
using detail::make_fix;
using detail::RowRef;

constexpr std::string_view kNotEnclosed = "Row has field(s) not enclosed in double quotes.";

void plan_line_endings(const ParsedFile& doc, const FindingsMap& findings, std::vector<FixRecord>& ledger) {
  if (!findings_under(findings, "AGS Format Rule 2a")) return;
  const bool any_bare = std::any_of(doc.lines.begin(), doc.lines.end(), [](const LineRecord& r) { return !r.crlf; });
  if (any_bare) ledger.push_back(make_fix(FixKind::NormalizeCrlf, std::string(detail::kLabelNormalizeCrlf),
                                          std::nullopt, false, {}));
}

void plan_byte_order_mark(const ParsedFile& doc, const FindingsMap& findings, std::vector<FixRecord>& ledger) {
  if (!doc.had_bom || !findings_under(findings, "AGS Format Rule 1")) return;
  ledger.push_back(make_fix(FixKind::StripBom, std::string(detail::kLabelStripBom), std::nullopt, false, {}));
}

// What stands beside a run of line breaks within its record: the end of its
// cell (a delimiting quote or comma, the record's end), white space, or a
// visible character.
enum class Beside { CellEnd, Blank, Visible };

Beside beside_character(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? Beside::Blank : Beside::Visible;
  return is_white_space(decode_utf8_at(text, pos).first) ? Beside::Blank : Beside::Visible;
}

// What the character at byte `pos` is beside a run, `quoted` telling whether
// the run lies inside a quoted field.
Beside beside_at(std::string_view text, std::size_t pos, bool quoted) {
  if (pos >= text.size()) return Beside::CellEnd;
  const char c = text[pos];
  if (c == '"') return quoted && pos + 1 < text.size() && text[pos + 1] == '"' ? Beside::Visible : Beside::CellEnd;
  if (c == ',' && !quoted) return Beside::CellEnd;
  return beside_character(text, pos);
}

// Every run of CR and LF characters of a record, each replaced by one edit:
// by a space where it stands between two visible characters, so that the
// words on either side stay apart; by nothing where white space or the end
// of its cell already stands beside it. The cell keeps its text up to white
// space, which is what makes the repair safe.
std::vector<FixEdit> break_edits(std::uint32_t line, std::string_view text) {
  std::vector<FixEdit> edits;
  std::uint32_t index = 0;  // character position of byte `i`
  bool quoted = false;
  // What stands before byte `i`; for a character of the text, what it is
  // is asked (at `last`, its first byte) only when a run follows it.
  std::optional<Beside> before = Beside::CellEnd;
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      const std::size_t end = std::min(text.find_first_not_of("\r\n", i), text.size());
      const Beside left = before ? *before : beside_character(text, last);
      const bool between_words = left == Beside::Visible && beside_at(text, end, quoted) == Beside::Visible;
      const auto chars = static_cast<std::uint32_t>(end - i);
      edits.push_back(FixEdit{line, index, index + chars, std::string(text.substr(i, end - i)),
                              between_words ? " " : ""});
      index += chars;
      i = end;
      continue;
    }
    if (c == '"' && quoted && i + 1 < text.size() && text[i + 1] == '"') {
      before = Beside::Visible;  // a doubled quote is a quote of the text
      i += 2;
      index += 2;
      continue;
    }
    if (c == '"' || (c == ',' && !quoted)) {
      if (c == '"') quoted = !quoted;
      before = Beside::CellEnd;
      ++index;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      before.reset();
      last = i;
      ++index;
    }
    ++i;
  }
  return edits;
}

std::string embedded_break_label(std::uint32_t line, const std::vector<FixEdit>& edits) {
  const bool spaced = std::any_of(edits.begin(), edits.end(), [](const FixEdit& e) { return !e.new_text.empty(); });
  return detail::label_strip_embedded_cr(line, spaced);
}

// One repair per finding takes every break of its record: a cell may hold
// several, and a CR LF is one break, not a CR left behind by an LF.
void plan_embedded_breaks(const FindingsMap& findings, const LineTexts& lines, std::vector<FixRecord>& ledger) {
  const auto* list = findings_under(findings, "AGS Format Rule 6");
  if (!list) return;
  for (const Finding& f : *list) {
    if (!f.line || !f.location.char_span) continue;
    const auto text = lines.at(*f.line);
    if (!text) continue;
    TextCursor cursor{*text, 0};
    if (skip_chars(cursor, f.location.char_span->first) != 0 || cursor.pos >= text->size()) continue;
    const char c = (*text)[cursor.pos];
    if (c != '\r' && c != '\n') continue;
    std::vector<FixEdit> edits = break_edits(*f.line, *text);
    std::string label = embedded_break_label(*f.line, edits);
    ledger.push_back(make_fix(FixKind::StripEmbeddedCr, std::move(label), *f.line, false, std::move(edits)));
  }
}

void plan_duplicate_headings(const ParsedFile& doc, const FindingsMap& findings, const LineTexts& lines,
                             std::vector<FixRecord>& ledger) {
  const auto* list = findings_under(findings, "AGS Format Rule 7");
  if (!list) return;
  ByLine<const ParsedGroup*> groups;
  for (const auto& [code, g] : doc.groups) {
    if (g.heading_line) groups.add(*g.heading_line, &g);
  }
  groups.sort();
  // Every finding on a heading targets its second occurrence: rename it once.
  std::set<std::pair<std::uint32_t, std::string_view>> planned;
  for (const Finding& f : *list) {
    if (f.location.target != LocationTarget::Heading || !f.location.heading || !f.line) continue;
    const std::string& heading = *f.location.heading;
    if (!planned.emplace(*f.line, heading).second) continue;
    const auto found = groups.at(*f.line);
    if (!found) continue;
    const ParsedGroup* group = *found;
    const auto& headings = group->headings;
    std::optional<std::uint32_t> column;
    int seen = 0;
    for (std::uint32_t i = 0; i < headings.size(); ++i) {
      if (headings[i] == heading && ++seen == 2) {
        column = i;
        break;
      }
    }
    if (!column) continue;
    std::string new_name;
    for (std::uint64_t n = 1;; ++n) {
      new_name = heading + "_" + std::to_string(n);
      if (std::find(headings.begin(), headings.end(), new_name) == headings.end()) break;
    }
    const auto text = lines.at(*f.line);
    if (!text) continue;
    const auto span = line_field_positions(*text, *column);
    if (!span) continue;
    std::string label = detail::label_rename_duplicate_heading(heading, new_name);
    ledger.push_back(make_fix(FixKind::RenameDuplicateHeading, std::move(label), *f.line, true,
                              {FixEdit{*f.line, span->first, span->second, heading, std::move(new_name)}}));
  }
}

}  // namespace

namespace detail {

// A default character written into an empty cell of TRAN's first DATA row.
// Risky: the cell gains a value the file never stated, and a file whose
// record links use another character would be misread by it.
void plan_tran_default(const ParsedGroup& tran, std::optional<std::string_view> line_text, const ParsedRow& row,
                       std::string_view heading, char value, FixKind kind, std::string_view label,
                       std::vector<FixRecord>& ledger) {
  const auto column = detail::heading_column(tran, heading);
  if (!column || !line_text) return;
  if (const auto cell = cell_text(tran, row, *column); cell && !cell->empty()) return;
  const auto span = line_field_positions(*line_text, *column);
  if (!span) return;
  ledger.push_back(make_fix(kind, std::string(label), row.line, true,
                            {FixEdit{row.line, span->first, span->second, {}, std::string(1, value)}}));
}

}  // namespace detail

namespace {

void plan_record_link_defaults(const ParsedFile& doc, const FindingsMap& findings, const LineTexts& lines,
                               std::vector<FixRecord>& ledger) {
  const bool dlim = findings_under(findings, "AGS Format Rule 11a") != nullptr;
  const bool rcon = findings_under(findings, "AGS Format Rule 11b") != nullptr;
  if (!dlim && !rcon) return;
  const ParsedGroup* tran = doc.group("TRAN");
  if (tran == nullptr || tran->rows.empty()) return;
  const ParsedRow& row = tran->rows.front();
  const auto text = lines.at(row.line);
  if (dlim) {
    detail::plan_tran_default(*tran, text, row, "TRAN_DLIM", '|', FixKind::InsertTranDlim,
                              detail::kLabelInsertTranDlim, ledger);
  }
  if (rcon) {
    detail::plan_tran_default(*tran, text, row, "TRAN_RCON", '+', FixKind::InsertTranRcon,
                              detail::kLabelInsertTranRcon, ledger);
  }
}

// One repair per line, however many findings it has (a byte-order mark and
// the characters of line 1 are two): the ledger lists each change once.
void plan_typography(const FindingsMap& findings, const LineTexts& lines, std::vector<FixRecord>& ledger) {
  const auto* list = findings_under(findings, "AGS Format Rule 1");
  if (!list) return;
  std::unordered_set<std::uint32_t> planned;
  for (const Finding& f : *list) {
    if (!f.line || !planned.insert(*f.line).second) continue;
    const auto text = lines.at(*f.line);
    if (!text) continue;
    detail::TransliterationCursor cursor{*text, *f.line};
    std::vector<FixEdit> edits;
    while (auto edit = detail::transliterate_to_ascii(cursor)) edits.push_back(std::move(*edit));
    if (edits.empty()) continue;
    std::string label = detail::label_normalize_typography(edits.size(), *f.line);
    ledger.push_back(make_fix(FixKind::NormalizeTypography, std::move(label), *f.line, true, std::move(edits)));
  }
}

void plan_short_rows(const FindingsMap& findings, const LineTexts& lines, const ByLine<RowRef>& rows,
                     std::vector<FixRecord>& ledger) {
  const auto* list = findings_under(findings, "AGS Format Rule 4");
  if (!list) return;
  for (const Finding& f : *list) {
    if (!f.line) continue;
    const auto found = rows.at(*f.line);
    if (!found || found->group->code != f.group) continue;
    const ParsedGroup* g = found->group;
    const ParsedRow* row = found->row;
    const std::uint64_t h = g->headings.size();
    const std::uint64_t fields = row->count;
    if (fields >= h) continue;
    const auto text = lines.at(*f.line);
    if (!text || !detail::is_well_quoted(*text)) continue;
    const std::uint64_t missing = h - fields;
    std::string pad;
    std::uint64_t copies = missing;
    if (text->ends_with(',')) {
      pad = "\"\"";
      --copies;
    }
    for (std::uint64_t i = 0; i < copies; ++i) pad += ",\"\"";
    const auto at = static_cast<std::uint32_t>(char_count(*text));
    ledger.push_back(make_fix(FixKind::PadShortRow, detail::label_pad_short_row(*f.line, missing, h), *f.line, false,
                              {FixEdit{*f.line, at, at, {}, std::move(pad)}}));
  }
}

void plan_unquoted_rows(const FindingsMap& findings, const LineTexts& lines, const ByLine<RowRef>& rows,
                        std::vector<FixRecord>& ledger) {
  const auto* list = findings_under(findings, "AGS Format Rule 5");
  if (!list) return;
  for (const Finding& f : *list) {
    if (!f.line || f.desc != kNotEnclosed) continue;
    const auto found = rows.at(*f.line);
    if (!found) continue;
    const ParsedGroup* group = found->group;
    const ParsedRow* row = found->row;
    const std::uint64_t h = group->headings.size();
    if (row->count > h) continue;
    const auto text = lines.at(*f.line);
    if (!text || !detail::is_well_quoted(*text)) continue;
    if (text->ends_with(',') && row->count < h) continue;
    const std::vector<std::string> fields = split_fields(*text);
    if (fields.empty()) continue;
    std::string quoted;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) quoted.push_back(',');
      quoted.push_back('"');
      quoted += escape_quotes(fields[i]);
      quoted.push_back('"');
    }
    if (split_fields(quoted) != fields || quoted == *text) continue;
    const auto end = static_cast<std::uint32_t>(char_count(*text));
    ledger.push_back(make_fix(FixKind::QuoteUnquotedRow, detail::label_quote_unquoted_row(fields.size(), *f.line),
                              *f.line, false, {FixEdit{*f.line, 0, end, std::string(*text), std::move(quoted)}}));
  }
}

// Data column `column` of a record's text as the reader takes it, the
// empty text when the record has no such field.
std::string field_of(std::string_view record, std::size_t column) {
  std::vector<std::string> fields = split_fields(record);
  return column + 1 < fields.size() ? std::move(fields[column + 1]) : std::string();
}

// Whether every run of quotes in `text` is of even length: quotes written
// doubled, as inside a quoted cell.
bool quotes_paired(std::string_view text) {
  for (std::size_t q = text.find('"'); q != std::string_view::npos;) {
    const std::size_t end = std::min(text.find_first_not_of('"', q), text.size());
    if ((end - q) % 2 != 0) return false;
    q = text.find('"', end);
  }
  return true;
}

}  // namespace

namespace detail {

void RecordFields::read(std::string_view text) {
  text_ = text;
  offsets_.read(text);
  field_spans(text, spans_);
}

RecordFields::Place RecordFields::place(const FixEdit& edit) const {
  Place p;
  // An edit outside the record, or of a text that is not there, is not
  // made.
  if (edit.start > edit.end || edit.end >= offsets_.size()) return p;
  const std::size_t begin = offsets_[edit.start], end = offsets_[edit.end];
  const std::string_view old_text = text_.substr(begin, end - begin);
  if (old_text != edit.old_text) return p;
  p.made = true;
  p.begin = begin;
  p.end = end;
  // The last field that starts at or before the edit.
  const auto next = std::upper_bound(spans_.begin(), spans_.end(), begin,
                                     [](std::size_t at, const FieldSpan& f) { return at < f.start; });
  if (next != spans_.begin()) {
    const FieldSpan& f = *std::prev(next);
    if (end <= f.end && keeps_fields(f, begin, end, old_text, edit.new_text)) {
      p.field = static_cast<std::size_t>(std::prev(next) - spans_.begin());
    }
  }
  return p;
}

std::string RecordFields::field(std::size_t i) const {
  return i < spans_.size() ? field_text(text_, spans_[i]) : std::string();
}

std::optional<LineCell> RecordFields::cell(std::uint32_t column) const {
  const std::size_t i = std::size_t{column} + 1;
  if (i >= spans_.size()) return std::nullopt;
  const FieldSpan& f = spans_[i];
  return LineCell{static_cast<std::uint32_t>(offsets_.chars_before(f.start)),
                  static_cast<std::uint32_t>(offsets_.chars_before(f.end)),
                  std::string(text_.substr(f.start, f.end - f.start))};
}

// Whether the reader cuts the record into the same fields once the bytes
// [begin, end) of field `f`'s text are replaced by `new_text`.
bool RecordFields::keeps_fields(const FieldSpan& f, std::size_t begin, std::size_t end, std::string_view old_text,
                                std::string_view new_text) const {
  if (quoted(f)) {
    // A quoted cell's text is pairs of quotes and other characters: taking
    // out no quote and putting in pairs keeps every pair, and the closing
    // quote, as they were. An insertion between two quotes of the text
    // could part a pair.
    const bool parts =
        begin == end && begin > f.start && begin < f.end && text_[begin - 1] == '"' && text_[begin] == '"';
    return old_text.find('"') == std::string_view::npos && quotes_paired(new_text) && !parts;
  }
  // An unquoted cell runs to the next comma, and would be read as quoted
  // were a quote to come first.
  if (old_text.find(',') != std::string_view::npos || new_text.find(',') != std::string_view::npos) return false;
  if (begin != f.start) return true;
  const char first = !new_text.empty() ? new_text.front() : end < text_.size() ? text_[end] : ',';
  return first != '"';
}

}  // namespace detail

namespace {

// One record of TRAN, whose TRAN_AGS cell (data column `column`) the edits
// planned on it must leave as it is. Whether an edit changes the cell is
// what the record reads with that edit alone; its fields are cut once, so
// that most edits are judged by where they lie without that reading:
//   - an edit at or past the point from which the reader no longer looks at
//     the record to cut TRAN_AGS changes nothing;
//   - an edit inside one cell that keeps every field where the reader cuts
//     it changes TRAN_AGS exactly when it lies in that cell and changes its
//     text.
// Any other edit (a row quoted anew, fields added to a short row) is
// rendered alone and the cell read back; so that a long cell's many edits
// cannot each cost a reading of the record, a record is rendered at most
// kRenders times, and any such edit beyond counts as changing TRAN_AGS.
class TranRecord {
 public:
  static constexpr std::size_t kRenders = 16;

  TranRecord(std::string_view text, std::size_t column) : fields_(text), field_(column + 1) {
    settled_ = text.size() + 1;
    if (field_ < fields_.spans().size()) {
      const FieldSpan& f = fields_.spans()[field_];
      tran_ags_ = fields_.field(field_);
      // The closing quote and the byte after it, which tells it from a
      // doubled quote; the comma after an unquoted cell.
      if (f.end < text.size()) settled_ = f.end + (fields_.quoted(f) ? 2 : 1);
    }
  }

  // Whether `edit` changes the TRAN_AGS cell.
  bool changes_tran_ags(const FixEdit& edit) {
    const detail::RecordFields::Place p = fields_.place(edit);
    if (!p.made || p.begin >= settled_) return false;
    if (p.field) return *p.field == field_ && edit.old_text != edit.new_text;
    if (renders_ == kRenders) return true;
    ++renders_;
    std::string alone;
    detail::apply_record_edits(fields_.text(), {detail::EditRef{0, &edit}}, nullptr, alone);
    return field_of(alone, field_ - 1) != tran_ags_;
  }

 private:
  detail::RecordFields fields_;
  std::size_t field_;     // TRAN_AGS's index among the fields, the row tag's being 0
  std::string tran_ags_;  // empty when the record has no such field
  // From this byte on, the record does not decide TRAN_AGS; past its end
  // when the cell runs to the end or is missing.
  std::size_t settled_ = 0;
  std::size_t renders_ = 0;
};

// TRAN_AGS names the edition a document is checked under, so no fix
// rewrites it: "4.1" padded to "4.10" under a 2DP TYPE, or a break or a
// full-width digit taken out of it, would move the document to another
// edition's rules without a word. Edits that change a TRAN_AGS cell are
// dropped. A repair of characters or breaks keeps its other edits on the
// line, relabelled; any other repair that loses an edit is dropped whole.
void spare_tran_ags(const ParsedFile& doc, const LineTexts& lines, std::vector<FixRecord>& ledger) {
  const ParsedGroup* tran = doc.group("TRAN");
  if (tran == nullptr || ledger.empty()) return;
  const auto column = detail::heading_column(*tran, "TRAN_AGS");
  if (!column) return;
  // Each record read on the first edit that lands on it.
  ByLine<std::size_t> records;
  std::vector<std::pair<std::string_view, std::optional<TranRecord>>> read;
  for (const ParsedRow& row : tran->rows) {
    if (const auto text = lines.at(row.line)) {
      records.add(row.line, read.size());
      read.emplace_back(*text, std::nullopt);
    }
  }
  records.sort();
  std::erase_if(ledger, [&](FixRecord& fix) {
    const std::size_t planned = fix.edits.size();
    std::erase_if(fix.edits, [&](const FixEdit& e) {
      const auto at = records.at(e.line);
      if (!at) return false;
      auto& [text, record] = read[*at];
      if (!record) record.emplace(text, *column);
      return record->changes_tran_ags(e);
    });
    if (fix.edits.size() == planned) return false;
    if (fix.edits.empty() || !fix.line) return true;
    if (fix.kind == FixKind::NormalizeTypography) {
      fix.label = detail::label_normalize_typography(fix.edits.size(), *fix.line);
      return false;
    }
    if (fix.kind == FixKind::StripEmbeddedCr) {
      fix.label = embedded_break_label(*fix.line, fix.edits);
      return false;
    }
    return true;
  });
}

}  // namespace

std::vector<FixRecord> plan_fixes(const ParsedFile& doc, const FindingsMap& findings, const DictView& view) {
  std::vector<FixRecord> ledger;
  const LineTexts lines(doc);
  plan_line_endings(doc, findings, ledger);
  plan_byte_order_mark(doc, findings, ledger);
  plan_embedded_breaks(findings, lines, ledger);
  plan_duplicate_headings(doc, findings, lines, ledger);
  plan_record_link_defaults(doc, findings, lines, ledger);
  detail::plan_typed_value_fixes(doc, findings, lines, ledger);
  plan_typography(findings, lines, ledger);
  if (findings_under(findings, "AGS Format Rule 4") || findings_under(findings, "AGS Format Rule 5")) {
    const ByLine<RowRef> rows = detail::rows_by_line(doc);
    plan_short_rows(findings, lines, rows, ledger);
    plan_unquoted_rows(findings, lines, rows, ledger);
  }
  if (findings_under(findings, "AGS Format Rule 16")) {
    detail::plan_abbreviation_trims(doc, findings, view, lines, ledger);
  }
  spare_tran_ags(doc, lines, ledger);
  detail::keep_keys_apart(doc, view, ledger);
  return ledger;
}

}  // namespace borelith
