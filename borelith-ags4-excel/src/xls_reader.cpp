// The XLS reader: the Workbook stream of a compound file, read as BIFF8
// records (and as BIFF5, the records of Excel 5 and 95, which differ only in
// keeping texts as bytes of a code page and having no shared strings). The
// globals at the start of the stream give the sheet list, the shared
// strings, the number formats of the cell styles and the date system; each
// sheet's records, from where the sheet list says they start to their EOF,
// give its cells.
//
// The stream is read in place, record by record; every length, index and
// column range a record declares is checked against what it holds before it
// is used.
#include <algorithm>
#include <cstdio>

#include "biff.h"
#include "compound_file.h"
#include "format_readers.h"
#include "little_endian.h"

namespace borelith::excel {
namespace {

constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWriteAccess = 0x005C;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kMulBlank = 0x00BE;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kBof = 0x0809;

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;
constexpr std::uint16_t kGlobals = 0x0005;

bool is_cell_record(std::uint16_t type) {
  switch (type) {
    case kFormula: case kMulRk: case kMulBlank: case kRString: case kLabelSst: case kNumber:
    case kLabel: case kBoolErr: case kRk: case kBlank:
      return true;
    default: return false;
  }
}

std::string hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// The records of the workbook stream from a given offset, each read whole.
class BiffRecords {
 public:
  BiffRecords(const CompoundStream& stream, std::uint64_t pos) : stream_(&stream), pos_(pos) {}

  // Steps to the next record; false at the end of the stream.
  Expected<bool, std::string> next() {
    const std::uint64_t left = stream_->size() - pos_;
    if (left == 0) return false;
    if (left < 4) return unexpected(std::string("the workbook stream ends inside a record header"));
    const std::string_view header = stream_->read(pos_, 4, scratch_);
    type_ = le16(header.data());
    const std::uint16_t length = le16(header.data() + 2);
    if (left - 4 < length)
      return unexpected("record " + hex4(type_) + " at offset " + std::to_string(pos_) + " declares " +
                        std::to_string(length) + " bytes but the workbook stream ends after " +
                        std::to_string(left - 4));
    data_ = stream_->read(pos_ + 4, length, scratch_);
    pos_ += 4 + std::uint64_t{length};
    return true;
  }

  std::uint16_t type() const { return type_; }
  std::string_view data() const { return data_; }
  std::uint64_t pos() const { return pos_; }

  // The type of the record after the current one; none at the end.
  std::optional<std::uint16_t> peek() const {
    if (stream_->size() - pos_ < 4) return std::nullopt;
    return le16(stream_->read(pos_, 2, peek_scratch_).data());
  }

 private:
  const CompoundStream* stream_;
  std::uint64_t pos_;
  std::uint16_t type_ = 0;
  std::string_view data_;
  std::string scratch_;
  mutable std::string peek_scratch_;
};

// A record's data, joined with the CONTINUE records after it when there
// are any. A text whose characters run into the next piece starts that
// piece with a fresh option byte (the characters may switch between one
// and two bytes there); every other field simply runs on.
class ContinuedData {
 public:
  ContinuedData() = default;
  explicit ContinuedData(std::string_view data) : data_(data) {}
  ContinuedData(const ContinuedData&) = delete;
  ContinuedData& operator=(const ContinuedData&) = delete;

  // Takes the current record of `records` and the CONTINUE records after it.
  Expected<void, std::string> gather(BiffRecords& records) {
    data_ = records.data();
    while (records.peek() == kContinue) {
      if (starts_.empty()) owned_.assign(data_);
      auto more = records.next();
      if (!more) return unexpected(std::move(more.error()));
      starts_.push_back(owned_.size());
      owned_ += records.data();
    }
    if (!starts_.empty()) data_ = owned_;
    return Ok{};
  }

  bool at_end() const { return pos_ >= data_.size(); }

