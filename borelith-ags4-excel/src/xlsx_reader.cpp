// The XLSX reader: the workbook part for the sheet list, the relationships
// for each sheet's part, the shared strings, the cell styles (to tell date
// and time cells from plain numbers) and each worksheet's sheetData, all
// streamed from the zip package through expat.
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "format_readers.h"
#include "opc_package.h"
#include "xml_writer.h"

namespace borelith::excel {
namespace {

// How a cell style shows numbers.
enum class Temporal : std::uint8_t { None, Date, Duration };

// The built-in number formats that show dates and times (45 to 47 are
// times of day or elapsed time; 27 to 36 and 50 to 58 are East Asian dates).
Temporal builtin_format(std::uint32_t id) {
  if (id == 46) return Temporal::Duration;  // [h]:mm:ss
  if ((id >= 14 && id <= 22) || id == 45 || id == 47 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return Temporal::Date;
  return Temporal::None;
}

// A format code shows a date or time when a d, m, y, h or s stands outside
// quoted text, escapes and brackets; elapsed time ([h], [mm], [ss]) makes it
// a duration.
Temporal format_code_kind(std::string_view code) {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown, padded or repeated as it is
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
        return Temporal::Duration;
      i = close;
    } else {
      switch (c) {
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
        case 'h': case 'H': case 's': case 'S':
          date = true;
          break;
        default: break;
      }
    }
  }
  return date ? Temporal::Date : Temporal::None;
}

std::optional<std::uint64_t> unsigned_value(std::string_view text) {
  std::uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

bool flag_value(const char* text) {
  return text != nullptr && (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0);
}

// "A1" to 0-based (row, column); fails past XFD1048576.
Expected<std::pair<std::uint32_t, std::uint32_t>, std::string> cell_reference(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t column = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    if (column <= kMaxColumns) column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
  }
  const std::size_t letters = i;
  std::uint64_t row = 0;
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i)
    if (row <= kMaxRows) row = row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
  if (letters == 0 || i == letters || i != ref.size() || row == 0)
    return unexpected("the cell reference \"" + std::string(ref) + "\" is not a cell");
  if (column > kMaxColumns || row > kMaxRows)
    return unexpected("the cell reference " + std::string(ref) + " lies past the last cell XFD1048576");
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

// ---- workbook.xml ------------------------------------------------------------

struct SheetEntry {
  std::string name;
  std::string relationship;
};

class WorkbookHandler final : public XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      const char* sheet_name = find_attribute(attributes, "name");
      const char* id = find_attribute(attributes, "id");
      if (sheet_name == nullptr) return unexpected(std::string("a sheet without a name"));
      sheets.push_back(SheetEntry{sheet_name, id == nullptr ? "" : id});
    } else if (name == "workbookPr") {
      date1904 = flag_value(find_attribute(attributes, "date1904"));
    }
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view) override { return Ok{}; }
};

// ---- sharedStrings.xml -------------------------------------------------------

// Each <si> is one text: its <t> elements, directly or in rich-text runs,
// joined; phonetic guides (<rPh>) are not part of it. The declared count is
// not used.
class SharedStringsHandler final : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedStrings& out) : out_(&out) {}

  Expected<void, std::string> start(std::string_view name, const char**) override {
    if (name == "si") {
      in_item_ = true;
      text_.clear();
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && in_item_ && phonetic_ == 0) {
      in_text_ = true;
      raw_.clear();
    }
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view name) override {
    if (name == "t" && in_text_) {
      in_text_ = false;
      decode_cell_escapes(raw_, text_);
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      out_->append(text_);
      out_->finish_item();
    }
    return Ok{};
  }
  void text(std::string_view chars) override {
    if (in_text_) raw_ += chars;
  }

 private:
  SharedStrings* out_;
  bool in_item_ = false;
  bool in_text_ = false;
  int phonetic_ = 0;
  std::string raw_;
  std::string text_;
};

// ---- styles.xml --------------------------------------------------------------

