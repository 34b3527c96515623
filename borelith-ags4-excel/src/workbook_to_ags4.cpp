// A workbook to AGS4: each sheet with a HEADING tag column becomes a group.
#include <borelith/emit/record_writer.h>
#include <borelith/excel/cell_text.h>
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>
#include <borelith/platform/same_file.h>
#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace borelith::excel {
namespace {

constexpr std::size_t kPieceSize = 1 << 20;
// Room left in a piece past kPieceSize for the record that fills it.
constexpr std::size_t kPieceSlack = 64 << 10;

// Records into pieces of about 1 MiB, so that the output grows without
// ever being copied to a larger buffer. Records are laid out straight
// into the last piece; one that would not fit the piece's room (longer
// than kPieceSlack) makes that piece grow once.
class PieceSink final : public RecordSink {
 public:
  explicit PieceSink(std::vector<std::string>& pieces) : pieces_(&pieces) {}
  Expected<void, EmitError> append(std::string_view bytes) override {
    if (pieces_->empty() || pieces_->back().size() + bytes.size() > kPieceSize) new_piece(bytes.size());
    pieces_->back() += bytes;
    return Ok{};
  }
  std::string* in_place_buffer() override {
    if (pieces_->empty() || pieces_->back().size() >= kPieceSize) new_piece(0);
    return &pieces_->back();
  }

 private:
  void new_piece(std::size_t first) {
    pieces_->emplace_back();
    pieces_->back().reserve(std::max(kPieceSize + kPieceSlack, first));
  }

  std::vector<std::string>* pieces_;
};

bool is_heading_tag(std::string_view text) {
  static constexpr std::string_view kWord = "heading";
  if (text.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Four upper-case letters or digits, "_", then one to four more.
bool is_rule19_heading(std::string_view h) {
  if (h.size() < 6 || h.size() > 9 || h[4] != '_') return false;
  for (std::size_t i = 0; i < h.size(); ++i)
    if (i != 4 && !upper_or_digit(h[i])) return false;
  return true;
}

std::string column_letters(std::uint32_t column) {
  std::string out;
  append_column_letters(out, column);
  return out;
}

// One sheet taken as a group: what its rows say, ready to be written.
struct SheetGroup {
  std::string_view name;
  std::uint32_t tag_column = 0;
  std::vector<std::uint32_t> columns;  // accepted, relative to the range
  std::vector<std::string> headings;
  std::vector<std::string> units;
  std::vector<std::string> types;
  // The sheet rows (0-based) the UNIT and TYPE rows that count stand in.
  std::optional<std::uint32_t> unit_row;
  std::optional<std::uint32_t> type_row;
  std::vector<std::size_t> data_rows;  // indexes into the sheet's rows
};

// Reads the layout of a sheet; none (with its warning) for a sheet that is
// not a group.
std::optional<SheetGroup> read_layout(std::string_view name, const SheetCells& sheet, ExcelStats& stats) {
  const std::string sheet_name(name);
  if (sheet.empty()) {
    stats.warnings.push_back(sheet_name + ": empty sheet, skipped");
    return std::nullopt;
  }
  const auto rows = sheet.rows();
  const SheetCells::Row& first = rows.front();
  std::vector<std::string> first_texts;
  first_texts.reserve(first.count);
  std::optional<std::size_t> tag;
  for (std::size_t i = first.first; i < first.first + first.count; ++i) {
    first_texts.push_back(cell_to_text(sheet.value(i)));
    if (!tag && is_heading_tag(first_texts.back())) tag = i;
  }
  if (!tag) {
    stats.warnings.push_back("Worksheet " + sheet_name + " dropped as it does not have a HEADING column.");
    return std::nullopt;
  }

  SheetGroup g;
  g.name = name;
  g.tag_column = sheet.column(*tag);
  // Every cell of the first row names a column; the rest of the range's
  // columns have no heading.
  std::vector<bool> named(sheet.width(), false);
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = first.first; i < first.first + first.count; ++i) {
    if (i == *tag) continue;
    const std::string& text = first_texts[i - first.first];
    if (text.empty()) continue;
    named[sheet.column(i)] = true;
    if (!is_rule19_heading(text)) {
      stats.warnings.push_back("Column " + text + " dropped as name does not conform to AGS4 Rule 19.");
      continue;
    }
    if (!seen.insert(text).second)
      stats.warnings.push_back(sheet_name + ": heading " + text + " repeated in column " +
                               column_letters(sheet.first_column() + sheet.column(i)) + "; both columns are kept");
    g.columns.push_back(sheet.column(i));
    g.headings.push_back(text);
  }
  named[g.tag_column] = true;
  // Mostly every column of the range is named, and no row needs looking at
  // for cells under an empty heading.
  const bool all_named = std::find(named.begin(), named.end(), false) == named.end();

  const std::size_t h = g.headings.size();
  g.units.assign(h, std::string());
  g.types.assign(h, std::string());
  std::vector<bool> unnamed_with_data(sheet.width(), false);
  std::string tag_text;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const SheetCells::Row& row = rows[r];
    assign_cell_text(tag_text, sheet.at(row, g.tag_column));
    if (tag_text.empty()) continue;
    if (tag_text == "UNIT") {
      g.units = sheet_row_texts(sheet, row, g.columns);
      g.unit_row = row.row;
    } else if (tag_text == "TYPE") {
      g.types = sheet_row_texts(sheet, row, g.columns);
      g.type_row = row.row;
    } else if (tag_text == "DATA") {
      g.data_rows.push_back(r);
      ++stats.rows_written;
    } else {
      stats.warnings.push_back(sheet_name + ": dropped row with HEADING=" + tag_text + " (not UNIT/TYPE/DATA)");
      continue;
    }
    if (!all_named)
      for (std::size_t i = row.first; i < row.first + row.count; ++i)
        if (!named[sheet.column(i)]) unnamed_with_data[sheet.column(i)] = true;
  }
  // Cells under an empty heading are lost with their column: say so.
  for (std::uint32_t c = 0; c < sheet.width(); ++c)
    if (unnamed_with_data[c])
      stats.warnings.push_back(sheet_name + ": column " + column_letters(sheet.first_column() + c) +
                               " dropped as its HEADING cell is empty");
  return g;
}

// How often something was done to the cells of one column, and the first
// sheet row (0-based) where.
struct Tally {
  std::uint64_t count = 0;
  std::uint32_t first_row = 0;