  bool u8(std::uint8_t& v) {
    if (data_.size() - pos_ < 1) return false;
    v = static_cast<std::uint8_t>(data_[pos_]);
    return advance(1);
  }
  bool u16(std::uint16_t& v) {
    if (data_.size() - pos_ < 2) return false;
    v = le16(data_.data() + pos_);
    return advance(2);
  }
  bool u32(std::uint32_t& v) {
    if (data_.size() - pos_ < 4) return false;
    v = le32(data_.data() + pos_);
    return advance(4);
  }
  bool skip(std::uint64_t n) { return n <= data_.size() - pos_ && advance(static_cast<std::size_t>(n)); }
  std::string_view bytes(std::size_t n) {
    if (n > data_.size() - pos_) return {};
    const std::string_view out = data_.substr(pos_, n);
    advance(n);
    return out;
  }

  // `count` characters, each one byte (the low byte of a UTF-16 unit) or two,
  // appended to `units` as UTF-16LE.
  bool chars(std::size_t count, bool wide, std::string& units) {
    while (count > 0) {
      const std::size_t end = next_ < starts_.size() ? starts_[next_] : data_.size();
      if (pos_ == end) {
        if (next_ >= starts_.size()) return false;
        // A continuing piece opens with its option byte; an empty one has none.
        const std::size_t piece_end = next_ + 1 < starts_.size() ? starts_[next_ + 1] : data_.size();
        if (piece_end == pos_) return false;
        wide = (static_cast<std::uint8_t>(data_[pos_]) & 1) != 0;
        ++pos_;
        ++next_;
        continue;
      }
      const std::size_t take = std::min(count, (end - pos_) / (wide ? 2 : 1));
      if (take == 0) return false;
      if (wide) {
        units.append(data_.data() + pos_, 2 * take);
      } else {
        for (std::size_t i = 0; i < take; ++i) {
          units.push_back(data_[pos_ + i]);
          units.push_back('\0');
        }
      }
      pos_ += take * (wide ? 2 : 1);
      count -= take;
    }
    return true;
  }

 private:
  bool advance(std::size_t n) {
    pos_ += n;
    while (next_ < starts_.size() && starts_[next_] < pos_) ++next_;
    return true;
  }

  std::string_view data_;
  std::string owned_;               // the pieces joined, when there are several
  std::vector<std::size_t> starts_;  // where each piece after the first starts
  std::size_t pos_ = 0;
  std::size_t next_ = 0;  // the first piece that starts after pos_
};

// The code pages of BIFF5 texts that have a decoder here.
const char* codepage_label(std::uint16_t codepage) {
  switch (codepage) {
    case 367:    // US-ASCII
    case 1252:
    case 32769:  // "ANSI Latin I" of Excel 2.1
      return "windows-1252";
    case 874: return "windows-874";
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "euc-kr";
    case 950: return "big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000:
    case 32768:  // Apple Roman
      return "macintosh";
    case 10007: return "x-mac-cyrillic";
    default: return nullptr;
  }
}

// How the texts of one workbook are read: BIFF8 texts as UTF-16 (or its
// compressed form), BIFF5 texts as bytes of the workbook's code page.
class TextReader {
 public:
  bool biff8 = true;

  void set_codepage(std::uint16_t codepage) {
    codepage_ = codepage;
    const char* label = codepage_label(codepage);
    bytes_decoder_.reset(label == nullptr ? nullptr : new Decoder(*encoding_for_label(label)));
  }

