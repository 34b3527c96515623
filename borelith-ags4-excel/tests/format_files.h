// XLS, XLSB and ODS workbooks made by hand for the tests, the fuzz target
// and the hostile-workbook benchmark, so that each shows exactly the bytes
// a reader meets: BIFF8 records in a compound file, BIFF12 records in a zip
// package, and content.xml tables in an OpenDocument package.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <borelith/excel/excel.h>
#include <borelith/excel/workbook_reader.h>

#include "hostile_workbooks.h"
#include "workbook_files.h"

namespace borelith::excel::testing {

// ---- reading what the tests build ----------------------------------------------

// The cells of sheet `index`; throws when the workbook or sheet cannot be read.
inline SheetCells read_cells(const std::string& workbook, std::size_t index = 0) {
  auto reader = open_workbook(workbook);
  if (!reader) throw std::runtime_error(reader.error());
  auto cells = (*reader)->read_sheet(index);
  if (!cells) throw std::runtime_error(cells.error());
  return std::move(*cells);
}

// Why a workbook is not converted, or "(converted)".
inline std::string refusal(const std::string& workbook) {
  auto converted = convert_workbook_to_ags4(workbook, false);
  return converted ? std::string("(converted)") : converted.error().message();
}

// The cell at a place of the sheet (0-based, absolute), empty when none.
inline CellValue cell_at(const SheetCells& sheet, std::uint32_t row, std::uint32_t column) {
  for (const auto& r : sheet.rows())
    if (r.row == row) return sheet.at(r, column - sheet.first_column());
  return CellValue{};
}

// ---- little-endian pieces ----------------------------------------------------

inline std::string u8(std::uint8_t v) { return std::string(1, static_cast<char>(v)); }
inline std::string u16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)) + u16(static_cast<std::uint16_t>(v >> 16)); }
inline std::string f64(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
}

// ---- compound files ----------------------------------------------------------

struct CfbStream {
  std::string name;  // ASCII
  std::string bytes;
};