  void add(std::uint32_t row) {
    if (count++ == 0 || row < first_row) first_row = row;
  }
};

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string first_in(const Tally& t) { return " (first in row " + std::to_string(std::uint64_t{t.first_row} + 1) + ")"; }

// `text` with each run of CR and LF replaced by one space, into `out`;
// false, with `out` untouched, when it holds neither.
bool fold_line_breaks(std::string_view text, std::string& out) {
  // Asked of every cell: two scans for one byte each beat one for either.
  if (text.empty() ||
      (std::memchr(text.data(), '\n', text.size()) == nullptr && std::memchr(text.data(), '\r', text.size()) == nullptr))
    return false;
  std::size_t at = text.find_first_of("\r\n");
  out.clear();
  std::size_t done = 0;
  while (at != std::string_view::npos) {
    out.append(text.substr(done, at - done));
    out += ' ';
    done = text.find_first_not_of("\r\n", at);
    if (done == std::string_view::npos) done = text.size();
    at = text.find_first_of("\r\n", done);
  }
  out.append(text.substr(done));
  return true;
}

// How the DATA cells of one accepted column are written, and what was done
// to them on the way.
struct Column {
  std::optional<NumericFormat> numeric;    // when numeric columns are formatted
  std::optional<TemporalFormat> temporal;  // a DT or T column
  Tally rounded;      // numbers whose value the TYPE's rendering changed
  Tally kept;         // texts kept as written, as rendering would change their value
  Tally not_numbers;  // values kept as written, as they are no number the TYPE can show
  // Dates, times and spans by what became of them, by TemporalFormat::Outcome
  // (Whole is not counted).
  std::array<Tally, static_cast<std::size_t>(TemporalFormat::Outcome::NotADate) + 1> temporal_outcomes;
  Tally not_dates;    // values of a DT column kept as written, which the check refuses
  Tally line_breaks;  // cells whose line breaks became spaces
};

// Writes one sheet's group, and adds the warnings of what its cells needed.
class GroupWriter {
 public:
  // What it writes is taken from the text allowance of `limits`.
  GroupWriter(const SheetCells& sheet, SheetGroup& g, bool format_numeric_columns, DayCount1900 days1900,
              std::chrono::sys_days null_date, WorkbookLimits& limits)
      : sheet_(&sheet), g_(&g), limits_(&limits) {
    const std::size_t h = g.headings.size();
    columns_.resize(h);
    // The UNIT and TYPE rows lose their line breaks first: the columns are
    // read from what is written.
    fold_row(g.units, g.unit_row);
    fold_row(g.types, g.type_row);
    for (std::size_t i = 0; i < h; ++i) {
      if (format_numeric_columns) columns_[i].numeric = numeric_format_of(g.types[i]);
      columns_[i].temporal = TemporalFormat::of(g.types[i], g.units[i], days1900, null_date);
    }
  }