  // A text whose character count takes `count_bytes` bytes (1 or 2), into
  // `out` (replacing it); rich-text runs and phonetic data are skipped.
  Expected<void, std::string> read(ContinuedData& d, int count_bytes, std::string& out) {
    out.clear();
    std::uint16_t count = 0;
    if (count_bytes == 1) {
      std::uint8_t c = 0;
      if (!d.u8(c)) return cut_short();
      count = c;
    } else if (!d.u16(count)) {
      return cut_short();
    }
    if (!biff8) {
      const std::string_view bytes = d.bytes(count);
      if (bytes.size() != count) return cut_short();
      return decode_bytes(bytes, out);
    }
    std::uint8_t options = 0;
    std::uint16_t runs = 0;
    std::uint32_t phonetic = 0;
    if (!d.u8(options)) return cut_short();
    if ((options & 0x08) != 0 && !d.u16(runs)) return cut_short();
    if ((options & 0x04) != 0 && !d.u32(phonetic)) return cut_short();
    units_.clear();
    if (!d.chars(count, (options & 1) != 0, units_) || !d.skip(4 * std::uint64_t{runs}) || !d.skip(phonetic))
      return cut_short();
    wide_.append(units_, out);
    return Ok{};
  }

 private:
  static Expected<void, std::string> cut_short() {
    return unexpected(std::string("a text runs past the end of its record"));
  }

  Expected<void, std::string> decode_bytes(std::string_view bytes, std::string& out) {
    if (bytes_decoder_) {
      bytes_decoder_->decode_append(bytes, out);
      return Ok{};
    }
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; }))
      return unexpected("a text in code page " + std::to_string(codepage_) + " cannot be decoded");
    out.assign(bytes);
    return Ok{};
  }

  WideText wide_;
  std::string units_;
  std::uint16_t codepage_ = 1252;
  std::unique_ptr<Decoder> bytes_decoder_{new Decoder(*encoding_for_label("windows-1252"))};
};

struct SheetPlace {
  std::uint64_t offset;  // of the sheet's BOF record in the stream
  std::uint8_t kind;     // 0 worksheet, 1 macro sheet, 2 chart, 6 module
};

class XlsReader final : public WorkbookReader {
 public:
  explicit XlsReader(CompoundStream stream) : stream_(std::move(stream)) {
    // Each sheet's records are read once; a little more, so that a sheet
    // may be read again, but never the many passes over one stretch that
    // sheets pointing into each other would cost.
    work_left_ = 2 * stream_.size() + (std::uint64_t{1} << 20);
  }

  Expected<void, std::string> read_globals();

  const std::vector<std::string>& sheet_names() const override { return names_; }
  Expected<SheetCells, std::string> read_sheet(std::size_t index) override;
  DayCount1900 day_count_1900() const override { return day_count_1900_; }
  WorkbookLimits& limits() override { return limits_; }

 private:
  Expected<void, std::string> read_shared_strings(BiffRecords& records);
  // A record of a sheet; a failure names the cell it is about.
  Expected<void, std::string> read_cell(std::uint16_t type, BiffRecords& records, SheetCellsBuilder& cells);
  Expected<void, std::string> read_cell_record(std::uint16_t type, BiffRecords& records, SheetCellsBuilder& cells);

  CompoundStream stream_;
  TextReader text_;
  bool date1904_ = false;
  DayCount1900 day_count_1900_ = DayCount1900::Excel;
  CellStyles styles_;
  std::vector<Temporal> temporal_;
  WorkbookLimits limits_;
  std::shared_ptr<SharedStrings> shared_ = std::make_shared<SharedStrings>(&limits_);
  std::vector<std::string> names_;
  std::vector<SheetPlace> sheets_;
  std::uint64_t work_left_;

  // A formula whose text result follows in a STRING record.
  bool pending_string_ = false;
  std::uint16_t pending_row_ = 0;
  std::uint16_t pending_column_ = 0;
  std::string text_buffer_;
};

Expected<void, std::string> XlsReader::read_shared_strings(BiffRecords& records) {
  ContinuedData sst;
  if (auto ok = sst.gather(records); !ok) return ok;
  // The declared counts are not used: the strings are read while there is data.
  if (!sst.skip(8)) return unexpected(std::string("the shared string table is cut short"));
  while (!sst.at_end()) {
    if (auto ok = text_.read(sst, 2, text_buffer_); !ok)
      return unexpected("shared string " + std::to_string(shared_->size()) + ": " + ok.error());
    if (!shared_->append(text_buffer_) || !shared_->finish_item()) return unexpected(shared_->refusal());
  }
  return Ok{};
}

