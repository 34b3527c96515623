/*
 * Writes an XLSX workbook as a stream. Worksheets are added one at a time. Each sheet takes
 * optional column widths first, then inline-string cells in row-by-row, left-to-right order. The
 * XML goes into one shared buffer, which is moved into the open sheet's compressed part once it
 * reaches 64 KiB. Adding a sheet, or calling build, closes the sheet before it. build then checks
 * that sheet names differ regardless of case, writes the content-types, relationships, workbook
 * and minimal styles parts, and zips those parts together with the sheets.
 */
#include <borelith/excel/xlsx_writer.h>

#include <borelith/excel/sheet_cells.h>
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

#include <charconv>
#include <unordered_map>
#include <vector>

#include "xml_writer.h"
#include "zip_archive.h"

namespace borelith::excel {
namespace {

// The longest text a cell holds, counted in UTF-16 code units.
constexpr std::size_t kMaxCellLength = 32767;  // UTF-16 code units
// The longest worksheet name, counted in UTF-16 code units.
constexpr std::size_t kMaxNameLength = 31;
// The buffer is moved into the open sheet's part once it holds this many bytes.
constexpr std::size_t kFlushAt = 64 * 1024;

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

// Appends the A1 reference of a cell ("B12").
void append_reference(std::string& out, std::uint32_t row, std::uint32_t column) {
  append_column_letters(out, column);
  char buf[16];
  // Rows are 0-based, so the digits are row + 1: row 11 gives "12".
  const auto r = std::to_chars(buf, buf + sizeof buf, std::uint64_t{row} + 1);
  out.append(buf, r.ptr);
}

// The width Excel stores for a width in characters: whole pixels of its
// default font (7 pixels a digit) plus 5 pixels of padding, back in
// characters to 1/256.
double stored_width(double width) {
  // A width of zero or below gives 0.
  if (width <= 0) return 0;
  // Width 10 gives 70.5, cut to 70, plus 5 = 75 pixels, and 75 / 7 * 256 = 2742.86, cut to 2742,
  // which stores as 2742 / 256 = 10.7109375. Below 1 character the scale is 12 pixels with no
  // padding: width 0.5 gives 6 pixels, stored as 219 / 256.
  const double pixels = width < 1 ? static_cast<double>(static_cast<int>(width * 12 + 0.5))
                                  : static_cast<double>(static_cast<int>(width * 7 + 0.5) + 5);
  return static_cast<double>(static_cast<int>(pixels / 7 * 256)) / 256;
}

std::string number_text(double x) {
  char buf[32];
  // to_chars gives the shortest text that reads back as the same double, and 32 bytes hold any
  // double.
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

Expected<void, std::string> check_name(std::string_view name) {
  if (is_blank(name)) return unexpected(std::string("a worksheet name cannot be blank"));
  const std::string shown = quoted_form(name);
  // The length is counted in UTF-16 units, not bytes.
  if (utf16_length(name) > kMaxNameLength)
    return unexpected("the worksheet name " + shown + " is longer than " + std::to_string(kMaxNameLength) +
                      " characters");
  // The loop runs over bytes, so this catches only ASCII characters. Bytes of multi-byte UTF-8
  // sequences are 0x80 or above and pass.
  for (const char c : name) {
    if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos)
      return unexpected("the worksheet name " + shown + " holds '" + std::string(1, c) +
                        "'; a worksheet name cannot hold any of [ ] : * ? / \\");
    if (static_cast<unsigned char>(c) < 0x20)
      return unexpected("the worksheet name " + shown + " holds a control character");
  }
  if (name.front() == '\'' || name.back() == '\'')
    return unexpected("the worksheet name " + shown + " starts or ends with an apostrophe");
  return Ok{};
}

}  // namespace

// Only the last sheet in sheets can take cells. The per-sheet fields below describe that sheet.
struct XlsxWriter::State {
  int level;
  struct Sheet {
    std::string name;
    DeflatedPart part;
  };
  // Sheets in the order they were added. That order sets their part numbers and the relationship
  // ids in build.
  std::vector<Sheet> sheets;