class StylesHandler final : public XmlHandler {
 public:
  std::vector<std::uint32_t> cell_formats;  // number format id of each cell style
  std::unordered_map<std::uint32_t, Temporal> custom;

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    if (name == "numFmt") {
      const char* id = find_attribute(attributes, "numFmtId");
      const char* code = find_attribute(attributes, "formatCode");
      if (id != nullptr && code != nullptr)
        if (auto v = unsigned_value(id); v && *v <= UINT32_MAX)
          custom[static_cast<std::uint32_t>(*v)] = format_code_kind(code);
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      const char* id = find_attribute(attributes, "numFmtId");
      const auto v = id == nullptr ? std::nullopt : unsigned_value(id);
      cell_formats.push_back(v && *v <= UINT32_MAX ? static_cast<std::uint32_t>(*v) : 0);
    }
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
    return Ok{};
  }

  // What each cell style (by index) makes of a number.
  std::vector<Temporal> temporal_styles() const {
    std::vector<Temporal> out;
    out.reserve(cell_formats.size());
    for (const std::uint32_t id : cell_formats) {
      const auto it = custom.find(id);
      out.push_back(it != custom.end() ? it->second : builtin_format(id));
    }
    return out;
  }

 private:
  bool in_cell_xfs_ = false;
};

// ---- worksheet ---------------------------------------------------------------

// The t attribute of a cell.
enum class CellType { Number, Shared, Inline, FormulaText, Boolean, Error, Date };

CellType cell_type(std::string_view t) {
  if (t == "s") return CellType::Shared;
  if (t == "inlineStr") return CellType::Inline;
  if (t == "str") return CellType::FormulaText;
  if (t == "b") return CellType::Boolean;
  if (t == "e") return CellType::Error;
  if (t == "d") return CellType::Date;
  return CellType::Number;
}

