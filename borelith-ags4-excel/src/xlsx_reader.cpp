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

// Parses the whole text as a decimal unsigned 64-bit number. Empty text, a sign, spaces, trailing
// characters or overflow give nullopt, so "12a" fails and "12" gives 12.
std::optional<std::uint64_t> unsigned_value(std::string_view text) {
  std::uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Only the exact texts "1" and "true" count as set. A null pointer or any other text, such as
// "True", counts as unset.
bool flag_value(const char* text) {
  return text != nullptr && (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0);
}

// "A1" to 0-based (row, column); fails past XFD1048576.
Expected<std::pair<std::uint32_t, std::uint32_t>, std::string> cell_reference(std::string_view ref) {
  // Letters give a base-26 column with A = 1, and digits give a 1-based row, so "B12" gives column
  // 2 and row 12, returned as (11, 1), and "aa1" gives column 27. Lowercase letters are folded to
  // uppercase first.
  std::size_t i = 0;
  std::uint64_t column = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    // Once the column passes kMaxColumns it stops growing, so long runs of letters cannot overflow
    // but still fail the range check below.
    if (column <= kMaxColumns) column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
  }
  const std::size_t letters = i;
  std::uint64_t row = 0;
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i)
    if (row <= kMaxRows) row = row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
  // Rejects text with no letters, no digits, anything after the digits (as in "A1B") or row 0 (as
  // in "A0").
  if (letters == 0 || i == letters || i != ref.size() || row == 0)
    return unexpected("the cell reference \"" + std::string(ref) + "\" is not a cell");
  if (column > kMaxColumns || row > kMaxRows)
    return unexpected("the cell reference " + std::string(ref) + " lies past the last cell XFD1048576");
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

// ---- workbook.xml ------------------------------------------------------------

class WorkbookHandler final : public XmlHandler {
 public:
  // Sheets in the order the workbook part lists them. A missing id is stored as an empty string,
  // while a missing name stops the read.
  std::vector<SheetEntry> sheets;
  bool date1904 = false;

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      const char* sheet_name = find_attribute(attributes, "name");
      const char* id = find_attribute(attributes, "id");
      if (sheet_name == nullptr) return unexpected(std::string("a sheet without a name"));
      sheets.push_back(SheetEntry{sheet_name, id == nullptr ? "" : id});
    } else if (name == "workbookPr") {
      // A later workbookPr element overrides an earlier one. The attribute counts as set only for
      // "1" or "true".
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

  // phonetic_ counts nested rPh elements. A t element is captured only inside an si and while no
  // rPh is open.
  Expected<void, std::string> start(std::string_view name, const char**) override {
    if (name == "si") {
      in_item_ = true;
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && in_item_ && phonetic_ == 0) {
      in_text_ = true;
      raw_.clear();
    }
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view name) override {
    // Each t is decoded and appended on its own, and finish_item closes the whole si. A refusal
    // from SharedStrings becomes the error that ends the read.
    if (name == "t" && in_text_) {
      in_text_ = false;
      text_.clear();
      decode_cell_escapes(raw_, text_);
      if (!out_->append(text_)) return unexpected(out_->refusal());
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      if (!out_->finish_item()) return unexpected(out_->refusal());
    }
    return Ok{};
  }
  void text(std::string_view chars) override {
    // Character data can arrive in several chunks, so the chunks are gathered in raw_ until the t
    // element closes.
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
  explicit StylesHandler(CellStyles& out) : styles_(&out) {}

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    // A custom number format is registered by its id wherever a numFmt element appears. An id that
    // is not a number, or is past UINT32_MAX, drops the format without an error.
    if (name == "numFmt") {
      const char* id = find_attribute(attributes, "numFmtId");
      const char* code = find_attribute(attributes, "formatCode");
      if (id != nullptr && code != nullptr)
        if (auto v = unsigned_value(id); v && *v <= UINT32_MAX) styles_->add_format(static_cast<std::uint32_t>(*v), code);
    } else if (name == "cellXfs") {
      // Only xf elements inside cellXfs are counted, not those in cellStyleXfs. Each one pushes
      // exactly one entry, so a cell's s attribute indexes style_formats by position.
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      const char* id = find_attribute(attributes, "numFmtId");
      const auto v = id == nullptr ? std::nullopt : unsigned_value(id);
      // A missing or unreadable numFmtId still pushes 0, so the positions after it stay aligned.
      styles_->style_formats.push_back(v && *v <= UINT32_MAX ? static_cast<std::uint32_t>(*v) : 0);
    }
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
    return Ok{};
  }

 private:
  CellStyles* styles_;
  bool in_cell_xfs_ = false;
};

