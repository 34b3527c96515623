// A workbook to AGS4: each sheet with a HEADING tag column becomes a group.
#include <borelith/emit/record_writer.h>
#include <borelith/excel/cell_text.h>
#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>
#include <borelith/platform/same_file.h>
#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>

#include <algorithm>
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
    } else if (tag_text == "TYPE") {
      g.types = sheet_row_texts(sheet, row, g.columns);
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

Expected<void, EmitError> write_group(RecordSink& sink, const SheetCells& sheet, const SheetGroup& g, bool first,
                                      bool format_numeric_columns) {
  if (auto ok = write_group_start(sink, g.name, first); !ok) return ok;
  std::vector<std::string_view> fields;
  fields.reserve(g.headings.size() + 1);
  fields.push_back("HEADING");
  fields.insert(fields.end(), g.headings.begin(), g.headings.end());
  if (auto ok = write_quoted_record(sink, fields); !ok) return ok;
  const std::size_t h = g.headings.size();
  if (auto ok = write_quoted_record(sink, build_record_fields("UNIT", g.units, h, "")); !ok) return ok;
  if (auto ok = write_quoted_record(sink, build_record_fields("TYPE", g.types, h, "X")); !ok) return ok;

  std::vector<std::optional<NumericFormat>> formats(h);
  if (format_numeric_columns)
    for (std::size_t i = 0; i < h && i < g.types.size(); ++i) formats[i] = numeric_format_of(g.types[i]);
  const auto rows = sheet.rows();
  // Reused from row to row: the texts rendered for a row, and its cells.
  std::vector<std::string> scratch;
  std::vector<std::string_view> cells;
  for (const std::size_t r : g.data_rows) {
    sheet_row_views(sheet, rows[r], g.columns, scratch, cells);
    format_numeric_row(formats, cells, scratch);
    fields.clear();
    fields.push_back("DATA");
    fields.insert(fields.end(), cells.begin(), cells.end());
    if (auto ok = write_quoted_record(sink, fields); !ok) return ok;
  }
  return Ok{};
}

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
  WorkbookReader& reader = **workbook;

  Converted out;
  PieceSink sink(out.pieces);
  // Sheets are read, and their groups written, one at a time, so that only
  // one sheet's cells are held at once. A refused record stops the writing,
  // but the remaining sheets are still read: a sheet that cannot be read
  // fails the call first, as it would had all been read before writing.
  std::optional<EmitError> refused;
  const std::vector<std::string>& names = reader.sheet_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto cells = reader.read_sheet(i);
    if (!cells) return unexpected(CodecError::schema("read sheet " + names[i] + ": " + cells.error()));
    const auto group = read_layout(names[i], *cells, out.stats);
    if (!group) continue;
    if (!refused) {
      if (auto ok = write_group(sink, *cells, *group, out.stats.sheets_written == 0, format_numeric_columns); !ok)
        refused = std::move(ok.error());
    }
    ++out.stats.sheets_written;
  }
  if (out.stats.sheets_written == 0)
    return unexpected(
        CodecError::schema("No valid AGS4 data found in input file. Each sheet needs a HEADING column."));
  if (refused) return unexpected(CodecError::schema("ags4 write: " + refused->message()));
  return out;
}

Expected<ExcelStats, CodecError> xlsx_file_to_ags4_file(const std::string& input_file, const std::string& output_file,
                                                        bool format_numeric_columns) {
  auto bytes = read_whole_file(input_file);
  if (!bytes) return unexpected(CodecError::schema("read " + input_file + ": " + bytes.error().message()));
  if (auto same = same_file_refusal(input_file, output_file)) return unexpected(CodecError::schema(std::move(*same)));
  auto converted = convert_workbook_to_ags4(*bytes, format_numeric_columns);
  if (!converted) return unexpected(std::move(converted.error()));
  std::vector<std::string_view> pieces(converted->pieces.begin(), converted->pieces.end());
  if (auto ok = staged_write_io(output_file, pieces); !ok)
    return unexpected(CodecError::schema("create " + output_file + ": " + ok.error().message()));
  return std::move(converted->stats);
}

}  // namespace borelith::excel