// A version 3 compound file (512-byte sectors) holding the streams in its
// root storage: streams under 4096 bytes in the mini stream, the others in
// sectors of their own, every chain laid out in order. `edit_fat` may change
// the FAT before it is written (to break a chain).
inline std::string cfb_of(const std::vector<CfbStream>& streams,
                          const std::function<void(std::vector<std::uint32_t>&)>& edit_fat = nullptr) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  auto sectors_for = [](std::size_t bytes, std::size_t size) { return (bytes + size - 1) / size; };

  // The mini stream and its FAT.
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::uint32_t> starts(streams.size(), kEnd);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].bytes.size() >= 4096 || streams[i].bytes.empty()) continue;
    const auto first = static_cast<std::uint32_t>(mini.size() / 64);
    const std::size_t n = sectors_for(streams[i].bytes.size(), 64);
    for (std::size_t k = 0; k < n; ++k) mini_fat.push_back(k + 1 < n ? first + static_cast<std::uint32_t>(k) + 1 : kEnd);
    starts[i] = first;
    mini += streams[i].bytes;
    mini.resize(mini.size() + (64 - mini.size() % 64) % 64, '\0');
  }

  // Sectors in order: directory, mini FAT, mini stream, large streams, FAT.
  std::vector<std::string> chains;  // the bytes of each chain, in order
  const std::size_t entries = streams.size() + 1;
  std::string directory(sectors_for(entries * 128, 512) * 512, '\0');
  chains.push_back(directory);
  std::string mini_fat_bytes;
  for (const std::uint32_t v : mini_fat) mini_fat_bytes += u32(v);
  chains.push_back(mini_fat_bytes);
  chains.push_back(mini);
  for (const CfbStream& s : streams) chains.push_back(s.bytes.size() >= 4096 ? s.bytes : std::string());

  std::vector<std::uint32_t> chain_start;
  std::vector<std::uint32_t> fat;
  for (const std::string& c : chains) {
    const std::size_t n = sectors_for(c.size(), 512);
    chain_start.push_back(n == 0 ? kEnd : static_cast<std::uint32_t>(fat.size()));
    for (std::size_t k = 0; k < n; ++k)
      fat.push_back(k + 1 < n ? static_cast<std::uint32_t>(fat.size()) + 1 : kEnd);
  }
  std::size_t fat_sectors = 1;
  while (sectors_for(fat.size() + fat_sectors, 128) > fat_sectors) ++fat_sectors;
  const auto first_fat = static_cast<std::uint32_t>(fat.size());
  for (std::size_t k = 0; k < fat_sectors; ++k) fat.push_back(kFatSector);
  fat.resize(fat_sectors * 128, kFree);
  if (edit_fat) edit_fat(fat);

  // The directory entries: the root, then one per stream, each the right
  // sibling of the one before.
  auto entry = [](const std::string& name, std::uint8_t type, std::uint32_t right, std::uint32_t child,
                  std::uint32_t start, std::uint32_t size) {
    std::string e(128, '\0');
    for (std::size_t i = 0; i < name.size(); ++i) e[2 * i] = name[i];
    const std::string len = u16(static_cast<std::uint16_t>(2 * (name.size() + 1)));
    e.replace(0x40, 2, len);
    e[0x42] = static_cast<char>(type);
    e[0x43] = 1;  // black
    e.replace(0x44, 4, u32(0xFFFFFFFF));
    e.replace(0x48, 4, u32(right));
    e.replace(0x4C, 4, u32(child));
    e.replace(0x74, 4, u32(start));
    e.replace(0x78, 4, u32(size));
    return e;
  };
  directory.clear();
  directory += entry("Root Entry", 5, 0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1, chain_start[2],
                     static_cast<std::uint32_t>(mini.size()));
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const bool large = streams[i].bytes.size() >= 4096;
    directory += entry(streams[i].name, 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF,
                       0xFFFFFFFF, large ? chain_start[3 + i] : starts[i],
                       static_cast<std::uint32_t>(streams[i].bytes.size()));
  }
  chains[0] = directory;

  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  header.replace(0x18, 2, u16(0x3E));
  header.replace(0x1A, 2, u16(3));
  header.replace(0x1C, 2, u16(0xFFFE));
  header.replace(0x1E, 2, u16(9));
  header.replace(0x20, 2, u16(6));
  header.replace(0x2C, 4, u32(static_cast<std::uint32_t>(fat_sectors)));
  header.replace(0x30, 4, u32(chain_start[0]));
  header.replace(0x38, 4, u32(4096));
  header.replace(0x3C, 4, u32(chain_start[1]));
  header.replace(0x40, 4, u32(static_cast<std::uint32_t>(sectors_for(mini_fat_bytes.size(), 512))));
  header.replace(0x44, 4, u32(kEnd));
  for (std::size_t i = 0; i < 109; ++i)
    header.replace(0x4C + 4 * i, 4, u32(i < fat_sectors ? first_fat + static_cast<std::uint32_t>(i) : kFree));

  std::string out = header;
  for (const std::string& c : chains) {
    out += c;
    out.resize(512 + sectors_for(out.size() - 512, 512) * 512, '\0');
  }
  for (const std::uint32_t v : fat) out += u32(v);
  return out;
}

// ---- BIFF8 records -----------------------------------------------------------

inline std::string biff(std::uint16_t type, const std::string& data) {
  return u16(type) + u16(static_cast<std::uint16_t>(data.size())) + data;
}

// A BIFF8 text with a two-byte count, compressed: one byte a character
// (the low byte of its UTF-16 unit).
inline std::string text8(const std::string& latin1) {
  return u16(static_cast<std::uint16_t>(latin1.size())) + u8(0) + latin1;
}

inline std::string cell(std::uint16_t row, std::uint16_t column, std::uint16_t style = 0) {
  return u16(row) + u16(column) + u16(style);
}