  // A refused record names the sheet and, but for the GROUP record, its row.
  Expected<void, std::string> write(RecordSink& sink, bool first) {
    const SheetGroup& g = *g_;
    if (auto ok = write_group_start(sink, g.name, first); !ok) return refused(std::nullopt, ok.error());
    std::vector<std::string_view> fields;
    fields.reserve(g.headings.size() + 1);
    fields.push_back("HEADING");
    fields.insert(fields.end(), g.headings.begin(), g.headings.end());
    if (auto ok = write_quoted_record(sink, fields); !ok) return refused(sheet_->first_row(), ok.error());
    const std::size_t h = g.headings.size();
    if (auto ok = write_quoted_record(sink, build_record_fields("UNIT", g.units, h, "")); !ok)
      return refused(g.unit_row, ok.error());
    if (auto ok = write_quoted_record(sink, build_record_fields("TYPE", g.types, h, "X")); !ok)
      return refused(g.type_row, ok.error());

    // A DATA row writes its tag and a quoted cell under every heading,
    // filled or not: that much is taken from the text allowance before any
    // row is written, so that rows of a cell or two under thousands of
    // headings cannot write gigabytes of empty cells. A text the workbook
    // stores counted as it was read; one made from a cell counts as it is
    // made (render_row).
    const std::uint64_t row_bytes = 3 * std::uint64_t{h} + 8;  // "DATA", then ,"" each, CR LF
    if (!limits_->take_text(g.data_rows.size() * row_bytes)) return over_allowance(std::nullopt);
    const auto rows = sheet_->rows();
    for (const std::size_t r : g.data_rows) {
      if (!render_row(rows[r])) return over_allowance(rows[r].row);
      fields.clear();
      fields.push_back("DATA");
      fields.insert(fields.end(), cells_.begin(), cells_.end());
      if (auto ok = write_quoted_record(sink, fields); !ok) return refused(rows[r].row, ok.error());
    }
    return Ok{};
  }

  // One warning per column and kind of change, in column order.
  void add_warnings(std::vector<std::string>& warnings) const {
    const SheetGroup& g = *g_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      std::string column = std::string(g.name) + ": " + g.headings[i] + " (column ";
      append_column_letters(column, sheet_->first_column() + g.columns[i]);
      if (c.rounded.count > 0 || c.kept.count > 0 || c.not_numbers.count > 0) {
        std::vector<std::string> parts;
        if (c.rounded.count > 0)
          parts.push_back(counted(c.rounded.count, "number", "numbers") + " rounded to the TYPE, which changed " +
                          (c.rounded.count == 1 ? "its value" : "their values") + first_in(c.rounded));
        if (c.kept.count > 0)
          parts.push_back(counted(c.kept.count, "text", "texts") +
                          " kept as written, as rounding to the TYPE would change " +
                          (c.kept.count == 1 ? "its value" : "their values") + first_in(c.kept));
        if (c.not_numbers.count > 0)
          parts.push_back(counted(c.not_numbers.count, "value", "values") + " kept as written, as " +
                          (c.not_numbers.count == 1 ? "it is no number" : "they are no numbers") +
                          " the TYPE can show" + first_in(c.not_numbers));
        std::string w = column + ", TYPE " + g.types[i] + "): ";
        for (std::size_t k = 0; k < parts.size(); ++k) w += (k == 0 ? "" : "; ") + parts[k];
        warnings.push_back(std::move(w));
      }
      if (c.temporal)
        add_temporal_warnings(c, column + (g.units[i].empty() ? ", no UNIT): " : ", UNIT " + g.units[i] + "): "),
                              g.units[i].empty(), warnings);
      if (c.line_breaks.count > 0)
        warnings.push_back(column + "): " + counted(c.line_breaks.count, "cell", "cells") +
                           " held line breaks, each run of CR and LF replaced by a space" + first_in(c.line_breaks));
    }
  }