// ---- worksheet ---------------------------------------------------------------

// The t attribute of a cell.
enum class CellType { Number, Shared, Inline, FormulaText, Boolean, Error, Date };

CellType cell_type(const char* t) {
  // Told by the first letter, then checked whole: this runs once per cell.
  const bool one_letter = t[0] != '\0' && t[1] == '\0';
  switch (t[0]) {
    case 's':
      if (one_letter) return CellType::Shared;
      if (text_is(t, "str")) return CellType::FormulaText;
      break;
    case 'i':
      if (text_is(t, "inlineStr")) return CellType::Inline;
      break;
    case 'b':
      if (one_letter) return CellType::Boolean;
      break;
    case 'e':
      if (one_letter) return CellType::Error;
      break;
    case 'd':
      if (one_letter) return CellType::Date;
      break;
  }
  // Any other value, such as "n" or "sx", is read as a number.
  return CellType::Number;
}

class SheetHandler final : public XmlHandler {
 public:
  // Only pointers are kept, so the builder, the shared strings and the styles must outlive the
  // handler.
  SheetHandler(SheetCellsBuilder& cells, const SharedStrings& shared, const std::vector<Temporal>& styles,
               bool date1904)
      : cells_(&cells), shared_(&shared), styles_(&styles), date1904_(date1904) {}