Expected<void, std::string> XlsReader::read_globals() {
  BiffRecords records(stream_, 0);
  auto more = records.next();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more || records.type() != kBof || records.data().size() < 4 || le16(records.data().data() + 2) != kGlobals)
    return unexpected(std::string("the workbook stream does not start with the workbook's BOF record"));
  const std::uint16_t version = le16(records.data().data());
  if (version != kBiff8 && version != kBiff5)
    return unexpected("BIFF version " + hex4(version) + " workbooks cannot be read (BIFF5 and BIFF8 can)");
  text_.biff8 = version == kBiff8;

  for (;;) {
    more = records.next();
    if (!more) return unexpected(std::move(more.error()));
    if (!*more) return unexpected(std::string("the workbook's global records end without their EOF record"));
    const std::string_view data = records.data();
    switch (records.type()) {
      case kEof:
        temporal_ = styles_.temporal_styles();
        return Ok{};
      case kFilePass: return unexpected(std::string(kPasswordProtected));
      case kCodePage:
        if (data.size() >= 2 && !text_.biff8) text_.set_codepage(le16(data.data()));
        break;
      case kDateMode:
        if (data.size() >= 2) date1904_ = le16(data.data()) == 1;
        break;
      case kWriteAccess: {
        // The name of who saved the workbook, where LibreOffice always
        // writes its own "Calc": a workbook it wrote counts its days
        // straight. A name that does not read names no program.
        ContinuedData d(data);
        if (text_.read(d, text_.biff8 ? 2 : 1, text_buffer_) && text_buffer_ == "Calc")
          day_count_1900_ = DayCount1900::Straight;
        break;
      }
      case kXf:
        if (data.size() >= 4) styles_.style_formats.push_back(le16(data.data() + 2));
        break;
      case kFormat: {
        if (data.size() < 2) break;
        ContinuedData d(data.substr(2));
        if (auto ok = text_.read(d, text_.biff8 ? 2 : 1, text_buffer_); !ok) return unexpected("a number format: " + ok.error());
        styles_.add_format(le16(data.data()), text_buffer_);
        break;
      }
      case kBoundSheet: {
        if (data.size() < 6) return unexpected(std::string("a sheet record is too short"));
        ContinuedData d(data.substr(6));
        if (auto ok = text_.read(d, 1, text_buffer_); !ok) return unexpected("a sheet name: " + ok.error());
        sheets_.push_back(SheetPlace{le32(data.data()), static_cast<std::uint8_t>(data[5])});
        names_.push_back(text_buffer_);
        break;
      }
      case kSst:
        if (auto ok = read_shared_strings(records); !ok) return ok;
        break;
      default: break;
    }
  }
}

Expected<SheetCells, std::string> XlsReader::read_sheet(std::size_t index) {
  SheetCellsBuilder cells(shared_, &limits_);
  const SheetPlace& sheet = sheets_[index];
  // Charts and macro modules hold no cells.
  if (sheet.kind != 0 && sheet.kind != 1) return std::move(cells).finish();
  if (sheet.offset >= stream_.size())
    return unexpected("its records would start at offset " + std::to_string(sheet.offset) +
                      ", past the end of the workbook stream");
  BiffRecords records(stream_, sheet.offset);
  auto more = records.next();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more || records.type() != kBof)
    return unexpected("no BOF record at offset " + std::to_string(sheet.offset) + ", where its records should start");

  pending_string_ = false;
  // Charts embedded in the sheet bring records of their own, between a
  // BOF and an EOF of theirs.
  std::size_t depth = 0;
  for (;;) {
    const std::uint64_t before = records.pos();
    more = records.next();
    if (!more) return unexpected(std::move(more.error()));
    if (!*more) return unexpected(std::string("its records end without their EOF record"));
    const std::uint64_t used = records.pos() - before;
    if (used > work_left_)
      return unexpected(std::string("the sheets' records overlap in the workbook stream; refused as damaged"));
    work_left_ -= used;
    const std::uint16_t type = records.type();
    if (type == kBof) {
      ++depth;
    } else if (type == kEof) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (auto ok = read_cell(type, records, cells); !ok) return unexpected(std::move(ok.error()));
    }
  }
  return std::move(cells).finish();
}

