// Workbooks built to cost a careless reader unbounded time or memory, for
// the refusal tests and the benchmark that measures their cost.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "workbook_files.h"

namespace borelith::excel::testing {

// A part given already deflated: the raw deflate stream, and the size and
// CRC-32 of what it inflates to.
struct DeflatedStream {
  std::string deflated;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// `package` (a zip) with the named entries replaced by streams deflated
// beforehand; the archive copies their bytes as they are.
inline std::string with_deflated_parts(const std::string& package,
                                       const std::vector<std::pair<std::string, const DeflatedStream*>>& parts) {
  struct Raw {
    const DeflatedStream* stream;
    std::size_t pos = 0;
  };
  auto callback = [](void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) -> zip_int64_t {
    auto* r = static_cast<Raw*>(user);
    const std::string& bytes = r->stream->deflated;
    switch (cmd) {
      case ZIP_SOURCE_OPEN: r->pos = 0; return 0;
      case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(length, bytes.size() - r->pos);
        std::copy_n(bytes.data() + r->pos, n, static_cast<char*>(data));
        r->pos += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = r->stream->size;
        st->comp_size = bytes.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = r->stream->crc;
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
  std::deque<Raw> raws;
  for (const auto& [name, stream] : parts) {
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    if (index < 0) throw std::runtime_error("no entry " + name);
    raws.push_back(Raw{stream});
    zip_source_t* source = zip_source_function(archive, callback, &raws.back());
    if (zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) < 0)
      throw std::runtime_error("zip_file_replace");
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
  return take_bytes(src);
}

// An XLSX package whose one sheet part is `sheet`.
inline std::string xlsx_with_deflated_sheet(const DeflatedStream& sheet) {
  return with_deflated_parts(xlsx_of({{"S", sheet_xml("")}}), {{"xl/worksheets/sheet1.xml", &sheet}});
}

// Raw deflate of `in`, ended by `flush`. With `flush_every`, a full flush
// also follows every so many bytes of input, so that each stretch is
// deflated on its own and the whole compresses about as far as ordinary
// worksheet XML does (a few bytes in a hundred); without, as far as deflate
// can.
inline std::string deflate_piece(const std::string& in, int flush, std::size_t flush_every = 0) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  unsigned char buf[1 << 16];
  const std::size_t step = flush_every == 0 ? std::max<std::size_t>(in.size(), 1) : flush_every;
  std::size_t pos = 0;
  do {
    const std::size_t take = std::min(step, in.size() - pos);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + pos));
    z.avail_in = static_cast<uInt>(take);
    pos += take;
    const int mode = pos == in.size() ? flush : Z_FULL_FLUSH;
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      deflate(&z, mode);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  } while (pos < in.size());
  deflateEnd(&z);
  return out;
}

inline std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The CRC-32 of `unit` repeated `count` times, in log(count) steps.
inline std::uint32_t crc_repeated(const std::string& unit, std::uint64_t count) {
  uLong crc = 0;
  uLong power = crc_of(unit);  // of unit repeated 2^k times
  auto power_size = static_cast<z_off_t>(unit.size());
  for (; count > 0; count >>= 1) {
    if ((count & 1) != 0) crc = crc32_combine(crc, power, power_size);
    power = crc32_combine(power, power, power_size);
    power_size *= 2;
  }
  return static_cast<std::uint32_t>(crc);
}

// `prefix`, then `unit` repeated `count` times, then `suffix`, deflated
// cheaply: a megabyte of units is deflated once, ended by a full flush, and
// its deflated bytes are simply repeated (`flush_every` as deflate_piece).
inline DeflatedStream deflate_repeated(const std::string& prefix, const std::string& unit, std::uint64_t count,
                                       const std::string& suffix = "", std::size_t flush_every = 0) {
  DeflatedStream out;
  out.deflated = deflate_piece(prefix, Z_FULL_FLUSH);
  const std::uint64_t per_block = std::max<std::uint64_t>(1, (1u << 20) / unit.size());
  std::string block;
  for (std::uint64_t i = 0; i < per_block; ++i) block += unit;
  const std::string deflated_block = deflate_piece(block, Z_FULL_FLUSH, flush_every);
  for (std::uint64_t i = 0; i < count / per_block; ++i) out.deflated += deflated_block;
  block.resize((count % per_block) * unit.size());
  out.deflated += deflate_piece(block, Z_FULL_FLUSH, flush_every);
  out.deflated += deflate_piece(suffix, Z_FINISH);
  out.size = prefix.size() + unit.size() * count + suffix.size();
  out.crc = static_cast<std::uint32_t>(
      crc32_combine(crc32_combine(crc_of(prefix), crc_repeated(unit, count), static_cast<z_off_t>(unit.size() * count)),
                    crc_of(suffix), static_cast<z_off_t>(suffix.size())));
  return out;
}

// `prefix`, then `unit` repeated until the stream deflates to about
// `deflated_size` bytes, then `suffix`, flushed as often as it takes to keep
// its ratio just under `ratio`: as far as the inflate budget lets a part go.
inline DeflatedStream deflate_to_ratio(const std::string& prefix, const std::string& unit, std::uint64_t deflated_size,
                                       double ratio, const std::string& suffix = "") {
  std::string block;
  while (block.size() < (1u << 20)) block += unit;
  std::size_t low = 64, high = 1u << 16;  // flush_every: the ratio grows with it
  while (high - low > 16) {
    const std::size_t mid = (low + high) / 2;
    if (static_cast<double>(block.size()) / static_cast<double>(deflate_piece(block, Z_FULL_FLUSH, mid).size()) < ratio)
      low = mid;
    else
      high = mid;
  }
  const std::uint64_t per_block = deflate_piece(block, Z_FULL_FLUSH, low).size();
  const std::uint64_t units_per_block = block.size() / unit.size();
  return deflate_repeated(prefix, unit, deflated_size / per_block * units_per_block, suffix, low);
}

struct HostileCase {
  std::string name;
  std::string workbook;
  std::string refusal;  // a part of the expected error text
  // The part whose inflating is most of what the case costs, when its size
  // is all that makes it costly (no reader can refuse it sooner).
  std::string inflate_bound = {};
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
      {"50 MB zero-filled sheet", xlsx_with_deflated_sheet(deflate_repeated("", std::string(1, '\0'), gigabyte / 20)),
       "not well-formed"},
      {"1 GB of valid XML", xlsx_with_deflated_sheet(deflate_repeated("<worksheet><sheetData>", "<!---->", gigabyte / 7)),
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
      {"elements nested 100,000 deep", xlsx_with_deflated_sheet(deflate_repeated("<worksheet>", "<a>", 100'000)),
       "nest deeper than"},
      {"one tag of 2 MB", xlsx_with_deflated_sheet(deflate_repeated("<worksheet><sheetData><row", " a=\"\"", 400'000)),
       "runs longer than"},
  };
}

}  // namespace borelith::excel::testing