  // Elements are told apart by their length first: these run for every
  // element of the sheet.
  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    // Everything before sheetData (cols, sheetViews and the like) is skipped.
    if (!in_data_) {
      if (name == "sheetData") in_data_ = true;
      return Ok{};
    }
    switch (name.size()) {
      case 1:
        if (name[0] == 'c') return start_cell(attributes);
        if (!in_cell_) break;
        if (name[0] == 'v') {
          // Only the cached v value is captured. A one-letter element such as f (the formula)
          // matches no branch and is ignored.
          capture_ = &value_;
        } else if (name[0] == 't' && in_inline_ && phonetic_ == 0) {
          capture_ = &inline_;
        }
        break;
      case 2:
        if (in_cell_ && name == "is") in_inline_ = true;
        break;
      case 3:
        if (name == "row") return start_row(attributes);
        if (in_cell_ && name == "rPh") ++phonetic_;
        break;
    }
    return Ok{};
  }

  Expected<void, std::string> end(std::string_view name) override {
    if (!in_data_) return Ok{};
    switch (name.size()) {
      case 1:
        if (name[0] == 'c') {
          in_cell_ = false;
          // A too-long cell fails here, and any failure is prefixed with the cell's A1 name.
          auto ok = too_long_ ? unexpected("its text runs past " + std::to_string(kMaxCellText) + " bytes")
                              : finish_cell();
          if (!ok) return unexpected("cell " + cell_name(cell_row_, cell_column_) + ": " + ok.error());
          return ok;
        }
        // Closing v or t stops the capture. Closing f leaves capture_ as it is.
        if (name[0] == 'v' || name[0] == 't') capture_ = nullptr;
        break;
      case 2:
        if (name == "is") in_inline_ = false;
        break;
      case 3:
        if (name == "rPh") --phonetic_;
        break;
      default:
        // After sheetData closes, in_data_ is false again, so any elements after it are ignored.
        if (name == "sheetData") in_data_ = false;
        break;
    }
    return Ok{};
  }

  void text(std::string_view chars) override {
    if (capture_ == nullptr) return;
    // The check runs before the append, so a value can grow by one chunk past kMaxCellText before
    // the flag is set. The chunks after that are dropped.
    if (capture_->size() > kMaxCellText) {
      too_long_ = true;
      return;
    }
    *capture_ += chars;
  }

 private:
  Expected<void, std::string> start_row(const char** attributes) {
    if (const char* r = find_attribute(attributes, "r")) {
      const auto n = unsigned_value(r);
      if (!n || *n == 0) return unexpected("the row number \"" + std::string(r) + "\" is not a row");
      if (*n > kMaxRows) return unexpected("row " + std::string(r) + " lies past the last row 1048576");
      // A 1-based r becomes 0-based, so <row r="5"> sets row_ to 4.
      row_ = static_cast<std::uint32_t>(*n - 1);
    } else {
      // With no r, a row follows the previous one, or becomes row 0 if it is the first. Since row_
      // is below kMaxRows, the + 1 cannot overflow.
      row_ = seen_row_ ? row_ + 1 : 0;
      if (row_ >= kMaxRows) return unexpected(std::string("the sheet has rows past the last row 1048576"));
    }
    seen_row_ = true;
    // Cells without an r attribute start again at column A in each row.
    next_column_ = 0;
    return Ok{};
  }

  Expected<void, std::string> start_cell(const char** attributes) {
    // All per-cell state is reset here, so nothing from the previous cell leaks into this one.
    in_cell_ = true;
    capture_ = nullptr;
    too_long_ = false;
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
        // An s attribute that is not a number leaves the style at 0.
        if (auto v = unsigned_value(a[1])) style_ = *v;
      }
    }
    if (r != nullptr) {
      // An explicit r places the cell by its own row, even if that differs from the enclosing
      // row's number.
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
    // cell_column_ is below kMaxColumns here, so the next column without an r continues from this
    // cell.
    next_column_ = cell_column_ + 1;
    return Ok{};
  }

  Expected<void, std::string> add(const CellValue& value) {
    if (!cells_->add(cell_row_, cell_column_, value)) return unexpected(cells_->refusal());
    return Ok{};
  }

  Expected<void, std::string> add_text(std::string_view raw, CellKind kind = CellKind::Text) {
    std::string_view text = raw;
    // Decoding runs only when "_x" occurs. Otherwise the raw text is passed on without a copy.
    if (raw.find("_x") != std::string_view::npos) {
      decoded_.clear();
      decode_cell_escapes(raw, decoded_);
      text = decoded_;
    }
    if (!cells_->add_text(cell_row_, cell_column_, text, kind)) return unexpected(cells_->refusal());
    return Ok{};
  }

  Expected<void, std::string> finish_cell() {
    switch (type_) {
      case CellType::Shared: return add_shared();
      case CellType::Inline: return add_text(inline_);
      case CellType::FormulaText: return add_text(value_);
      case CellType::Boolean:
        // A boolean value other than 1, 0, true or false is kept as text.
        if (value_ == "1" || value_ == "true") return add(CellValue::of_boolean(true));
        if (value_ == "0" || value_ == "false") return add(CellValue::of_boolean(false));
        return add_text(value_);
      case CellType::Error:
        // An error code that cell_error_from_code does not know is kept as text.
        if (const auto error = cell_error_from_code(value_)) return add(CellValue::of_error(*error));
        return add_text(value_);
      // A date cell's value is kept as text, marked with the DateTimeIso kind.
      case CellType::Date: return add_text(value_, CellKind::DateTimeIso);
      case CellType::Number: return add_number();
    }
    return Ok{};
  }

  Expected<void, std::string> add_shared() {
    // An s cell with no v adds nothing, leaving the cell empty.
    if (value_.empty()) return Ok{};
    const auto index = unsigned_value(value_);
    if (!index) return unexpected("the shared string index \"" + value_ + "\" is not a number");
    // The index must be below the shared string count: with 5 shared strings, index 5 fails.
    if (*index >= shared_->size())
      return unexpected("shared string index " + value_ + " is out of range (the workbook has " +
                        std::to_string(shared_->size()) + " shared strings)");
    if (!cells_->add_shared(cell_row_, cell_column_, *index)) return unexpected(cells_->refusal());
    return Ok{};
  }

  // A number ("n", no type, or a type this reader does not know).
  Expected<void, std::string> add_number() {
    // With no v, inline text (an is element without t="inlineStr") is kept as text. A cell with
    // neither stays empty.
    if (value_.empty()) return inline_.empty() ? Ok{} : add_text(inline_);
    double x = 0;
    const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), x, std::chars_format::general);
    // Text that is not fully a number, such as "1.5x", is kept as text. So is a value out of
    // double range, such as "1e400".
    if (r.ec == std::errc::invalid_argument || r.ptr != value_.data() + value_.size()) return add_text(value_);
    if (r.ec == std::errc::result_out_of_range) return add_text(value_);
    // number_cell decides from the style index, the style formats and the date system whether the
    // number is a date or time.
    return add(number_cell(x, style_, *styles_, date1904_));
  }

  SheetCellsBuilder* cells_;
  const SharedStrings* shared_;
  const std::vector<Temporal>* styles_;
  bool date1904_;

  bool in_data_ = false;
  bool seen_row_ = false;
  // The current row, 0-based. Cells without an r use it.
  std::uint32_t row_ = 0;
  std::uint32_t next_column_ = 0;

  bool in_cell_ = false;
  bool too_long_ = false;  // the cell's text passed kMaxCellText
  bool in_inline_ = false;
  int phonetic_ = 0;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_column_ = 0;
  CellType type_ = CellType::Number;
  std::uint64_t style_ = 0;
  // Points at value_, at inline_ or at nothing. text appends only through it.
  std::string* capture_ = nullptr;
  std::string value_;
  std::string inline_;
  // Scratch space reused for decoding, so each cell does not allocate anew.
  std::string decoded_;
};

