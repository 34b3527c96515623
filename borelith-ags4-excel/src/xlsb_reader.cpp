// The XLSB reader: the same zip package as XLSX, its parts BIFF12 records
// instead of XML. The workbook part gives the sheet list and the date
// system, the shared strings part the texts, the styles part the number
// formats of the cell styles, and each worksheet part its cells.
//
// Records stream past as a part is inflated. Each is a type (one or two
// bytes of seven bits), a length (one to four such bytes) and its data; a
// record is only gathered whole when it is one the reader reads, and then
// only up to kMaxRecord bytes. Lengths, texts and shared-string indices are
// checked against what their record holds.
#include "biff.h"
#include "format_readers.h"
#include "little_endian.h"
#include "opc_package.h"

namespace borelith::excel {
namespace {

// Record types.
constexpr std::uint32_t kRowHeader = 0;
constexpr std::uint32_t kCellBlank = 1;
constexpr std::uint32_t kCellRk = 2;
constexpr std::uint32_t kCellError = 3;
constexpr std::uint32_t kCellBool = 4;
constexpr std::uint32_t kCellReal = 5;
constexpr std::uint32_t kCellText = 6;
constexpr std::uint32_t kCellShared = 7;
constexpr std::uint32_t kFormulaText = 8;
constexpr std::uint32_t kFormulaNumber = 9;
constexpr std::uint32_t kFormulaBool = 10;
constexpr std::uint32_t kFormulaError = 11;
// The cells of types 1 to 7 in a compact form, without their column (they
// stand in the column after the previous cell's).
constexpr std::uint32_t kShortBlank = 12;
constexpr std::uint32_t kShortRk = 13;
constexpr std::uint32_t kShortError = 14;
constexpr std::uint32_t kShortBool = 15;
constexpr std::uint32_t kShortReal = 16;
constexpr std::uint32_t kShortText = 17;
constexpr std::uint32_t kShortShared = 18;
constexpr std::uint32_t kSharedItem = 19;
constexpr std::uint32_t kNumberFormat = 44;
constexpr std::uint32_t kCellStyle = 47;
constexpr std::uint32_t kCellRichText = 62;
constexpr std::uint32_t kWorkbookProperties = 153;
constexpr std::uint32_t kSheet = 156;
constexpr std::uint32_t kBeginCellStyles = 617;
constexpr std::uint32_t kEndCellStyles = 618;

bool is_compact_cell(std::uint32_t type) { return type >= kShortBlank && type <= kShortShared; }

// No record a reader reads here is longer: a cell holds at most a text of
// 32,767 characters and a formula.
constexpr std::uint32_t kMaxRecord = 1 << 20;

// The fields of one record, read in order with bounds checked.
class RecordData {
 public:
  explicit RecordData(std::string_view data) : data_(data) {}

  bool u8(std::uint8_t& v) { return take(1, [&](const char* p) { v = static_cast<std::uint8_t>(*p); }); }
  bool u16(std::uint16_t& v) { return take(2, [&](const char* p) { v = le16(p); }); }
  bool u32(std::uint32_t& v) { return take(4, [&](const char* p) { v = le32(p); }); }
  bool f64(double& v) { return take(8, [&](const char* p) { v = le_double(p); }); }

  // A text: a count of UTF-16 units, then the units; `nullable` texts may
  // have the count 0xFFFFFFFF for none.
  Expected<void, std::string> text(WideText& wide, std::string& out, bool nullable = false) {
    out.clear();
    std::uint32_t count = 0;
    if (!u32(count)) return cut_short();
    if (nullable && count == 0xFFFFFFFF) return Ok{};
    if (count > (data_.size() - pos_) / 2) return cut_short();
    wide.append(data_.substr(pos_, 2 * std::size_t{count}), out);
    pos_ += 2 * std::size_t{count};
    return Ok{};
  }