inline std::string label_sst(std::uint16_t row, std::uint16_t column, std::uint32_t index) {
  return biff(0x00FD, cell(row, column) + u32(index));
}

inline std::string number(std::uint16_t row, std::uint16_t column, double v, std::uint16_t style = 0) {
  return biff(0x0203, cell(row, column, style) + f64(v));
}

struct BiffSheet {
  std::string name;
  std::string records;    // the cell records, between the sheet's BOF and EOF
  std::uint8_t kind = 0;  // 0 worksheet, 2 chart
};

// A Workbook stream: the globals (BOF, `globals` as given, one XF, the
// sheet list, `shared` texts in one SST record, EOF), then each sheet.
// With `biff5`, Excel 95 records: no SST, texts as bytes.
inline std::string workbook_stream(const std::vector<BiffSheet>& sheets, const std::string& globals = "",
                                   const std::vector<std::string>& shared = {}, bool biff5 = false) {
  const std::uint16_t version = biff5 ? 0x0500 : 0x0600;
  const std::string bof_globals = biff(0x0809, u16(version) + u16(0x0005) + std::string(biff5 ? 4 : 12, '\0'));
  const std::string bof_sheet = biff(0x0809, u16(version) + u16(0x0010) + std::string(biff5 ? 4 : 12, '\0'));
  auto sheet_name = [&](const std::string& name) {
    return biff5 ? u8(static_cast<std::uint8_t>(name.size())) + name
                 : u8(static_cast<std::uint8_t>(name.size())) + u8(0) + name;
  };
  std::string head = bof_globals + globals;
  std::size_t bound_size = 0;
  for (const BiffSheet& s : sheets) bound_size += 4 + 6 + sheet_name(s.name).size();
  std::string sst;
  if (!shared.empty()) {
    std::string data = u32(static_cast<std::uint32_t>(shared.size())) + u32(static_cast<std::uint32_t>(shared.size()));
    for (const std::string& t : shared) data += text8(t);
    sst = biff(0x00FC, data);
  }
  const std::string tail = sst + biff(0x000A, "");
  std::uint32_t offset = static_cast<std::uint32_t>(head.size() + bound_size + tail.size());
  std::string bound;
  std::string bodies;
  for (const BiffSheet& s : sheets) {
    bound += biff(0x0085, u32(offset) + u8(0) + u8(s.kind) + sheet_name(s.name));
    const std::string body = bof_sheet + s.records + biff(0x000A, "");
    bodies += body;
    offset += static_cast<std::uint32_t>(body.size());
  }
  return head + bound + tail + bodies;
}

// An XLS file of one Workbook stream.
inline std::string xls_of(const std::string& stream) { return cfb_of({{"Workbook", stream}}); }

// ---- XLSB --------------------------------------------------------------------

inline std::string varint(std::uint32_t v) {
  std::string out;
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out += static_cast<char>(b);
  } while (v != 0);
  return out;
}

inline std::string brt(std::uint32_t type, const std::string& data) {
  return varint(type) + varint(static_cast<std::uint32_t>(data.size())) + data;
}