// ---- the reader --------------------------------------------------------------

class XlsxReader final : public PackageWorkbook {
 public:
  using PackageWorkbook::PackageWorkbook;

 private:
  Expected<void, std::string> read_shared_strings(const std::string& part, SharedStrings& out) override {
    SharedStringsHandler handler(out);
    // Each part is streamed through its own handler, which fills out.
    return read_xml_part(package(), part, handler);
  }
  Expected<void, std::string> read_styles(const std::string& part, CellStyles& out) override {
    StylesHandler handler(out);
    return read_xml_part(package(), part, handler);
  }
  Expected<void, std::string> read_cells(const std::string& part, const SheetContext& sheet,
                                         SheetCellsBuilder& out) override {
    SheetHandler handler(out, sheet.shared, sheet.styles, sheet.date1904);
    return read_xml_part(package(), part, handler);
  }
};

}  // namespace

// The workbook part is read first for the sheet list and the date system. locate_workbook_parts
// then resolves the other parts from it, and the package is moved into the reader.
Expected<std::unique_ptr<WorkbookReader>, std::string> open_xlsx(std::unique_ptr<ZipReader> package,
                                                                 std::string workbook_part) {
  WorkbookHandler workbook;
  if (auto ok = read_xml_part(*package, workbook_part, workbook); !ok) return unexpected(std::move(ok.error()));
  auto parts = locate_workbook_parts(*package, workbook_part, std::move(workbook.sheets));
  if (!parts) return unexpected(std::move(parts.error()));
  return std::unique_ptr<WorkbookReader>(new XlsxReader(std::move(package), std::move(*parts), workbook.date1904));
}

}  // namespace borelith::excel