  // The worksheet taking cells.
  std::vector<std::pair<std::uint32_t, double>> widths;
  std::string buffer;
  XmlWriter xml{buffer};
  bool data_started = false;
  bool row_open = false;
  // -1 means no cell has been written yet in this sheet.
  std::int64_t last_row = -1;
  std::int64_t last_column = -1;

  void flush(bool force) {
    // Without a force, the buffer is moved only after it reaches kFlushAt.
    if (sheets.empty() || (!force && buffer.size() < kFlushAt)) return;
    sheets.back().part.append(buffer);
    buffer.clear();
  }

  // Writes the worksheet start, the cols and the sheetData start only once per sheet, when the
  // first cell comes or when the sheet closes. This is why widths set after that are refused.
  void start_data() {
    if (data_started) return;
    data_started = true;
    xml.declaration();
    xml.start("worksheet").attr("xmlns", kMainNs).attr("xmlns:r", kRelNs);
    if (!widths.empty()) {
      xml.start("cols");
      for (const auto& [column, width] : widths) {
        xml.start("col")
            .attr("min", column + 1)
            .attr("max", column + 1)
            .attr("width", number_text(stored_width(width)))
            .attr("customWidth", "1")
            .end();
      }
      xml.end();
    }
    xml.start("sheetData");
  }