// An XLWideString of an ASCII text.
inline std::string wide(const std::string& ascii) {
  std::string out = u32(static_cast<std::uint32_t>(ascii.size()));
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

inline std::string brt_row(std::uint32_t row) { return brt(0, u32(row) + std::string(13, '\0')); }
inline std::string brt_cell(std::uint32_t type, std::uint32_t column, const std::string& value,
                            std::uint32_t style = 0) {
  return brt(type, u32(column) + u32(style) + value);
}

struct XlsbSheet {
  std::string name;
  std::string records;  // the worksheet part's records
};

// An XLSB package: the sheets, shared texts, and optional raw styles part
// records; `workbook_extra` goes into the workbook part before the sheets.
inline std::string xlsb_of(const std::vector<XlsbSheet>& sheets, const std::vector<std::string>& shared = {},
                           const std::string& styles = "", const std::string& workbook_extra = "") {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string package_rel = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::vector<Part> parts;
  parts.push_back({"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
  parts.push_back({"_rels/.rels", "<Relationships xmlns=\"" + package_rel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                      rel + "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"});
  std::string workbook = brt(131, "") + workbook_extra + brt(143, "");
  std::string rels = "<Relationships xmlns=\"" + package_rel + "\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    workbook += brt(156, u32(0) + u32(static_cast<std::uint32_t>(i + 1)) + wide(id) + wide(sheets[i].name));
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" +
            std::to_string(i + 1) + ".bin\"/>";
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".bin",
                     brt(129, "") + brt(145, "") + sheets[i].records + brt(146, "") + brt(130, "")});
  }
  workbook += brt(144, "") + brt(132, "");
  if (!shared.empty()) {
    std::string sst = brt(159, u32(static_cast<std::uint32_t>(shared.size())) + u32(static_cast<std::uint32_t>(shared.size())));
    for (const std::string& t : shared) sst += brt(19, u8(0) + wide(t));
    parts.push_back({"xl/sharedStrings.bin", sst + brt(160, "")});
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.bin\"/>";
  }
  if (!styles.empty()) {
    parts.push_back({"xl/styles.bin", styles});
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel + "/styles\" Target=\"styles.bin\"/>";
  }
  parts.push_back({"xl/workbook.bin", workbook});
  parts.push_back({"xl/_rels/workbook.bin.rels", rels + "</Relationships>"});
  return zip_of(parts);
}

// ---- ODS ---------------------------------------------------------------------

// An ODS package whose content.xml holds `tables` (table:table elements)
// in its spreadsheet body; `manifest_extra` goes into the manifest's entry
// for content.xml.
// content.xml of an ODS package is these around its tables.
inline const std::string kOdsContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
    "office:version=\"1.3\"><office:body><office:spreadsheet>";
inline const std::string kOdsContentTail = "</office:spreadsheet></office:body></office:document-content>";

inline std::string ods_of(const std::string& tables, const std::string& manifest_extra = "") {
  const std::string content = kOdsContentHead + tables + kOdsContentTail;
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">" +
      manifest_extra + "</manifest:file-entry></manifest:manifest>";
  return zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                 {"META-INF/manifest.xml", manifest},
                 {"content.xml", content}});
}

// A text cell of an ODS table.
inline std::string ods_text(const std::string& text, const std::string& attributes = "") {
  return "<table:table-cell office:value-type=\"string\"" + attributes + "><text:p>" + text +
         "</text:p></table:table-cell>";
}

// ---- large hostile workbooks ------------------------------------------------