 private:
  // One warning for each way dates, times or spans of a DT or T column
  // could not be written as the UNIT asks.
  static void add_temporal_warnings(const Column& c, const std::string& column, bool no_unit,
                                    std::vector<std::string>& warnings) {
    using Outcome = TemporalFormat::Outcome;
    const bool spans = c.temporal->is_duration();
    for (const Outcome outcome : {Outcome::Dropped, Outcome::NoDate, Outcome::Unreadable, Outcome::Zone,
                                  Outcome::OutOfRange, Outcome::NotADate}) {
      const Tally& t = c.temporal_outcomes[static_cast<std::size_t>(outcome)];
      if (t.count == 0) continue;
      const bool one = t.count == 1;
      std::string w = column;
      switch (outcome) {
        case Outcome::Dropped:
          w += counted(t.count, spans ? "duration" : "date or time", spans ? "durations" : "dates or times") +
               " written in full, as the UNIT would drop part of " + (one ? "its value" : "their values");
          break;
        case Outcome::NoDate:
          w += counted(t.count, "time", "times") + " of day written in full, as " +
               (one ? "it has" : "they have") + " no date the UNIT could show";
          break;
        case Outcome::Unreadable:
          w += counted(t.count, "date or time", "dates or times") + " written in full, as " +
               (no_unit ? std::string("the column has no UNIT to lay ") + (one ? "it" : "them") + " out"
                        : std::string("the UNIT lays out no date or time that the check can read"));
          break;
        case Outcome::Zone:
          w += counted(t.count, "date or time", "dates or times") +
               " written in full, as the UNIT asks for a time zone, which the workbook does not give";
          break;
        case Outcome::OutOfRange:
          w += counted(t.count, "date or time", "dates or times") + " written in full, as " +
               (one ? "it lies" : "they lie") + " outside the dates the check accepts, from " +
               std::string(kFirstCheckedDateTime) + " to " + std::string(kLastCheckedDateTime);
          break;
        case Outcome::NotADate:
          w += counted(t.count, "day number", "day numbers") + " kept as written, as " +
               (one ? "it is no date" : "they are no dates");
          break;
        case Outcome::Whole: break;
      }
      warnings.push_back(w + first_in(t));
    }
    if (const Tally& t = c.not_dates; t.count > 0) {
      const bool one = t.count == 1;
      warnings.push_back(column + counted(t.count, "value", "values") + " kept as written, as " +
                         (no_unit ? std::string("the column has no UNIT to read ") + (one ? "it" : "them") + " by"
                                  : std::string(one ? "it is no date or time" : "they are no dates or times") +
                                        " in the UNIT's layout") +
                         first_in(t));
    }
  }

  std::string place(std::optional<std::uint32_t> row) const {
    std::string at = "sheet " + std::string(g_->name);
    if (row) at += ", row " + std::to_string(std::uint64_t{*row} + 1);
    return at;
  }
  Unexpected<std::string> refused(std::optional<std::uint32_t> row, const EmitError& e) const {
    return unexpected(place(row) + ": " + e.message());
  }
  Unexpected<std::string> over_allowance(std::optional<std::uint32_t> row) const {
    return unexpected(place(row) + ": " + limits_->refusal());
  }

  void fold_row(std::vector<std::string>& texts, std::optional<std::uint32_t> row) {
    std::string folded;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!fold_line_breaks(texts[i], folded)) continue;
      texts[i].swap(folded);
      columns_[i].line_breaks.add(*row);
    }
  }

  // The texts of a DATA row's cells into cells_: a text cell's view borrows
  // the sheet's storage, anything rendered lies in its column's scratch.
  // False when a rendered text passes the text allowance.
  bool render_row(const SheetCells::Row& row) {
    const SheetCells& sheet = *sheet_;
    const std::vector<std::uint32_t>& wanted = g_->columns;
    const std::size_t n = wanted.size();
    scratch_.resize(n);
    folded_.resize(n);
    cells_.resize(n);
    // Both the row's cells and the columns ascend: one merging walk.
    std::size_t cell = row.first;
    const std::size_t end = row.first + row.count;
    for (std::size_t k = 0; k < n; ++k) {
      while (cell < end && sheet.column(cell) < wanted[k]) ++cell;
      if (cell == end || sheet.column(cell) != wanted[k]) {
        cells_[k] = {};
        continue;
      }
      Column& c = columns_[k];
      std::string_view& text = cells_[k];
      // Text cells are the most: their text is taken as it is stored.
      const auto stored = sheet.text(cell);
      CellKind kind = CellKind::Text;
      std::optional<TemporalFormat::Text> shaped;
      if (!stored || c.temporal) {
        const CellValue value = sheet.value(cell);
        kind = value.kind;
        if (c.temporal) shaped = c.temporal->render(value);
        if (!shaped && !stored) assign_cell_text(scratch_[k], value);
      }
      if (shaped) {
        scratch_[k] = std::move(shaped->text);
        if (shaped->outcome != TemporalFormat::Outcome::Whole)
          c.temporal_outcomes[static_cast<std::size_t>(shaped->outcome)].add(row.row);
      }
      text = stored && !shaped ? *stored : std::string_view(scratch_[k]);
      if (c.numeric) {
        const bool number = kind == CellKind::Integer || kind == CellKind::Float || kind == CellKind::DateTimeSerial;
        switch (format_numeric_cell(text, number, *c.numeric, scratch_[k])) {
          case NumericOutcome::Rounded: c.rounded.add(row.row); break;
          case NumericOutcome::Kept: c.kept.add(row.row); break;
          case NumericOutcome::NotANumber: c.not_numbers.add(row.row); break;
          default: break;
        }
      }
      if (fold_line_breaks(text, folded_[k])) {
        text = folded_[k];
        c.line_breaks.add(row.row);
      }
      // A value of a DT column that is no date or time the UNIT lays out
      // is written as it stands, and counted.
      if (c.temporal && !shaped && !text.empty() && !c.temporal->passes_check(text)) c.not_dates.add(row.row);
      if ((!stored || text.data() != stored->data()) && !limits_->take_text(text.size())) return false;
    }
    return true;
  }

  const SheetCells* sheet_;
  SheetGroup* g_;
  WorkbookLimits* limits_;
  std::vector<Column> columns_;
  // Reused from row to row: the texts rendered for a row, and its cells.
  std::vector<std::string> scratch_;
  std::vector<std::string> folded_;
  std::vector<std::string_view> cells_;
};

}  // namespace

