// AGS4 to an XLSX workbook: one worksheet per group, every cell a text.
#include <borelith/core/ags4_codec.h>
#include <borelith/excel/excel.h>
#include <borelith/excel/sheet_cells.h>
#include <borelith/excel/xlsx_writer.h>
#include <borelith/platform/same_file.h>
#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>

#include <algorithm>

namespace borelith::excel {
namespace {

// Columns past this number are refused with too_many_columns before the writer sees them; the
// writer's own column limit (16,384) may refuse them first.
constexpr std::size_t kMaxColumnNumber = 65535;
// Width of column A, the tag column, in character units.
constexpr std::uint32_t kTagWidth = 13;
constexpr std::size_t kMinWidth = 13;
constexpr std::size_t kMaxWidth = 75;

CodecError schema(std::string message) { return CodecError::schema(std::move(message)); }

// Builds the Schema error for a heading or field whose 1-based sheet column passes
// kMaxColumnNumber.
CodecError too_many_columns(std::size_t column) {
  return schema("too many columns (" + std::to_string(column) + ") for an Excel worksheet (max " +
                std::to_string(kMaxColumnNumber) + ")");
}

// The width of each heading's column: its longest text (heading, unit, type
// or DATA field) in UTF-8 bytes, plus 1, kept within 13 and 75.
std::vector<std::size_t> column_widths(const RawGroup& g) {
  // Starts each heading's width from its own length, then takes the longer of its unit and type
  // where the group has them; a group with fewer units or types than headings keeps the heading's
  // length for the rest.
  const std::size_t h = g.headings.size();
  std::vector<std::size_t> longest(h);
  for (std::size_t k = 0; k < h; ++k) {
    longest[k] = g.headings[k].size();
    if (k < g.units.size()) longest[k] = std::max(longest[k], g.units[k].size());
    if (k < g.types.size()) longest[k] = std::max(longest[k], g.types[k].size());
  }
  // Scans every DATA row, field by field, so one long value anywhere widens the whole column.
  for (std::size_t r = 0; r < g.parsed.rows.size(); ++r) {
    const std::size_t fields = raw_row_width(g, r);
    for (std::size_t k = 0; k < fields; ++k)
      if (const auto cell = raw_group_cell(g, r, k)) longest[k] = std::max(longest[k], cell->size());
  }
  // The +1 leaves room past the longest text. For example, a longest text of 20 bytes gives 21, a
  // 7-byte one gives 8 and is raised to 13, and a 100-byte one is cut to 75.
  for (std::size_t& w : longest) w = std::clamp(w + 1, kMinWidth, kMaxWidth);
  return longest;
}

// Row 1 or 2: the tag, then text k in column k+1 where there is one.
Expected<void, CodecError> write_tag_row(XlsxWriter& sheet, std::uint32_t row, std::string_view tag,
                                         const std::vector<std::string>& texts, std::size_t headings) {
  // The tag goes in column A (0), so text k of the group lands in column k+1, under heading k.
  if (auto ok = sheet.write_string(row, 0, tag); !ok)
    return unexpected(schema("write " + std::string(tag) + ": " + ok.error()));
  for (std::size_t column = 1; column <= headings; ++column) {
    // A unit or type list shorter than the headings, or an empty entry, leaves that cell blank;
    // nothing is written for it.
    if (column - 1 >= texts.size() || texts[column - 1].empty()) continue;
    if (column > kMaxColumnNumber) return unexpected(too_many_columns(column));
    if (auto ok = sheet.write_string(row, static_cast<std::uint32_t>(column), texts[column - 1]); !ok)
      return unexpected(schema("write " + std::string(tag) + " cell: " + ok.error()));
  }
  return Ok{};
}

// Lays the group out as HEADING in row 1, UNIT in row 2, TYPE in row 3 and DATA from row 4. The
// writer asks for widths first and for cells row by row, left to right, so this order of steps
// must hold.
Expected<void, CodecError> write_group_sheet(XlsxWriter& sheet, const RawGroup& g) {
  const std::size_t h = g.headings.size();
  // The writer takes a worksheet's column widths before its cells. Columns
  // past the last one a worksheet has are left to fail on their heading.
  const std::vector<std::size_t> widths = column_widths(g);
  if (auto ok = sheet.set_column_width(0, kTagWidth); !ok) return unexpected(schema("col width: " + ok.error()));
  // Widths stop before the writer's last column, so a wide group fails on its heading cell, with a
  // heading error, rather than on a width.
  for (std::size_t k = 0; k < h && k + 1 < kMaxColumns; ++k)
    if (auto ok = sheet.set_column_width(static_cast<std::uint32_t>(k + 1), static_cast<double>(widths[k])); !ok)
      return unexpected(schema("col width: " + ok.error()));

  if (auto ok = sheet.write_string(0, 0, "HEADING"); !ok) return unexpected(schema("write HEADING: " + ok.error()));
  for (std::size_t k = 0; k < h; ++k) {
    if (k + 1 > kMaxColumnNumber) return unexpected(too_many_columns(k + 1));
    if (auto ok = sheet.write_string(0, static_cast<std::uint32_t>(k + 1), g.headings[k]); !ok)
      return unexpected(schema("write heading: " + ok.error()));
  }
  if (auto ok = write_tag_row(sheet, 1, "UNIT", g.units, h); !ok) return ok;
  if (auto ok = write_tag_row(sheet, 2, "TYPE", g.types, h); !ok) return ok;
  // DATA row r goes to 0-based sheet row r + 3, after the three tag rows: the first DATA row is
  // sheet row 4.
  for (std::size_t r = 0; r < g.parsed.rows.size(); ++r) {
    // Rows past what a u32 holds are past the writer's last row anyway.
    const auto row = static_cast<std::uint32_t>(std::min<std::size_t>(r + 3, UINT32_MAX));
    if (auto ok = sheet.write_string(row, 0, "DATA"); !ok) return unexpected(schema("write DATA tag: " + ok.error()));
    const std::size_t fields = raw_row_width(g, r);
    for (std::size_t k = 0; k < fields; ++k) {
      const auto cell = raw_group_cell(g, r, k);
      // A missing or empty field writes no cell, matching the writer, which stores nothing for the
      // empty text.
      if (!cell || cell->empty()) continue;
      if (k + 1 > kMaxColumnNumber) return unexpected(too_many_columns(k + 1));
      if (auto ok = sheet.write_string(row, static_cast<std::uint32_t>(k + 1), *cell); !ok)
        return unexpected(schema("write cell: " + ok.error()));
    }
  }
  return Ok{};
}

}  // namespace

Expected<Converted, CodecError> convert_ags4_to_xlsx(std::string_view data,
                                                     const std::optional<std::vector<std::string>>& ordered_keys,
                                                     bool recover_duplicate_headings, bool truncate_excess_fields) {
  ReadOptions options;
  options.recover_duplicate_headings = recover_duplicate_headings;
  options.excess_fields = truncate_excess_fields ? ExcessFields::Truncate : ExcessFields::Refuse;
  // Reading follows the two options: a duplicate heading is recovered or refused, and a row with
  // excess fields is truncated or refused.
  auto read = read_groups_bytes(data, options);
  // Input without GROUP rows is a workbook without groups, refused below
  // as such (or given only the writer's empty worksheet, when the order
  // lists codes).
  const bool no_groups = !read && read.error().parse && read.error().parse->kind == ParseError::Kind::NotAgs4;
  // Any read error other than input with no GROUP rows is passed on as it is.
  if (!read && !no_groups) return unexpected(std::move(read.error()));
  RawGroups groups = read ? std::move(*read) : RawGroups{};

  // When codes are given they set both the sheets and their order. A listed code missing from the
  // input is warned about and skipped; when none of them is found, build adds only its empty
  // "Sheet1".
  const std::vector<std::string> keys = ordered_keys ? *ordered_keys : groups.order;
  if (keys.empty()) return unexpected(schema("No valid AGS4 data found in input file."));

  Converted out;
  XlsxWriter workbook;
  for (const std::string& code : keys) {
    const auto it = groups.groups.find(code);
    if (it == groups.groups.end()) {
      out.stats.warnings.push_back("skip " + code + ": not in parsed AGS4 input");
      continue;
    }
    // A code listed twice names two worksheets alike, which the writer refuses here or in build.
    if (auto ok = workbook.add_worksheet(code); !ok) return unexpected(schema("sheet name " + code + ": " + ok.error()));
    if (auto ok = write_group_sheet(workbook, it->second); !ok) return unexpected(std::move(ok.error()));
    out.stats.rows_written += it->second.parsed.rows.size();
    ++out.stats.sheets_written;
  }
  // The worksheets hold their own compressed copy: let the document go
  // before the workbook is assembled.
  groups = RawGroups{};
  // The whole workbook is one byte string, so the output holds a single piece.
  auto bytes = workbook.build();
  if (!bytes) return unexpected(schema("build xlsx: " + bytes.error()));
  out.pieces.push_back(std::move(*bytes));
  return out;
}

Expected<ExcelStats, CodecError> ags4_file_to_xlsx_file(const std::string& input_file, const std::string& output_file,
                                                        const std::optional<std::vector<std::string>>& ordered_keys,
                                                        bool recover_duplicate_headings, bool truncate_excess_fields) {
  // The input is read before the same-file check, so an unreadable input is reported first.
  auto bytes = read_whole_file(input_file);
  if (!bytes) return unexpected(schema("read " + input_file + ": " + bytes.error().message()));
  if (auto same = same_file_refusal(input_file, output_file)) return unexpected(CodecError::same_file(std::move(*same)));
  auto converted = convert_ags4_to_xlsx(*bytes, ordered_keys, recover_duplicate_headings, truncate_excess_fields);
  if (!converted) return unexpected(std::move(converted.error()));
  // The single piece that convert_ags4_to_xlsx produces is the whole workbook.
  const std::string_view workbook = converted->pieces.front();
  // Only a finished conversion reaches the staged write, so a failure earlier leaves the output
  // file untouched.
  if (auto ok = staged_write_io(output_file, workbook); !ok)
    return unexpected(schema("save xlsx " + output_file + ": " + ok.error().message()));
  return std::move(converted->stats);
}

}  // namespace borelith::excel