// Workbooks of a few tens of MB whose parts inflate to gigabytes of
// ordinary-looking XML, compressed about as far as real worksheets are (so
// that no ratio alone gives them away): for the benchmark, which measures
// that each is converted or refused within its bounds. Too slow to build
// and read for the tests.
inline std::vector<HostileCase> large_hostile_cases() {
  std::vector<HostileCase> cases;
  const std::string heading_row = "<row>" + text_cell("A1", "HEADING") + text_cell("B1", "LOCA_ID") + "</row>";

  // 2,000 worksheets of 8 MiB of elements no reader knows: each alone
  // within the floor of the inflate budget, together far past it.
  const DeflatedStream unknown =
      deflate_repeated("<worksheet><sheetData>", "<a/>", (8u << 20) / 4, "</sheetData></worksheet>");
  std::vector<Sheet> sheets;
  for (int i = 0; i < 2000; ++i) sheets.push_back({"S" + std::to_string(i), sheet_xml("")});
  std::vector<std::pair<std::string, const DeflatedStream*>> parts;
  for (int i = 0; i < 2000; ++i) parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", &unknown);
  cases.push_back({"2,000 sheets of 8 MiB unknown", with_deflated_parts(xlsx_of(sheets), parts),
                   "refused as a likely decompression bomb"});

  // A shared-strings part of 2 GiB of empty texts.
  const DeflatedStream empty_texts = deflate_repeated(std::string("<sst xmlns=\"") + kMain + "\">", "<si/>",
                                                      (std::uint64_t{2} << 30) / 5, "</sst>", 3 << 10);
  cases.push_back({"2 GiB of <si/>",
                   with_deflated_parts(xlsx_of({{"S", sheet_xml(heading_row)}}, "<sst/>"),
                                       {{"xl/sharedStrings.xml", &empty_texts}}),
                   "shared strings"});

  // One sheet of 143 million one-digit numbers, rows of 16,384.
  std::string row = "<row>";
  for (int c = 0; c < 16384; ++c) row += "<c><v>1</v></c>";
  row += "</row>";
  const DeflatedStream digits = deflate_repeated(std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>", row,
                                                 143'000'000 / 16384, "</sheetData></worksheet>", 4 << 10);
  cases.push_back({"143 million one-digit cells", xlsx_with_deflated_sheet(digits), "non-empty cells"});

  // An ODS table of 34 million float cells.
  std::string ods_row = "<table:table-row>";
  for (int c = 0; c < 16384; ++c) ods_row += "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>";
  ods_row += "</table:table-row>";
  const DeflatedStream floats = deflate_repeated(kOdsContentHead + "<table:table table:name=\"S\">", ods_row,
                                                 34'000'000 / 16384, "</table:table>" + kOdsContentTail, 8 << 10);
  cases.push_back({"ODS: 34 million float cells", with_deflated_parts(ods_of(""), {{"content.xml", &floats}}),
                   "non-empty cells"});
  // Sheets of 29 MB deflated as far as the inflate budget lets a part go
  // (98.5 to 1), each of markup that holds no cell: the markup allowance
  // stops the elements, attributes, comments and processing instructions,
  // whether the plain scanner or expat reads them. Text (written plainly or
  // as character references) is read to the end: it costs the inflating of
  // 2.8 GB and one pass of the scanner.
  const std::string sheet_head = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>";
  const std::string sheet_tail = "</sheetData></worksheet>";
  const auto attributes = [](int n) {
    std::string tag = "<a";
    for (int i = 0; i < n; ++i) tag += " b" + std::to_string(i) + "=\"\"";
    return tag + "/>";
  };
  const auto references = [](int n) {
    std::string text = "<a>";
    for (int i = 0; i < n; ++i) text += "&#65;";
    return text + "</a>";
  };
  const struct {
    const char* name;
    std::string head;
    std::string unit;
    std::string tail;
    const char* refusal;
    bool inflate_bound = false;
  } markup[] = {
      {"sheet of empty elements", sheet_head, "<a/>", sheet_tail, "XML elements"},
      {"sheet of element pairs", sheet_head, "<a></a>", sheet_tail, "XML elements"},
      {"sheet of 100-attribute elements", sheet_head, attributes(100), sheet_tail, "XML elements"},
      {"sheet of 200-attribute elements", sheet_head, attributes(200), sheet_tail, "XML elements"},
      {"sheet of comments", sheet_head, "<!---->", sheet_tail, "XML elements"},
      {"sheet of processing instructions", sheet_head, "<?a?>", sheet_tail, "XML elements"},
      {"a comment, then empty elements", sheet_head + "<!---->", "<a/>", sheet_tail, "XML elements"},
      {"sheet of character references", sheet_head, references(200), sheet_tail,
       "No valid AGS4 data", true},
      {"sheet of unknown text", sheet_head, "<a>" + std::string(1000, 'x') + "</a>", sheet_tail,
       "No valid AGS4 data", true},
  };
  for (const auto& m : markup)
    cases.push_back({m.name, xlsx_with_deflated_sheet(deflate_to_ratio(m.head, m.unit, 29'000'000, 98.5, m.tail)),
                     m.refusal, m.inflate_bound ? "xl/worksheets/sheet1.xml" : ""});
  return cases;
}