std::size_t Converted::size() const {
  std::size_t n = 0;
  for (const std::string& p : pieces) n += p.size();
  return n;
}

std::string Converted::joined() const {
  std::string out;
  out.reserve(size());
  for (const std::string& p : pieces) out += p;
  return out;
}

Expected<Converted, CodecError> convert_workbook_to_ags4(std::string_view data, bool format_numeric_columns) {
  auto workbook = open_workbook(data);
  if (!workbook) return unexpected(CodecError::schema("open xlsx: " + workbook.error()));
  return convert_workbook_to_ags4(**workbook, format_numeric_columns);
}

Expected<Converted, CodecError> convert_workbook_to_ags4(WorkbookReader& reader, bool format_numeric_columns) {
  Converted out;
  PieceSink sink(out.pieces);
  // Sheets are read, and their groups written, one at a time, so that only
  // one sheet's cells are held at once. A refused record stops the writing,
  // but the remaining sheets are still read: a sheet that cannot be read
  // fails the call first, as it would had all been read before writing.
  std::optional<std::string> refused;
  const std::vector<std::string>& names = reader.sheet_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto cells = reader.read_sheet(i);
    if (!cells) return unexpected(CodecError::schema("read sheet " + names[i] + ": " + cells.error()));
    auto group = read_layout(names[i], *cells, out.stats);
    if (!group) continue;
    if (!refused) {
      GroupWriter writer(*cells, *group, format_numeric_columns, reader.day_count_1900(), reader.null_date(),
                         reader.limits());
      if (auto ok = writer.write(sink, out.stats.sheets_written == 0); !ok) refused = std::move(ok.error());
      writer.add_warnings(out.stats.warnings);
    }
    ++out.stats.sheets_written;
  }
  if (out.stats.sheets_written == 0)
    return unexpected(
        CodecError::schema("No valid AGS4 data found in input file. Each sheet needs a HEADING column."));
  if (refused) return unexpected(CodecError::schema("ags4 write: " + *refused));
  return out;
}

Expected<ExcelStats, CodecError> xlsx_file_to_ags4_file(const std::string& input_file, const std::string& output_file,
                                                        bool format_numeric_columns) {
  auto bytes = read_whole_file(input_file);
  if (!bytes) return unexpected(CodecError::schema("read " + input_file + ": " + bytes.error().message()));
  if (auto same = same_file_refusal(input_file, output_file)) return unexpected(CodecError::same_file(std::move(*same)));
  auto converted = convert_workbook_to_ags4(*bytes, format_numeric_columns);
  if (!converted) return unexpected(std::move(converted.error()));
  std::vector<std::string_view> pieces(converted->pieces.begin(), converted->pieces.end());
  if (auto ok = staged_write_io(output_file, pieces); !ok)
    return unexpected(CodecError::schema("create " + output_file + ": " + ok.error().message()));
  return std::move(converted->stats);
}

}  // namespace borelith::excel