 private:
  template <class F>
  bool take(std::size_t n, F&& read) {
    if (data_.size() - pos_ < n) return false;
    read(data_.data() + pos_);
    pos_ += n;
    return true;
  }
  static Expected<void, std::string> cut_short() {
    return unexpected(std::string("a text runs past the end of its record"));
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

class RecordHandler {
 public:
  virtual ~RecordHandler() = default;
  virtual bool wants(std::uint32_t type) const = 0;
  virtual Expected<void, std::string> record(std::uint32_t type, std::string_view data) = 0;
};

// Splits a part into records as its bytes arrive.
class RecordStream {
 public:
  explicit RecordStream(RecordHandler& handler) : handler_(&handler) {}

  Expected<void, std::string> feed(std::string_view chunk) {
    std::size_t i = 0;
    while (i < chunk.size()) {
      if (!in_data_) {
        const auto b = static_cast<std::uint8_t>(chunk[i++]);
        if (!type_done_) {
          type_ |= static_cast<std::uint32_t>(b & 0x7F) << (7 * type_bytes_++);
          if ((b & 0x80) == 0) type_done_ = true;
          else if (type_bytes_ == 2) return unexpected(malformed("type"));
          continue;
        }
        length_ |= static_cast<std::uint32_t>(b & 0x7F) << (7 * length_bytes_++);
        if ((b & 0x80) != 0) {
          if (length_bytes_ == 4) return unexpected(malformed("length"));
          continue;
        }
        keep_ = handler_->wants(type_);
        if (keep_ && length_ > kMaxRecord)
          return unexpected("record " + std::to_string(type_) + " declares " + std::to_string(length_) +
                            " bytes, more than a record of its kind can hold");
        if (length_ == 0) {
          if (keep_)
            if (auto ok = handler_->record(type_, {}); !ok) return ok;
          next_record();
          continue;
        }
        in_data_ = true;
        left_ = length_;
        gathered_.clear();
      }
      const std::size_t take = std::min<std::size_t>(left_, chunk.size() - i);
      // A record that lies whole in the chunk is handed over in place.
      if (keep_ && gathered_.empty() && take == left_) {
        if (auto ok = handler_->record(type_, chunk.substr(i, take)); !ok) return ok;
      } else if (keep_) {
        gathered_.append(chunk.data() + i, take);
        if (take == left_)
          if (auto ok = handler_->record(type_, gathered_); !ok) return ok;
      }
      i += take;
      left_ -= static_cast<std::uint32_t>(take);
      if (left_ == 0) next_record();
    }
    return Ok{};
  }

  // The end of the part: a record may not be cut short.
  Expected<void, std::string> finish() const {
    if (!in_data_ && type_bytes_ == 0) return Ok{};
    if (!in_data_) return unexpected(std::string("the part ends inside a record header"));
    return unexpected("record " + std::to_string(type_) + " declares " + std::to_string(length_) +
                      " bytes but the part ends after " + std::to_string(length_ - left_));
  }

 private:
  std::string malformed(std::string_view what) const {
    return "a record " + std::string(what) + " runs longer than its format allows";
  }
  void next_record() {
    in_data_ = false;
    type_done_ = false;
    type_ = 0;
    type_bytes_ = 0;
    length_ = 0;
    length_bytes_ = 0;
  }

  RecordHandler* handler_;
  bool in_data_ = false;
  bool type_done_ = false;
  bool keep_ = false;
  std::uint32_t type_ = 0;
  int type_bytes_ = 0;
  std::uint32_t length_ = 0;
  int length_bytes_ = 0;
  std::uint32_t left_ = 0;
  std::string gathered_;
};

Expected<void, std::string> read_records(ZipReader& package, std::string_view part, RecordHandler& handler) {
  RecordStream stream(handler);
  auto ok = package.read(part, [&](std::string_view chunk) { return stream.feed(chunk); });
  if (ok) ok = stream.finish();
  if (!ok) return unexpected(std::string(part) + ": " + ok.error());
  return Ok{};
}

Expected<void, std::string> too_short(std::uint32_t type) {
  return unexpected("record " + std::to_string(type) + " is too short for what it holds");
}

// ---- workbook.bin ------------------------------------------------------------

class WorkbookRecords final : public RecordHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;

  bool wants(std::uint32_t type) const override { return type == kSheet || type == kWorkbookProperties; }

  Expected<void, std::string> record(std::uint32_t type, std::string_view data) override {
    RecordData d(data);
    if (type == kWorkbookProperties) {
      std::uint32_t flags = 0;
      if (d.u32(flags)) date1904 = (flags & 1) != 0;
      return Ok{};
    }
    std::uint32_t state = 0;
    std::uint32_t tab = 0;
    SheetEntry sheet;
    if (!d.u32(state) || !d.u32(tab)) return too_short(type);
    if (auto ok = d.text(wide_, sheet.relationship, true); !ok) return ok;
    if (auto ok = d.text(wide_, sheet.name); !ok) return ok;
    sheets.push_back(std::move(sheet));
    return Ok{};
  }

 private:
  WideText wide_;
};

// ---- sharedStrings.bin -------------------------------------------------------

class SharedStringRecords final : public RecordHandler {
 public:
  explicit SharedStringRecords(SharedStrings& out) : out_(&out) {}