class SheetHandler final : public XmlHandler {
 public:
  SheetHandler(SheetCellsBuilder& cells, const SharedStrings& shared, const std::vector<Temporal>& styles,
               bool date1904)
      : cells_(&cells), shared_(&shared), styles_(&styles), date1904_(date1904) {}

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    if (!in_data_) {
      if (name == "sheetData") in_data_ = true;
      return Ok{};
    }
    if (name == "c") return start_cell(attributes);
    if (name == "row") return start_row(attributes);
    if (!in_cell_) return Ok{};
    if (name == "v") {
      capture_ = &value_;
    } else if (name == "is") {
      in_inline_ = true;
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && in_inline_ && phonetic_ == 0) {
      capture_ = &inline_;
    }
    return Ok{};
  }

  Expected<void, std::string> end(std::string_view name) override {
    if (!in_data_) return Ok{};
    if (name == "v" || name == "t") {
      capture_ = nullptr;
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (name == "c") {
      in_cell_ = false;
      return finish_cell();
    } else if (name == "sheetData") {
      in_data_ = false;
    }
    return Ok{};
  }

  void text(std::string_view chars) override {
    if (capture_ != nullptr) *capture_ += chars;
  }

 private:
  Expected<void, std::string> start_row(const char** attributes) {
    if (const char* r = find_attribute(attributes, "r")) {
      const auto n = unsigned_value(r);
      if (!n || *n == 0) return unexpected("the row number \"" + std::string(r) + "\" is not a row");
      if (*n > kMaxRows) return unexpected("row " + std::string(r) + " lies past the last row 1048576");
      row_ = static_cast<std::uint32_t>(*n - 1);
    } else {
      row_ = seen_row_ ? row_ + 1 : 0;
      if (row_ >= kMaxRows) return unexpected(std::string("the sheet has rows past the last row 1048576"));
    }
    seen_row_ = true;
    next_column_ = 0;
    return Ok{};
  }

  Expected<void, std::string> start_cell(const char** attributes) {
    in_cell_ = true;
    capture_ = nullptr;
    in_inline_ = false;
    phonetic_ = 0;
    value_.clear();
    inline_.clear();
    type_ = CellType::Number;
    style_ = 0;
    // One pass over the attributes: this runs once per cell.
    const char* r = nullptr;
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view name = local_name(*a);
      if (name == "r") {
        r = a[1];
      } else if (name == "t") {
        type_ = cell_type(a[1]);
      } else if (name == "s") {
        if (auto v = unsigned_value(a[1])) style_ = *v;
      }
    }
    if (r != nullptr) {
      auto place = cell_reference(r);
      if (!place) return unexpected(std::move(place.error()));
      cell_row_ = place->first;
      cell_column_ = place->second;
    } else {
      cell_row_ = row_;
      cell_column_ = next_column_;
      if (cell_column_ >= kMaxColumns)
        return unexpected(std::string("a row has cells past the last column XFD"));
    }
    next_column_ = cell_column_ + 1;
    return Ok{};
  }

  Expected<void, std::string> add(const CellValue& value) {
    if (!cells_->add(cell_row_, cell_column_, value))
      return unexpected(std::string("the sheet holds more cells or text than can be read"));
    return Ok{};
  }

  Expected<void, std::string> add_text(std::string_view raw, CellKind kind = CellKind::Text) {
    if (raw.find("_x") == std::string_view::npos) return add(CellValue::of_text(raw, kind));
    decoded_.clear();
    decode_cell_escapes(raw, decoded_);
    return add(CellValue::of_text(decoded_, kind));
  }

  Expected<void, std::string> finish_cell() {
    switch (type_) {
      case CellType::Shared: return add_shared();
      case CellType::Inline: return add_text(inline_);
      case CellType::FormulaText: return add_text(value_);
      case CellType::Boolean:
        if (value_ == "1" || value_ == "true") return add(CellValue::of_boolean(true));
        if (value_ == "0" || value_ == "false") return add(CellValue::of_boolean(false));
        return add_text(value_);
      case CellType::Error:
        if (const auto error = cell_error_from_code(value_)) return add(CellValue::of_error(*error));
        return add_text(value_);
      case CellType::Date: return add_text(value_, CellKind::DateTimeIso);
      case CellType::Number: return add_number();
    }
    return Ok{};
  }

  Expected<void, std::string> add_shared() {
    if (value_.empty()) return Ok{};
    const auto index = unsigned_value(value_);
    if (!index) return unexpected("the shared string index \"" + value_ + "\" is not a number");
    if (*index >= shared_->size())
      return unexpected("shared string index " + value_ + " is out of range (the workbook has " +
                        std::to_string(shared_->size()) + " shared strings)");
    if (!cells_->add_shared(cell_row_, cell_column_, *index))
      return unexpected(std::string("the sheet holds more cells than can be read"));
    return Ok{};
  }

  // A number ("n", no type, or a type this reader does not know).
  Expected<void, std::string> add_number() {
    if (value_.empty()) return inline_.empty() ? Ok{} : add_text(inline_);
    double x = 0;
    const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), x, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr != value_.data() + value_.size()) return add_text(value_);
    if (r.ec == std::errc::result_out_of_range) return add_text(value_);
    const Temporal t = style_ < styles_->size() ? (*styles_)[style_] : Temporal::None;
    if (t != Temporal::None) return add(CellValue::of_serial(x, date1904_, t == Temporal::Duration));
    return add(CellValue::of_float(x));
  }

  SheetCellsBuilder* cells_;
  const SharedStrings* shared_;
  const std::vector<Temporal>* styles_;
  bool date1904_;

  bool in_data_ = false;
  bool seen_row_ = false;
  std::uint32_t row_ = 0;
  std::uint32_t next_column_ = 0;

  bool in_cell_ = false;
  bool in_inline_ = false;
  int phonetic_ = 0;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_column_ = 0;
  CellType type_ = CellType::Number;
  std::uint64_t style_ = 0;
  std::string* capture_ = nullptr;
  std::string value_;
  std::string inline_;
  std::string decoded_;
};

