// The ODS reader: the tables of content.xml in an OpenDocument spreadsheet,
// streamed from the zip package through expat.
//
// All the sheet names stand in content.xml among the cells, so opening
// reads it once, whole: it gathers the names and each sheet's cells, packed
// (a few bytes a cell besides its text, then compressed) until the sheet is
// asked for. Reading content.xml once costs far less than reading it twice,
// which is what waiting with the cells until a sheet is asked for would take.
//
// Spreadsheet programs compress runs of equal cells and rows into one
// element with a repeat count, and end every sheet with about a million
// empty rows of 16,384 empty cells. Empty repeats only move the position
// on; repeats of a non-empty cell or row are stored one by one, but only
// inside the sheet's bounds and within one budget for the whole workbook.
#include <zstd.h>

#include <borelith/types/datetime.h>

#include <charconv>
#include <cstring>
#include <new>

#include "format_readers.h"
#include "opc_package.h"

namespace borelith::excel {
namespace {

constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kCalcExtNs = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

// What a stored cell costs, besides its text, against the budget.
constexpr std::uint64_t kCellCost = 24;

// A position moved on by an empty repeat; far past the sheet, it stays put
// (any cell there is refused), so it never wraps around.
std::uint64_t advance(std::uint64_t position, std::uint64_t repeat) {
  constexpr std::uint64_t kFar = std::uint64_t{1} << 40;
  return position >= kFar || repeat >= kFar ? kFar : position + repeat;
}

std::uint64_t count_attribute(const char* text) {
  std::uint64_t v = 0;
  if (text == nullptr) return 1;
  const std::string_view s(text);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v == 0) return 1;
  return v;
}

// The attributes a cell reader needs, by their qualified names under the
// prefixes the document binds (office:, table:, text: and calcext: unless
// the root element binds other ones).
struct OdsNames {
  std::string value_type = "office:value-type";
  std::string value = "office:value";
  std::string date_value = "office:date-value";
  std::string time_value = "office:time-value";
  std::string boolean_value = "office:boolean-value";
  std::string string_value = "office:string-value";
  std::string calc_value_type = "calcext:value-type";
  std::string table_name = "table:name";
  std::string null_date_value = "table:date-value";
  std::string columns_repeated = "table:number-columns-repeated";
  std::string rows_repeated = "table:number-rows-repeated";
  std::string space_count = "text:c";

  void bind(const char** attributes) {
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view name(a[0]);
      if (!name.starts_with("xmlns:")) continue;
      const std::string prefix = std::string(name.substr(6)) + ":";
      const std::string_view uri(a[1]);
      if (uri == kOfficeNs) {
        value_type = prefix + "value-type";
        value = prefix + "value";
        date_value = prefix + "date-value";
        time_value = prefix + "time-value";
        boolean_value = prefix + "boolean-value";
        string_value = prefix + "string-value";
      } else if (uri == kTableNs) {
        table_name = prefix + "name";
        null_date_value = prefix + "date-value";
        columns_repeated = prefix + "number-columns-repeated";
        rows_repeated = prefix + "number-rows-repeated";
      } else if (uri == kTextNs) {
        space_count = prefix + "c";
      } else if (uri == kCalcExtNs) {
        calc_value_type = prefix + "value-type";
      }
    }
  }
};

const char* attribute(const char** attributes, std::string_view qualified) {
  for (const char** a = attributes; *a != nullptr; a += 2)
    if (qualified == a[0]) return a[1];
  return nullptr;
}

// The value types of a cell that carry a typed value.
enum class ValueType : std::uint8_t { None, Number, Date, Time, Boolean, String };

// Elements inside a paragraph whose text is not the cell's: comments,
// notes and the text of shapes.
bool is_foreign(std::string_view name) {
  return name == "annotation" || name == "note" || name == "frame" || name == "custom-shape";
}

// Writes `v` at `p` seven bits a byte, low bits first, the high bit set on
// every byte but the last (at most 10 bytes); returns the end.
char* put_varint(char* p, std::uint64_t v) {
  do {
    const auto b = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
    *p++ = static_cast<char>(v != 0 ? b | 0x80 : b);
  } while (v != 0);
  return p;
}

void put_varint(std::string& out, std::uint64_t v) {
  char bytes[10];
  out.append(bytes, put_varint(bytes, v));
}