  bool wants(std::uint32_t type) const override { return type == kSharedItem; }

  // A rich text: an option byte, the text, then runs and phonetic data that
  // are not part of it.
  Expected<void, std::string> record(std::uint32_t type, std::string_view data) override {
    RecordData d(data);
    std::uint8_t options = 0;
    if (!d.u8(options)) return too_short(type);
    if (auto ok = d.text(wide_, text_); !ok) return ok;
    if (!out_->append(text_) || !out_->finish_item()) return unexpected(out_->refusal());
    return Ok{};
  }

 private:
  SharedStrings* out_;
  WideText wide_;
  std::string text_;
};

// ---- styles.bin --------------------------------------------------------------

class StyleRecords final : public RecordHandler {
 public:
  explicit StyleRecords(CellStyles& out) : styles_(&out) {}

  bool wants(std::uint32_t type) const override {
    return type == kNumberFormat || type == kCellStyle || type == kBeginCellStyles || type == kEndCellStyles;
  }

  Expected<void, std::string> record(std::uint32_t type, std::string_view data) override {
    RecordData d(data);
    if (type == kBeginCellStyles || type == kEndCellStyles) {
      in_cell_styles_ = type == kBeginCellStyles;
    } else if (type == kNumberFormat) {
      std::uint16_t id = 0;
      if (!d.u16(id)) return too_short(type);
      if (auto ok = d.text(wide_, code_); !ok) return ok;
      styles_->add_format(id, code_);
    } else if (in_cell_styles_) {
      std::uint16_t parent = 0;
      std::uint16_t format = 0;
      if (!d.u16(parent) || !d.u16(format)) return too_short(type);
      styles_->style_formats.push_back(format);
    }
    return Ok{};
  }

 private:
  CellStyles* styles_;
  bool in_cell_styles_ = false;
  WideText wide_;
  std::string code_;
};

// ---- worksheets --------------------------------------------------------------

class SheetRecords final : public RecordHandler {
 public:
  SheetRecords(SheetCellsBuilder& cells, const SharedStrings& shared, const std::vector<Temporal>& styles,
               bool date1904)
      : cells_(&cells), shared_(&shared), styles_(&styles), date1904_(date1904) {}

  bool wants(std::uint32_t type) const override {
    return type <= kShortShared || type == kCellRichText;
  }

  Expected<void, std::string> record(std::uint32_t type, std::string_view data) override {
    RecordData d(data);
    if (type == kRowHeader) {
      std::uint32_t row = 0;
      if (!d.u32(row)) return too_short(type);
      if (row >= kMaxRows) return unexpected("row " + std::to_string(std::uint64_t{row} + 1) +
                                            " lies past the last row 1048576");
      row_ = row;
      seen_row_ = true;
      next_column_ = 0;
      return Ok{};
    }

    // Every cell starts with its column (but for the compact forms, which
    // take the one after the previous cell's: column A for the first in a
    // row) and its style (24 bits) and flags; then its value, the same in
    // both forms.
    std::uint32_t column = next_column_;
    std::uint32_t style = 0;
    if ((!is_compact_cell(type) && !d.u32(column)) || !d.u32(style)) return too_short(type);
    style &= 0xFFFFFF;
    if (!seen_row_) return unexpected(std::string("a cell comes before any row"));
    if (column >= kMaxColumns)
      return unexpected("a cell in column " + std::to_string(std::uint64_t{column} + 1) +
                        " lies past the last column XFD");
    column_ = column;
    next_column_ = column + 1;
    auto ok = cell(type, style, d);
    if (!ok) return unexpected("cell " + cell_name(row_, column_) + ": " + ok.error());
    return ok;
  }