// ---- small workbooks that would write gigabytes ------------------------------

// Workbooks of a few kilobytes (XLS: a few hundred) that would convert to
// about a gigabyte of AGS4 or more: one large shared string named by many
// DATA cells, or DATA rows without a value under thousands of headings,
// each heading an empty cell of every row. They are refused at the text
// allowance, which counts what the conversion writes as well as what it
// reads, before that much is built.
inline std::vector<HostileCase> amplifying_cases() {
  const std::string refusal = "bytes of text";
  std::vector<HostileCase> cases;

  // XLSX: 1 MB (as long as one text of the markup may run) named 800 times.
  std::string rows = "<row r=\"1\">" + text_cell("A1", "HEADING") + text_cell("B1", "LOCA_ID") + "</row>";
  for (int r = 2; r <= 801; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\">" + text_cell("A" + n, "DATA") + "<c r=\"B" + n + "\" t=\"s\"><v>0</v></c></row>";
  }
  cases.push_back({"XLSX: 1 MB shared string x 800",
                   xlsx_of({{"LOCA", sheet_xml(rows)}},
                           std::string("<sst xmlns=\"") + kMain + "\"><si><t>" + std::string(1'000'000, 'x') + "</t></si></sst>"),
                   refusal});

  // XLS: 65,000 characters (as much as one record holds) named 13,000 times.
  const std::vector<std::string> xls_shared{std::string(65'000, 'x'), "DATA", "HEADING", "LOCA_ID"};
  std::string records = label_sst(0, 0, 2) + label_sst(0, 1, 3);
  for (std::uint16_t r = 1; r <= 13'000; ++r) records += label_sst(r, 0, 1) + label_sst(r, 1, 0);
  cases.push_back({"XLS: 65 KB shared string x 13,000",
                   xls_of(workbook_stream({{"LOCA", records}}, "", xls_shared)), refusal});

  // XLSB: 500,000 characters (as much as one record holds) named 1,700 times.
  std::string brt_records = brt_row(0) + brt_cell(7, 0, u32(2)) + brt_cell(7, 1, u32(3));
  for (std::uint32_t r = 1; r <= 1'700; ++r) brt_records += brt_row(r) + brt_cell(7, 0, u32(1)) + brt_cell(7, 1, u32(0));
  cases.push_back({"XLSB: 500 KB shared string x 1,700",
                   xlsb_of({{"LOCA", brt_records}}, {std::string(500'000, 'x'), "DATA", "HEADING", "LOCA_ID"}),
                   refusal});

  // 16,383 headings (every column but the tag's) over DATA rows that hold
  // their tag alone: each row writes 49,157 bytes of empty cells.
  std::vector<std::string> headings;
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::uint32_t i = 0; i < 16'383; ++i)
    headings.push_back("WIDE_" + std::string{digits[i / 1296 % 36], digits[i / 36 % 36], digits[i % 36]});
  std::string wide = "<row r=\"1\">" + text_cell("A1", "HEADING");
  for (std::uint32_t c = 0; c < headings.size(); ++c) wide += "<c t=\"inlineStr\"><is><t>" + headings[c] + "</t></is></c>";
  wide += "</row>";
  for (int r = 2; r <= 20'001; ++r) wide += "<row>" + text_cell("A" + std::to_string(r), "DATA") + "</row>";
  cases.push_back({"XLSX: 20,000 DATA rows under 16,383 headings", xlsx_of({{"WIDE", sheet_xml(wide)}}), refusal});

  // The same in ODS, a million rows in one repeated row element.
  std::string ods_wide = "<table:table table:name=\"WIDE\"><table:table-row>" + ods_text("HEADING");
  for (const std::string& h : headings) ods_wide += ods_text(h);
  ods_wide += "</table:table-row><table:table-row table:number-rows-repeated=\"1000000\">" + ods_text("DATA") +
              "</table:table-row></table:table>";
  cases.push_back({"ODS: 1,000,000 DATA rows under 16,383 headings", ods_of(ods_wide), refusal});
  return cases;
}

// ---- committed fixtures ------------------------------------------------------

#ifdef BORELITH_EXCEL_FIXTURES
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BORELITH_EXCEL_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Hostile and damaged XLS, XLSB and ODS workbooks, for the refusal tests
// and the benchmark of what they cost.
inline std::vector<HostileCase> format_hostile_cases() {
  std::vector<HostileCase> cases;
  cases.push_back({"ODS: one cell 16384 x 1048576",
                   ods_of("<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"1048576\">" +
                          ods_text("x", " table:number-columns-repeated=\"16384\"") +
                          "</table:table-row></table:table>"),
                   "likely cell bomb"});
  cases.push_back({"ODS: 4 billion spaces",
                   ods_of("<table:table table:name=\"S\"><table:table-row><table:table-cell><text:p>"
                          "<text:s text:c=\"4000000000\"/></text:p></table:table-cell></table:table-row></table:table>"),
                   "likely cell bomb"});
  // A sheet large enough to need its own sectors, its chain looping back.
  std::string rows;
  for (int r = 0; r < 4000; ++r) rows += label_sst(static_cast<std::uint16_t>(r), 0, 0);
  const std::string stream = workbook_stream({{"S", rows}}, "", {"x"});
  cases.push_back({"XLS: a FAT loop", cfb_of({{"Workbook", stream}}, [](std::vector<std::uint32_t>& fat) { fat[90] = 3; }),
                   "its sector chain loops"});
  // Sheets whose records all start at the one large sheet.
  const std::string bof = biff(0x0809, u16(0x0600) + u16(0x0005) + std::string(12, '\0'));
  const std::string globals_end = biff(0x00FC, u32(1) + u32(1) + text8("x")) + biff(0x000A, "");
  const auto sheet_at = static_cast<std::uint32_t>(bof.size() + 20000 * 13 + globals_end.size());
  std::string overlapping = bof;
  for (int i = 0; i < 20000; ++i) overlapping += biff(0x0085, u32(sheet_at) + u8(0) + u8(0) + u8(1) + u8(0) + "S");
  overlapping += globals_end + biff(0x0809, u16(0x0600) + u16(0x0010) + std::string(12, '\0')) + rows +
                 biff(0x000A, "");
  cases.push_back({"XLS: 20000 sheets at one offset", xls_of(overlapping), "overlap in the workbook stream"});
  cases.push_back({"XLSB: a cell record of 256 MB",
                   xlsb_of({{"S", brt_row(0) + std::string("\x07\xFF\xFF\xFF\x7F", 5)}}),
                   "more than a record of its kind can hold"});
  // Fixtures of each format cut in half, and with a bit flipped where the
  // format has no way to read on: in the compound file's list of FAT
  // sectors, in the deflated data of the part that holds the cells.
  const std::pair<const char*, const char*> damaged[] = {
      {"generated.xls", nullptr}, {"generated.xlsb", "xl/worksheets/sheet6.bin"}, {"generated.ods", "content.xml"}};
  for (const auto& [name, part] : damaged) {
    const std::string bytes = fixture(name);
    cases.push_back({std::string(name) + " cut in half", bytes.substr(0, bytes.size() / 2), ""});
    std::string flipped = bytes;
    const std::string_view cells = part == nullptr ? "" : part;
    flipped[cells.empty() ? 0x4F : bytes.find(cells) + cells.size() + 64] ^= 0x40;
    cases.push_back({std::string(name) + " with a bit flipped", flipped, ""});
  }
  return cases;
}
#endif

}  // namespace borelith::excel::testing