std::uint64_t get_varint(std::string_view data, std::size_t& pos) {
  std::uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto b = static_cast<std::uint8_t>(data[pos++]);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

// One sheet's cells, packed as they were met: for each stored row its
// number and cell count, for each cell its column, kind and value (a text
// as its length and bytes). Rows gather in pieces of about 64 KiB, each
// zstd-compressed once full, so that the sheets not yet asked for cost a
// fraction of their text.
class PackedSheet {
 public:
  bool taken = false;  // handed out, its cells let go

  // One cell of a row, packed into `row` (the row's cells, in order).
  static void pack_cell(std::string& row, std::uint32_t column, const CellValue& v) {
    put_varint(row, column);
    row.push_back(static_cast<char>(v.kind));
    switch (v.kind) {
      case CellKind::Float: row.append(reinterpret_cast<const char*>(&v.number), sizeof v.number); break;
      case CellKind::Boolean: row.push_back(v.boolean ? 1 : 0); break;
      case CellKind::Error: row.push_back(static_cast<char>(v.error)); break;
      default:
        put_varint(row, v.text.size());
        row += v.text;
        break;
    }
  }

  // Row `row` of `count` cells, packed by pack_cell.
  void add_row(std::uint64_t row, std::size_t count, std::string_view cells, ZSTD_CCtx* cctx) {
    char head[20];
    const auto n = static_cast<std::size_t>(put_varint(put_varint(head, row), count) - head);
    if (!open_.empty() && open_.size() + n + cells.size() > kPiece) seal(cctx);
    open_.append(head, n);
    open_ += cells;
  }

  // Ends the packing: the last piece is sealed too.
  void finish(ZSTD_CCtx* cctx) {
    if (!open_.empty()) seal(cctx);
    std::string().swap(open_);
  }

  // The cells, as the bridge takes them, each piece let go once unpacked.
  // Fails as SheetCellsBuilder::add does, or when memory for unpacking
  // runs out.
  std::optional<SheetCells> unpack() && {
    SheetCellsBuilder cells;
    std::string raw;
    for (Piece& piece : pieces_) {
      raw.resize(piece.raw_size);
      if (ZSTD_isError(ZSTD_decompress(raw.data(), raw.size(), piece.compressed.data(), piece.compressed.size())))
        return std::nullopt;
      std::string().swap(piece.compressed);
      const std::string_view data(raw);
      for (std::size_t pos = 0; pos < data.size();) {
        const auto row = static_cast<std::uint32_t>(get_varint(data, pos));
        for (std::uint64_t n = get_varint(data, pos); n > 0; --n) {
          const auto column = static_cast<std::uint32_t>(get_varint(data, pos));
          CellValue v;
          v.kind = static_cast<CellKind>(data[pos++]);
          switch (v.kind) {
            case CellKind::Float:
              std::memcpy(&v.number, data.data() + pos, sizeof v.number);
              pos += sizeof v.number;
              break;
            case CellKind::Boolean: v.boolean = data[pos++] != 0; break;
            case CellKind::Error: v.error = static_cast<CellError>(data[pos++]); break;
            default: {
              const std::size_t length = get_varint(data, pos);
              if (!cells.add_text(row, column, data.substr(pos, length), v.kind)) return std::nullopt;
              pos += length;
              continue;
            }
          }
          if (!cells.add(row, column, v)) return std::nullopt;
        }
      }
    }
    return std::move(cells).finish();
  }

 private:
  static constexpr std::size_t kPiece = 64 << 10;

  struct Piece {
    std::string compressed;
    std::size_t raw_size;
  };

  void seal(ZSTD_CCtx* cctx) {
    Piece piece{std::string(ZSTD_compressBound(open_.size()), '\0'), open_.size()};
    const std::size_t n = ZSTD_compressCCtx(cctx, piece.compressed.data(), piece.compressed.size(), open_.data(),
                                            open_.size(), 1);
    if (ZSTD_isError(n)) throw std::bad_alloc();
    piece.compressed.resize(n);
    piece.compressed.shrink_to_fit();
    pieces_.push_back(std::move(piece));
    open_.clear();
  }

  std::vector<Piece> pieces_;
  std::string open_;  // the piece being filled
};

// Reads content.xml: the name and the packed cells of each table.
class ContentHandler final : public XmlHandler {
 public:
  // Counts the cells and texts of the workbook against the compressed
  // bytes `package` has read.
  explicit ContentHandler(const ZipReader& package) : limits_(&package.compressed_read()) {}

  std::vector<std::string> names;
  std::vector<PackedSheet> sheets;
  // The day the document's time values count from where they stand for
  // dates, as its calculation settings name it.
  std::chrono::sys_days null_date = kNullDate;
  // The bytes of content.xml read so far (counted by whoever feeds it).
  std::uint64_t content_bytes = 0;

  WorkbookLimits& limits() { return limits_; }

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (depth_ == 1) names_.bind(attributes);
    if (in_cell_) return start_in_cell(name, attributes);
    if (table_depth_ == 0) {
      if (name == "spreadsheet" && spreadsheet_depth_ == 0) {
        spreadsheet_depth_ = depth_;
      } else if (name == "table" && spreadsheet_depth_ != 0 && depth_ == spreadsheet_depth_ + 1) {
        start_table(attribute(attributes, names_.table_name));
      } else if (name == "null-date" && spreadsheet_depth_ != 0) {
        if (const char* day = attribute(attributes, names_.null_date_value))
          if (const auto read = parse_datetime(day)) null_date = std::chrono::sys_days(read->date);
      }
      return Ok{};
    }
    if (name == "table-row") {
      in_row_ = true;
      row_repeat_ = count_attribute(attribute(attributes, names_.rows_repeated));
      column_ = 0;
      row_cells_ = 0;
      row_text_ = 0;
      row_cost_ = 0;
      row_packed_.clear();
    } else if (in_row_ && (name == "table-cell" || name == "covered-table-cell")) {
      start_cell(attributes);
    }
    return Ok{};
  }

  Expected<void, std::string> end(std::string_view name) override {
    Expected<void, std::string> ok = Ok{};
    if (in_cell_) {
      if (depth_ == cell_depth_) {
        in_cell_ = false;
        ok = finish_cell();
      } else if (depth_ == foreign_depth_) {
        foreign_depth_ = 0;
      } else if (depth_ == paragraph_depth_) {
        paragraph_depth_ = 0;
      }
    } else if (depth_ == table_depth_) {
      table_depth_ = 0;
      in_row_ = false;
      sheets.back().finish(cctx_.get());
    } else if (in_row_ && name == "table-row") {
      in_row_ = false;
      ok = finish_row();
    } else if (depth_ == spreadsheet_depth_) {
      spreadsheet_depth_ = 0;
    }
    --depth_;
    return ok;
  }

  void text(std::string_view chars) override {
    if (capturing()) append_text(chars);
  }

 private:
  // A cell's text grows only to kMaxCellText; past it the cell is refused
  // when it ends.
  void append_text(std::string_view chars) {
    if (text_.size() + chars.size() > kMaxCellText) {
      too_long_ = true;
      return;
    }
    text_ += chars;
  }

  bool capturing() const { return in_cell_ && paragraph_depth_ != 0 && foreign_depth_ == 0; }

  void start_table(const char* name) {
    table_depth_ = depth_;
    names.push_back(name == nullptr ? std::string() : std::string(name));
    sheets.emplace_back();
    row_ = 0;
    in_row_ = false;
  }

  void start_cell(const char** attributes) {
    in_cell_ = true;
    cell_depth_ = depth_;
    paragraph_depth_ = 0;
    foreign_depth_ = 0;
    paragraphs_ = 0;
    text_.clear();
    too_long_ = false;
    // One pass over the attributes: a cell element is the commonest of all.
    const char* repeat = nullptr;
    const char* type = nullptr;
    const char* values[5] = {};  // value, date, time, boolean, string
    calc_error_ = false;
    for (const char** a = attributes; *a != nullptr; a += 2) {
      // Compared as views: names of another length cost no byte compare.
      const std::string_view n(a[0]);
      if (n == names_.value_type) type = a[1];
      else if (n == names_.calc_value_type) calc_error_ = text_is(a[1], "error");
      else if (n == names_.columns_repeated) repeat = a[1];
      else if (n == names_.value) values[0] = a[1];
      else if (n == names_.date_value) values[1] = a[1];
      else if (n == names_.time_value) values[2] = a[1];
      else if (n == names_.boolean_value) values[3] = a[1];
      else if (n == names_.string_value) values[4] = a[1];
    }
    cell_repeat_ = count_attribute(repeat);
    value_type_ = ValueType::None;
    if (type != nullptr) {
      const std::string_view t(type);
      if (t == "string") value_type_ = ValueType::String;
      else if (t == "float" || t == "percentage" || t == "currency") value_type_ = ValueType::Number;
      else if (t == "date") value_type_ = ValueType::Date;
      else if (t == "time") value_type_ = ValueType::Time;
      else if (t == "boolean") value_type_ = ValueType::Boolean;
    }
    const char* value = nullptr;
    switch (value_type_) {
      case ValueType::Number: value = values[0]; break;
      case ValueType::Date: value = values[1]; break;
      case ValueType::Time: value = values[2]; break;
      case ValueType::Boolean: value = values[3]; break;
      case ValueType::String: value = values[4]; break;
      case ValueType::None: break;
    }
    has_value_ = value != nullptr;
    if (has_value_) value_.assign(value);
  }

  Expected<void, std::string> start_in_cell(std::string_view name, const char** attributes) {
    if (foreign_depth_ != 0) return Ok{};
    if (is_foreign(name)) {
      foreign_depth_ = depth_;
    } else if ((name == "p" || name == "h") && depth_ == cell_depth_ + 1) {
      // The paragraphs of a cell are its lines.
      if (paragraphs_++ > 0) append_text("\n");
      paragraph_depth_ = depth_;
    } else if (capturing()) {
      if (name == "s") {
        const std::uint64_t spaces = count_attribute(attribute(attributes, names_.space_count));
        if (!spend(spaces)) return over_budget();
        if (text_.size() + spaces > kMaxCellText) too_long_ = true;
        else text_.append(static_cast<std::size_t>(spaces), ' ');
      } else if (name == "tab") {
        append_text("\t");
      } else if (name == "line-break") {
        append_text("\n");
      }
    }
    return Ok{};
  }

  // The cell just ended, from its typed value or else its text.
  CellValue cell_value() {
    if (calc_error_)
      if (const auto error = cell_error_from_code(text_)) return CellValue::of_error(*error);
    if (has_value_) {
      switch (value_type_) {
        case ValueType::Number: {
          double x = 0;
          const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), x);
          if (r.ec == std::errc() && r.ptr == value_.data() + value_.size()) return CellValue::of_float(x);
          break;
        }
        case ValueType::Date: return CellValue::of_text(value_, CellKind::DateTimeIso);
        case ValueType::Time: return CellValue::of_text(value_, CellKind::DurationIso);
        case ValueType::Boolean:
          if (value_ == "true") return CellValue::of_boolean(true);
          if (value_ == "false") return CellValue::of_boolean(false);
          break;
        case ValueType::String: return CellValue::of_text(value_);
        case ValueType::None: break;
      }
    }
    return CellValue::of_text(text_);
  }

  Expected<void, std::string> finish_cell() {
    if (too_long_)
      return unexpected(cell_here() + ": its text runs past " + std::to_string(kMaxCellText) + " bytes");
    const CellValue value = cell_value();
    const bool has_text = holds_text(value.kind);
    if (value.kind == CellKind::Empty || (has_text && value.text.empty())) {
      column_ = advance(column_, cell_repeat_);
      return Ok{};
    }
    if (column_ >= kMaxColumns || cell_repeat_ > kMaxColumns - column_)
      return unexpected("a cell in row " + std::to_string(row_ + 1) + " lies past the last column XFD");
    if (!limits_.take_cells(cell_repeat_) || (has_text && !limits_.take_text(cell_repeat_ * value.text.size())))
      return unexpected(cell_here() + ": " + limits_.refusal());
    const std::uint64_t cost = kCellCost + (has_text ? value.text.size() : 0);
    for (std::uint64_t k = 0; k < cell_repeat_; ++k) {
      if (k > 0 && !spend(cost)) return over_budget();
      PackedSheet::pack_cell(row_packed_, static_cast<std::uint32_t>(column_ + k), value);
    }
    row_cells_ += cell_repeat_;
    row_text_ += has_text ? cell_repeat_ * value.text.size() : 0;
    row_cost_ += cost * cell_repeat_;
    column_ += cell_repeat_;
    return Ok{};
  }

  Expected<void, std::string> finish_row() {
    if (row_cells_ == 0) {
      row_ = advance(row_, row_repeat_);
      return Ok{};
    }
    if (row_ >= kMaxRows || row_repeat_ > kMaxRows - row_)
      return unexpected("row " + std::to_string(row_ + 1) + " and its repeats lie past the last row 1048576");
    if (row_repeat_ > 1 && (!limits_.take_cells((row_repeat_ - 1) * row_cells_) ||
                            !limits_.take_text((row_repeat_ - 1) * row_text_)))
      return unexpected("row " + std::to_string(row_ + 2) + ": " + limits_.refusal());
    PackedSheet& sheet = sheets.back();
    for (std::uint64_t r = 0; r < row_repeat_; ++r) {
      if (r > 0 && !spend(row_cost_)) return over_budget();
      sheet.add_row(row_ + r, row_cells_, row_packed_, cctx_.get());
    }
    row_ += row_repeat_;
    return Ok{};
  }

  // Repeats may store, over the whole workbook, 32 MiB and twice what
  // content.xml holds so far.
  bool spend(std::uint64_t cost) {
    const std::uint64_t budget = (std::uint64_t{32} << 20) + 2 * content_bytes;
    if (cost > budget - spent_) return false;
    spent_ += cost;
    return true;
  }

  Expected<void, std::string> over_budget() const {
    return unexpected(std::string("repeated cells expand to more than the workbook's cells can be; refused as a "
                                  "likely cell bomb"));
  }

  // The cell being read, as a spreadsheet names it.
  std::string cell_here() const {
    return "cell " + cell_name(static_cast<std::uint32_t>(std::min<std::uint64_t>(row_, kMaxRows)),
                               static_cast<std::uint32_t>(std::min<std::uint64_t>(column_, kMaxColumns)));
  }

  WorkbookLimits limits_;
  std::uint64_t spent_ = 0;
  std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx_{ZSTD_createCCtx(), &ZSTD_freeCCtx};
  OdsNames names_;
  std::size_t depth_ = 0;
  std::size_t spreadsheet_depth_ = 0;
  std::size_t table_depth_ = 0;

  bool in_row_ = false;
  std::uint64_t row_ = 0;
  std::uint64_t row_repeat_ = 1;
  std::uint64_t column_ = 0;
  // The row being read: its non-empty cells, packed as they come (at most
  // kMaxColumns), and what they cost against the budget.
  std::uint64_t row_cells_ = 0;
  std::uint64_t row_text_ = 0;
  std::uint64_t row_cost_ = 0;
  std::string row_packed_;

  bool in_cell_ = false;
  std::size_t cell_depth_ = 0;
  std::size_t paragraph_depth_ = 0;
  std::size_t foreign_depth_ = 0;
  std::size_t paragraphs_ = 0;
  bool too_long_ = false;  // the cell's text passed kMaxCellText
  std::uint64_t cell_repeat_ = 1;
  ValueType value_type_ = ValueType::None;
  bool calc_error_ = false;  // a formula cell whose result is an error
  bool has_value_ = false;
  std::string value_;
  std::string text_;
};