 private:
  Expected<void, std::string> cell(std::uint32_t type, std::uint32_t style, RecordData& d) {
    switch (type) {
      case kCellBlank:
      case kShortBlank: return Ok{};
      case kCellRk:
      case kShortRk: {
        std::uint32_t rk = 0;
        if (!d.u32(rk)) return too_short(type);
        return add(number_cell(rk_value(rk), style, *styles_, date1904_));
      }
      case kCellReal:
      case kShortReal:
      case kFormulaNumber: {
        double x = 0;
        if (!d.f64(x)) return too_short(type);
        return add(number_cell(x, style, *styles_, date1904_));
      }
      case kCellError:
      case kShortError:
      case kFormulaError: {
        std::uint8_t code = 0;
        if (!d.u8(code)) return too_short(type);
        const auto error = biff_error(code);
        if (!error) return unexpected("a cell holds the unknown error code " + std::to_string(code));
        return add(CellValue::of_error(*error));
      }
      case kCellBool:
      case kShortBool:
      case kFormulaBool: {
        std::uint8_t value = 0;
        if (!d.u8(value)) return too_short(type);
        return add(CellValue::of_boolean(value != 0));
      }
      case kCellText:
      case kShortText:
      case kFormulaText:
        if (auto ok = d.text(wide_, text_); !ok) return ok;
        return add(CellValue::of_text(text_));
      case kCellRichText: {
        std::uint8_t options = 0;
        if (!d.u8(options)) return too_short(type);
        if (auto ok = d.text(wide_, text_); !ok) return ok;
        return add(CellValue::of_text(text_));
      }
      case kCellShared:
      case kShortShared: {
        std::uint32_t index = 0;
        if (!d.u32(index)) return too_short(type);
        if (index >= shared_->size())
          return unexpected("shared string index " + std::to_string(index) + " is out of range (the workbook has " +
                            std::to_string(shared_->size()) + " shared strings)");
        if (!cells_->add_shared(row_, column_, index)) return unexpected(cells_->refusal());
        return Ok{};
      }
      default: return Ok{};
    }
  }

  Expected<void, std::string> add(const CellValue& value) {
    if (!cells_->add(row_, column_, value)) return unexpected(cells_->refusal());
    return Ok{};
  }

  SheetCellsBuilder* cells_;
  const SharedStrings* shared_;
  const std::vector<Temporal>* styles_;
  bool date1904_;
  bool seen_row_ = false;
  std::uint32_t row_ = 0;
  std::uint32_t column_ = 0;
  std::uint32_t next_column_ = 0;  // of a compact cell
  WideText wide_;
  std::string text_;
};

// ---- the reader --------------------------------------------------------------

class XlsbReader final : public PackageWorkbook {
 public:
  using PackageWorkbook::PackageWorkbook;

 private:
  Expected<void, std::string> read_shared_strings(const std::string& part, SharedStrings& out) override {
    SharedStringRecords handler(out);
    return read_records(package(), part, handler);
  }
  Expected<void, std::string> read_styles(const std::string& part, CellStyles& out) override {
    StyleRecords handler(out);
    return read_records(package(), part, handler);
  }
  Expected<void, std::string> read_cells(const std::string& part, const SheetContext& sheet,
                                         SheetCellsBuilder& out) override {
    SheetRecords handler(out, sheet.shared, sheet.styles, sheet.date1904);
    return read_records(package(), part, handler);
  }
};

}  // namespace

Expected<std::unique_ptr<WorkbookReader>, std::string> open_xlsb(std::unique_ptr<ZipReader> package,
                                                                 std::string workbook_part) {
  WorkbookRecords workbook;
  if (auto ok = read_records(*package, workbook_part, workbook); !ok) return unexpected(std::move(ok.error()));
  auto parts = locate_workbook_parts(*package, workbook_part, std::move(workbook.sheets));
  if (!parts) return unexpected(std::move(parts.error()));
  return std::unique_ptr<WorkbookReader>(new XlsbReader(std::move(package), std::move(*parts), workbook.date1904));
}

}  // namespace borelith::excel