Expected<void, std::string> XlsReader::read_cell(std::uint16_t type, BiffRecords& records, SheetCellsBuilder& cells) {
  const std::string_view data = records.data();
  std::optional<std::pair<std::uint16_t, std::uint16_t>> place;
  if (type == kString) {
    if (pending_string_) place.emplace(pending_row_, pending_column_);
  } else if (is_cell_record(type) && data.size() >= 4) {
    place.emplace(le16(data.data()), le16(data.data() + 2));
  }
  auto ok = read_cell_record(type, records, cells);
  if (!ok && place) return unexpected("cell " + cell_name(place->first, place->second) + ": " + ok.error());
  return ok;
}

Expected<void, std::string> XlsReader::read_cell_record(std::uint16_t type, BiffRecords& records,
                                                        SheetCellsBuilder& cells) {
  const std::string_view data = records.data();
  auto too_short = [&]() { return unexpected("a record " + hex4(type) + " is too short for what it holds"); };
  auto place_ok = [&](std::uint16_t column) -> Expected<void, std::string> {
    if (column >= kMaxColumns)
      return unexpected("a cell in column " + std::to_string(column + 1) + " lies past the last column XFD");
    return Ok{};
  };
  auto add = [&](std::uint16_t row, std::uint16_t column, const CellValue& value) -> Expected<void, std::string> {
    if (auto ok = place_ok(column); !ok) return ok;
    if (!cells.add(row, column, value)) return unexpected(cells.refusal());
    return Ok{};
  };
  auto add_text = [&](std::uint16_t row, std::uint16_t column, ContinuedData& d) -> Expected<void, std::string> {
    if (auto ok = text_.read(d, 2, text_buffer_); !ok) return ok;
    return add(row, column, CellValue::of_text(text_buffer_));
  };
  const std::uint16_t row = data.size() >= 4 ? le16(data.data()) : 0;
  const std::uint16_t column = data.size() >= 4 ? le16(data.data() + 2) : 0;
  const std::uint16_t style = data.size() >= 6 ? le16(data.data() + 4) : 0;
  // A STRING record belongs to the formula just before it; records that
  // are not cells (shared formulas, arrays) may stand between them.
  if (is_cell_record(type)) pending_string_ = false;

  switch (type) {
    case kLabelSst: {
      if (data.size() < 10) return too_short();
      const std::uint32_t index = le32(data.data() + 6);
      if (index >= shared_->size())
        return unexpected("shared string index " + std::to_string(index) + " is out of range (the workbook has " +
                          std::to_string(shared_->size()) + " shared strings)");
      if (auto ok = place_ok(column); !ok) return ok;
      if (!cells.add_shared(row, column, index)) return unexpected(cells.refusal());
      return Ok{};
    }
    case kLabel:
    case kRString: {
      if (data.size() < 8) return too_short();
      ContinuedData d;
      if (auto ok = d.gather(records); !ok) return ok;
      d.skip(6);
      return add_text(row, column, d);
    }
    case kNumber:
      if (data.size() < 14) return too_short();
      return add(row, column, number_cell(le_double(data.data() + 6), style, temporal_, date1904_));
    case kRk:
      if (data.size() < 10) return too_short();
      return add(row, column, number_cell(rk_value(le32(data.data() + 6)), style, temporal_, date1904_));
    case kMulRk:
    case kMulBlank: {
      // A run of cells in one row: each value is a style and an RK number
      // (6 bytes), or a style alone (2 bytes); the last column closes the record.
      const std::size_t each = type == kMulRk ? 6 : 2;
      if (data.size() < 6 || (data.size() - 6) % each != 0) return too_short();
      const std::size_t count = (data.size() - 6) / each;
      const std::uint16_t last = le16(data.data() + data.size() - 2);
      if (count == 0 || std::size_t{last} + 1 != std::size_t{column} + count)
        return unexpected("a run of cells from column " + std::to_string(column + 1) + " to " +
                          std::to_string(last + 1) + " holds " + std::to_string(count) + " values");
      if (auto ok = place_ok(last); !ok) return ok;
      if (type == kMulBlank) return Ok{};
      for (std::size_t i = 0; i < count; ++i) {
        const char* v = data.data() + 4 + 6 * i;
        if (auto ok = add(row, static_cast<std::uint16_t>(column + i),
                          number_cell(rk_value(le32(v + 2)), le16(v), temporal_, date1904_));
            !ok)
          return ok;
      }
      return Ok{};
    }
    case kBoolErr: {
      if (data.size() < 8) return too_short();
      const auto value = static_cast<std::uint8_t>(data[6]);
      if (data[7] == 0) return add(row, column, CellValue::of_boolean(value != 0));
      const auto error = biff_error(value);
      if (!error) return unexpected("a cell holds the unknown error code " + std::to_string(value));
      return add(row, column, CellValue::of_error(*error));
    }
    case kFormula: {
      if (data.size() < 14) return too_short();
      // The cached result: a number, or a marker (0xFFFF in its last two
      // bytes) with the kind in its first: 0 a text in the STRING record
      // that follows, 1 a boolean, 2 an error, 3 the empty text.
      const char* result = data.data() + 6;
      if (le16(result + 6) != 0xFFFF)
        return add(row, column, number_cell(le_double(result), style, temporal_, date1904_));
      switch (result[0]) {
        case 0:
          if (auto ok = place_ok(column); !ok) return ok;
          pending_string_ = true;
          pending_row_ = row;
          pending_column_ = column;
          return Ok{};
        case 1: return add(row, column, CellValue::of_boolean(result[2] != 0));
        case 2: {
          const auto error = biff_error(static_cast<std::uint8_t>(result[2]));
          if (!error) return unexpected("a formula holds the unknown error code " +
                                        std::to_string(static_cast<std::uint8_t>(result[2])));
          return add(row, column, CellValue::of_error(*error));
        }
        default: return Ok{};
      }
    }
    case kString: {
      if (!pending_string_) return Ok{};
      pending_string_ = false;
      ContinuedData d;
      if (auto ok = d.gather(records); !ok) return ok;
      return add_text(pending_row_, pending_column_, d);
    }
    default: return Ok{};
  }
}

}  // namespace

Expected<std::unique_ptr<WorkbookReader>, std::string> open_xls(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return unexpected(std::move(file.error()));
  // An encrypted XLSX or XLSB is a compound file around the encrypted package.
  if (file->has_stream("EncryptedPackage") && file->has_stream("EncryptionInfo"))
    return unexpected(std::string(kPasswordProtected));
  const char* name = file->has_stream("Workbook") ? "Workbook" : file->has_stream("Book") ? "Book" : nullptr;
  if (name == nullptr) return unexpected(std::string(kDetectFailure));
  auto stream = file->stream(name);
  if (!stream) return unexpected(std::move(stream.error()));
  auto reader = std::make_unique<XlsReader>(std::move(*stream));
  if (auto ok = reader->read_globals(); !ok) return unexpected(std::move(ok.error()));
  return std::unique_ptr<WorkbookReader>(std::move(reader));
}

}  // namespace borelith::excel