// ---- the reader --------------------------------------------------------------

class XlsxReader final : public WorkbookReader {
 public:
  XlsxReader(std::unique_ptr<ZipReader> package, std::vector<std::string> names, std::vector<std::string> parts,
             std::string shared_part, std::string styles_part, bool date1904)
      : package_(std::move(package)),
        names_(std::move(names)),
        parts_(std::move(parts)),
        shared_part_(std::move(shared_part)),
        styles_part_(std::move(styles_part)),
        date1904_(date1904) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Expected<SheetCells, std::string> read_sheet(std::size_t index) override {
    if (auto ok = load_shared_parts(); !ok) return unexpected(std::move(ok.error()));
    SheetCellsBuilder cells(shared_);
    if (!parts_[index].empty()) {
      SheetHandler handler(cells, *shared_, styles_, date1904_);
      if (auto ok = read_xml_part(*package_, parts_[index], handler); !ok) return unexpected(std::move(ok.error()));
    }
    return std::move(cells).finish();
  }

 private:
  // The shared strings and styles, read once, when the first sheet is read.
  Expected<void, std::string> load_shared_parts() {
    if (shared_) return Ok{};
    auto shared = std::make_shared<SharedStrings>();
    if (!shared_part_.empty()) {
      SharedStringsHandler handler(*shared);
      if (auto ok = read_xml_part(*package_, shared_part_, handler); !ok) return ok;
    }
    if (!styles_part_.empty()) {
      StylesHandler handler;
      if (auto ok = read_xml_part(*package_, styles_part_, handler); !ok) return ok;
      styles_ = handler.temporal_styles();
    }
    shared_ = std::move(shared);
    return Ok{};
  }

  std::unique_ptr<ZipReader> package_;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;  // "" for a sheet without cells (a chart sheet)
  std::string shared_part_;
  std::string styles_part_;
  bool date1904_;
  std::shared_ptr<const SharedStrings> shared_;
  std::vector<Temporal> styles_;
};

}  // namespace

Expected<std::unique_ptr<WorkbookReader>, std::string> open_xlsx(std::unique_ptr<ZipReader> package,
                                                                 std::string workbook_part) {
  WorkbookHandler workbook;
  if (auto ok = read_xml_part(*package, workbook_part, workbook); !ok) return unexpected(std::move(ok.error()));
  auto relationships = read_relationships(*package, workbook_part);
  if (!relationships) return unexpected(std::move(relationships.error()));

  std::string shared_part;
  std::string styles_part;
  std::unordered_map<std::string_view, const Relationship*> by_id;
  for (const Relationship& r : *relationships) {
    if (r.kind == "sharedStrings" && package->contains(r.target)) shared_part = r.target;
    if (r.kind == "styles" && package->contains(r.target)) styles_part = r.target;
    by_id.emplace(r.id, &r);
  }
  std::vector<std::string> names;
  std::vector<std::string> parts;
  names.reserve(workbook.sheets.size());
  parts.reserve(workbook.sheets.size());
  for (SheetEntry& sheet : workbook.sheets) {
    // Chart sheets, and sheets whose relationship is missing, have no cells.
    std::string part;
    if (const auto it = by_id.find(sheet.relationship); it != by_id.end()) {
      const Relationship& r = *it->second;
      if (r.kind == "worksheet" || r.kind == "dialogsheet" || r.kind == "macrosheet" || r.kind == "xlMacrosheet") {
        if (!package->contains(r.target))
          return unexpected("sheet " + sheet.name + ": its part " + r.target + " is missing from the package");
        part = r.target;
      }
    }
    names.push_back(std::move(sheet.name));
    parts.push_back(std::move(part));
  }
  return std::unique_ptr<WorkbookReader>(new XlsxReader(std::move(package), std::move(names), std::move(parts),
                                                        std::move(shared_part), std::move(styles_part),
                                                        workbook.date1904));
}

}  // namespace borelith::excel
