// Workbooks built to cost a careless reader unbounded time or memory, for
// the refusal tests and the benchmark that measures their cost.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "workbook_files.h"

namespace borelith::excel::testing {

// A zip whose one sheet part is given already deflated, declaring `size`
// inflated bytes, beside the small parts of an XLSX package.
inline std::string xlsx_with_deflated_sheet(const std::string& deflated, std::uint64_t size) {
  std::string package = xlsx_of({{"S", sheet_xml("")}});
  struct Raw {
    const std::string* bytes;
    std::uint64_t size;
    std::size_t pos = 0;
  } raw{&deflated, size};
  auto callback = [](void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) -> zip_int64_t {
    auto* r = static_cast<Raw*>(user);
    switch (cmd) {
      case ZIP_SOURCE_OPEN: r->pos = 0; return 0;
      case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(length, r->bytes->size() - r->pos);
        std::copy_n(r->bytes->data() + r->pos, n, static_cast<char*>(data));
        r->pos += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = r->size;
        st->comp_size = r->bytes->size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = 0;  // never reached: the reader gives up long before the end
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: return -1;
    }
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  zip_source_keep(src);
  zip* archive = zip_open_from_source(src, 0, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
  const zip_int64_t index = zip_name_locate(archive, "xl/worksheets/sheet1.xml", 0);
  zip_source_t* sheet = zip_source_function(archive, callback, &raw);
  if (zip_file_replace(archive, static_cast<zip_uint64_t>(index), sheet, 0) < 0)
    throw std::runtime_error("zip_file_replace");
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
  return take_bytes(src);
}

// `prefix`, then `unit` repeated `count` times, deflated cheaply: each
// piece is deflated on its own and ended by a full flush, so that the
// deflated megabyte of units is simply repeated; an empty final block ends
// the stream.
inline std::string deflate_repeated(const std::string& prefix, const std::string& unit, std::uint64_t count) {
  auto piece = [](const std::string& in, int flush) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    unsigned char buf[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    deflateEnd(&z);
    return out;
  };
  std::string out = piece(prefix, Z_FULL_FLUSH);
  const std::uint64_t per_block = std::max<std::uint64_t>(1, (1u << 20) / unit.size());
  std::string block;
  for (std::uint64_t i = 0; i < per_block; ++i) block += unit;
  const std::string deflated_block = piece(block, Z_FULL_FLUSH);
  for (std::uint64_t i = 0; i < count / per_block; ++i) out += deflated_block;
  block.resize((count % per_block) * unit.size());
  out += piece(block, Z_FULL_FLUSH);
  return out + piece(std::string(), Z_FINISH);
}

struct HostileCase {
  std::string name;
  std::string workbook;
  std::string refusal;  // a part of the expected error text
};

inline std::vector<HostileCase> hostile_cases() {
  const std::string sst_one = "<sst count=\"4294967295\" uniqueCount=\"4294967295\"><si><t>x</t></si></sst>";
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
      "<sst><si><t>&lol9;</t></si></sst>";
  const std::string heading = text_cell("A1", "HEADING");
  const std::uint64_t gigabyte = 1'000'000'000;
  return {
      {"1 GB zero-filled sheet", xlsx_with_deflated_sheet(deflate_repeated("", std::string(1, '\0'), gigabyte), gigabyte),
       "not well-formed"},
      {"1 GB of valid XML", xlsx_with_deflated_sheet(
           deflate_repeated("<worksheet><sheetData>", "<!---->", gigabyte / 7), gigabyte),
       "refused as a likely decompression bomb"},
      {"sst count=\"4294967295\"",
       xlsx_of({{"S", sheet_xml("<row>" + heading + "<c r=\"B1\" t=\"s\"><v>1</v></c></row>")}}, sst_one),
       "shared string index 1 is out of range (the workbook has 1 shared strings)"},
      {"shared-string index 10^9",
       xlsx_of({{"S", sheet_xml("<row><c r=\"A1\" t=\"s\"><v>1000000000</v></c></row>")}}, sst_one),
       "shared string index 1000000000 is out of range"},
      {"nested entities in a DOCTYPE", xlsx_of({{"S", sheet_xml("<row><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}}, laughs),
       "DOCTYPE"},
      {"a cell at XFD1048576", xlsx_of({{"S", sheet_xml("<row r=\"1048576\">" + text_cell("XFD1048576", "x") + "</row>")}}),
       "No valid AGS4 data found"},
      {"a cell past XFD1048576", xlsx_of({{"S", sheet_xml("<row>" + text_cell("XFE1048577", "x") + "</row>")}}),
       "lies past the last cell XFD1048576"},
      {"elements nested 100,000 deep", xlsx_with_deflated_sheet(deflate_repeated("<worksheet>", "<a>", 100'000), 300'011),
       "nest deeper than"},
      {"one tag of 100 MB", xlsx_with_deflated_sheet(deflate_repeated("<worksheet><sheetData><row", " a=\"\"", 20'000'000),
                                                     100'000'026),
       "runs longer than"},
  };
}

}  // namespace borelith::excel::testing