// Whether the package's manifest says its content is encrypted.
class ManifestHandler final : public XmlHandler {
 public:
  bool encrypted = false;
  Expected<void, std::string> start(std::string_view name, const char**) override {
    if (name == "encryption-data") encrypted = true;
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view) override { return Ok{}; }
};

class OdsReader final : public WorkbookReader {
 public:
  OdsReader(std::unique_ptr<ZipReader> package, std::unique_ptr<ContentHandler> content)
      : package_(std::move(package)), content_(std::move(content)), names_(content_->names) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }
  WorkbookLimits& limits() override { return content_->limits(); }
  std::chrono::sys_days null_date() const override { return content_->null_date; }

  // Each sheet's packed cells are let go once handed out; a sheet asked for
  // again is read again, from content.xml.
  Expected<SheetCells, std::string> read_sheet(std::size_t index) override {
    if (content_->sheets[index].taken) {
      auto content = read_content(*package_);
      if (!content) return unexpected(std::move(content.error()));
      content_ = std::move(*content);
    }
    PackedSheet& packed = content_->sheets[index];
    auto cells = std::move(packed).unpack();
    packed = PackedSheet();
    packed.taken = true;
    if (!cells) return unexpected(std::string("the sheet holds more cells or text than can be read"));
    return std::move(*cells);
  }

  // content.xml read whole.
  static Expected<std::unique_ptr<ContentHandler>, std::string> read_content(ZipReader& package);

 private:
  std::unique_ptr<ZipReader> package_;
  std::unique_ptr<ContentHandler> content_;
  std::vector<std::string> names_;
};

Expected<std::unique_ptr<ContentHandler>, std::string> OdsReader::read_content(ZipReader& package) {
  if (!package.contains("content.xml")) return unexpected(std::string("the package has no content.xml"));
  auto content = std::make_unique<ContentHandler>(package);
  if (auto ok = read_xml_part(package, "content.xml", *content, &content->content_bytes); !ok)
    return unexpected(std::move(ok.error()));
  return content;
}

}  // namespace

Expected<std::unique_ptr<WorkbookReader>, std::string> open_ods(std::unique_ptr<ZipReader> package) {
  if (package->contains("META-INF/manifest.xml")) {
    ManifestHandler manifest;
    if (auto ok = read_xml_part(*package, "META-INF/manifest.xml", manifest); !ok)
      return unexpected(std::move(ok.error()));
    if (manifest.encrypted) return unexpected(std::string(kPasswordProtected));
  }
  auto content = OdsReader::read_content(*package);
  if (!content) return unexpected(std::move(content.error()));
  return std::unique_ptr<WorkbookReader>(new OdsReader(std::move(package), std::move(*content)));
}

}  // namespace borelith::excel