  // Ends the current worksheet's XML; it takes no more cells.
  void finish_sheet() {
    // Does nothing when there is no sheet or the last one is already finished.
    if (sheets.empty() || sheets.back().part.finished()) return;
    // A sheet with no cells still gets its worksheet and an empty sheetData here.
    start_data();
    if (row_open) xml.end();
    xml.end().end();  // sheetData, worksheet
    flush(true);
    sheets.back().part.finish();
    // Resetting these lets the next sheet start with no widths, no open row and no last position.
    widths.clear();
    data_started = false;
    row_open = false;
    last_row = -1;
    last_column = -1;
  }
};

// The compression level is passed to each part that is created later.
XlsxWriter::XlsxWriter(int compression_level) : state_(new State) { state_->level = compression_level; }
XlsxWriter::~XlsxWriter() = default;

Expected<void, std::string> XlsxWriter::add_worksheet(std::string_view name) {
  // The name is checked before the current sheet is closed, so a rejected name leaves that sheet
  // open for more cells.
  if (auto ok = check_name(name); !ok) return ok;
  state_->finish_sheet();
  // Parts are numbered by position: the third sheet goes to sheet3.xml. build relies on this
  // numbering for its overrides and relationships.
  const std::string part = "xl/worksheets/sheet" + std::to_string(state_->sheets.size() + 1) + ".xml";
  state_->sheets.push_back(State::Sheet{std::string(name), DeflatedPart(part, state_->level)});
  return Ok{};
}

Expected<void, std::string> XlsxWriter::set_column_width(std::uint32_t column, double width) {
  State& s = *state_;
  if (column >= kMaxColumns)
    return unexpected("column " + std::to_string(column) + " lies past the last column of a worksheet (" +
                      std::to_string(kMaxColumns - 1) + ")");
  if (s.sheets.empty() || s.sheets.back().part.finished())
    return unexpected(std::string("no worksheet takes column widths"));
  if (s.data_started) return unexpected(std::string("column widths come before the first cell of a worksheet"));
  // Setting a column twice replaces the earlier width.
  for (auto& [c, w] : s.widths) {
    if (c == column) {
      w = width;
      return Ok{};
    }
  }
  // Kept in column order, as the worksheet XML lists them.
  auto it = s.widths.begin();
  while (it != s.widths.end() && it->first < column) ++it;
  // With widths for columns 0 and 5, column 3 goes between them.
  s.widths.insert(it, {column, width});
  return Ok{};
}

Expected<void, std::string> XlsxWriter::write_string(std::uint32_t row, std::uint32_t column, std::string_view text) {
  State& s = *state_;
  if (row >= kMaxRows || column >= kMaxColumns)
    return unexpected("row " + std::to_string(row) + ", column " + std::to_string(column) +
                      " lies outside a worksheet (rows 0 to " + std::to_string(kMaxRows - 1) + ", columns 0 to " +
                      std::to_string(kMaxColumns - 1) + ")");
  // The count of UTF-8 bytes is never below the count of UTF-16 units. So a text of at most
  // kMaxCellLength bytes cannot be too long, and only longer texts need the count.
  if (text.size() > kMaxCellLength) {
    const std::size_t length = utf16_length(text);
    if (length > kMaxCellLength)
      return unexpected("a text of " + std::to_string(length) + " characters is longer than a cell holds (" +
                        std::to_string(kMaxCellLength) + ")");
  }
  if (s.sheets.empty() || s.sheets.back().part.finished())
    return unexpected(std::string("no worksheet takes cells"));
  // An empty text writes nothing and leaves the last position unchanged.
  if (text.empty()) return Ok{};
  // Positions must rise strictly. After (3, 4), both (3, 4) and (2, 9) are refused, while (3, 5)
  // and (4, 0) are accepted.
  if (static_cast<std::int64_t>(row) < s.last_row ||
      (static_cast<std::int64_t>(row) == s.last_row && static_cast<std::int64_t>(column) <= s.last_column))
    return unexpected(std::string("cells come row by row and left to right"));

  s.start_data();
  if (static_cast<std::int64_t>(row) != s.last_row) {
    // A new row closes the one before it.
    if (s.row_open) s.xml.end();
    s.xml.start("row").attr("r", std::uint64_t{row} + 1);
    s.row_open = true;
    s.last_row = row;
    // With -2, even column 0 (where -2 + 1 = -1) does not count as following, so the first cell of
    // a row always carries its reference.
    s.last_column = -2;  // the row's first cell carries its reference
  }
  // <c r="B12" t="inlineStr"><is><t>text</t></is></c>, formed directly:
  // this runs once per cell. The reference, optional in the format, is left
  // out where the cell directly follows the one before it in its row; every
  // reader counts such a cell on from its neighbour, and reading a sheet
  // costs half as much without it.
  const bool follows = static_cast<std::int64_t>(column) == s.last_column + 1;
  s.last_column = column;
  if (follows) {
    s.xml.raw("<c t=\"inlineStr\"><is>");
  } else {
    s.xml.raw("<c r=\"");
    append_reference(s.buffer, row, column);
    s.xml.raw("\" t=\"inlineStr\"><is>");
  }
  // The text goes through cell_text before the inline string is closed. The buffer is then moved
  // only if it reached kFlushAt.
  s.xml.start("t").cell_text(text).end().raw("</is></c>");
  s.flush(false);
  return Ok{};
}

Expected<std::string, std::string> XlsxWriter::build() {
  State& s = *state_;
  if (s.sheets.empty()) {
    // A workbook with no sheets gets one empty sheet named Sheet1.
    if (auto ok = add_worksheet("Sheet1"); !ok) return unexpected(std::move(ok.error()));
  }
  s.finish_sheet();

  std::unordered_map<std::string, std::string_view> folded;
  for (const State::Sheet& sheet : s.sheets) {
    // The folded name is the key, so "Data" and "DATA" are refused as a pair.
    auto [it, fresh] = folded.emplace(fold_case_full(sheet.name), sheet.name);
    if (!fresh)
      return unexpected("two worksheets are named " + quoted_form(it->second) + " and " + quoted_form(sheet.name) +
                        ", names that are equal without case");
  }

  std::vector<DeflatedPart> parts;
  // A small part is written whole into a string, with its declaration, and then compressed as one
  // piece.
  auto small_part = [&](std::string name, auto&& write) {
    std::string text;
    XmlWriter xml(text);
    xml.declaration();
    write(xml);
    DeflatedPart part(std::move(name), s.level);
    part.append(text);
    parts.push_back(std::move(part));
  };
  const std::size_t n = s.sheets.size();
  small_part("[Content_Types].xml", [&](XmlWriter& xml) {
    xml.start("Types").attr("xmlns", kContentTypesNs);
    xml.start("Default").attr("Extension", "rels")
        .attr("ContentType", "application/vnd.openxmlformats-package.relationships+xml").end();
    xml.start("Default").attr("Extension", "xml").attr("ContentType", "application/xml").end();
    xml.start("Override").attr("PartName", "/xl/workbook.xml")
        .attr("ContentType", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml").end();
    // One override per sheet, numbered 1 to n to match the part names from add_worksheet.
    for (std::size_t i = 1; i <= n; ++i)
      xml.start("Override").attr("PartName", "/xl/worksheets/sheet" + std::to_string(i) + ".xml")
          .attr("ContentType", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml").end();
    xml.start("Override").attr("PartName", "/xl/styles.xml")
        .attr("ContentType", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml").end();
    xml.end();
  });
  small_part("_rels/.rels", [&](XmlWriter& xml) {
    xml.start("Relationships").attr("xmlns", kPackageRelNs);
    xml.start("Relationship").attr("Id", "rId1")
        .attr("Type", std::string(kRelNs) + "/officeDocument").attr("Target", "xl/workbook.xml").end();
    xml.end();
  });
  small_part("xl/workbook.xml", [&](XmlWriter& xml) {
    xml.start("workbook").attr("xmlns", kMainNs).attr("xmlns:r", kRelNs);
    xml.start("bookViews").start("workbookView").end().end();
    xml.start("sheets");
    // Sheet i gets sheetId i and r:id rIdi, which pairs it with the relationship of the same id
    // below.
    for (std::size_t i = 1; i <= n; ++i)
      xml.start("sheet").attr("name", s.sheets[i - 1].name).attr("sheetId", i)
          .attr("r:id", "rId" + std::to_string(i)).end();
    xml.end().end();
  });
  small_part("xl/_rels/workbook.xml.rels", [&](XmlWriter& xml) {
    xml.start("Relationships").attr("xmlns", kPackageRelNs);
    for (std::size_t i = 1; i <= n; ++i)
      xml.start("Relationship").attr("Id", "rId" + std::to_string(i))
          .attr("Type", std::string(kRelNs) + "/worksheet")
          .attr("Target", "worksheets/sheet" + std::to_string(i) + ".xml").end();
    // The styles relationship takes rId n + 1, the first id after the sheets.
    xml.start("Relationship").attr("Id", "rId" + std::to_string(n + 1))
        .attr("Type", std::string(kRelNs) + "/styles").attr("Target", "styles.xml").end();
    xml.end();
  });
  // One font, the two fills "none" and "gray125", one border and one cell format. Cells are
  // written without an s attribute, so they all use format 0.
  small_part("xl/styles.xml", [&](XmlWriter& xml) {
    xml.start("styleSheet").attr("xmlns", kMainNs);
    xml.start("fonts").attr("count", 1).start("font");
    xml.start("sz").attr("val", "11").end().start("name").attr("val", "Calibri").end();
    xml.start("family").attr("val", "2").end().end().end();
    xml.start("fills").attr("count", 2);
    xml.start("fill").start("patternFill").attr("patternType", "none").end().end();
    xml.start("fill").start("patternFill").attr("patternType", "gray125").end().end();
    xml.end();
    xml.start("borders").attr("count", 1).start("border");
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) xml.start(side).end();
    xml.end().end();
    xml.start("cellStyleXfs").attr("count", 1).start("xf").attr("numFmtId", "0").attr("fontId", "0")
        .attr("fillId", "0").attr("borderId", "0").end().end();
    xml.start("cellXfs").attr("count", 1).start("xf").attr("numFmtId", "0").attr("fontId", "0")
        .attr("fillId", "0").attr("borderId", "0").attr("xfId", "0").end().end();
    xml.start("cellStyles").attr("count", 1).start("cellStyle").attr("name", "Normal").attr("xfId", "0")
        .attr("builtinId", "0").end().end();
    xml.end();
  });
  // The sheet parts are moved after the small parts, so the zip holds them last.
  for (State::Sheet& sheet : s.sheets) parts.push_back(std::move(sheet.part));
  s.sheets.clear();
  return build_zip(parts);
}

}  // namespace borelith::excel
