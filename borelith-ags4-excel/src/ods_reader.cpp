// The ODS reader: the tables of content.xml in an OpenDocument spreadsheet,
// streamed from the zip package through expat.
//
// Opening reads content.xml once for the sheet names. The cells are read in
// a second pass that pauses after the sheet asked for and goes on from
// there for the next one, so that all the sheets together cost one pass and
// only one sheet's cells are held at a time.
//
// Spreadsheet programs compress runs of equal cells and rows into one
// element with a repeat count, and end every sheet with about a million
// empty rows of 16,384 empty cells. Empty repeats only move the position
// on; repeats of a non-empty cell or row are stored one by one, but only
// inside the sheet's bounds and within one budget for the whole workbook.
#include <charconv>
#include <map>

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

// Elements inside a paragraph whose text is not the cell's: comments,
// notes and the text of shapes.
bool is_foreign(std::string_view name) {
  return name == "annotation" || name == "note" || name == "frame" || name == "custom-shape";
}

// One non-empty cell of the row being read; its text lies in the row's pool.
struct RowCell {
  std::uint32_t column;
  CellValue value;  // text kinds: `text` unset, see offset and length
  std::size_t text_offset;
  std::size_t text_length;
};

// Reads content.xml: the table names, and in the cell pass the cells of the
// tables from `wanted` on.
class ContentHandler final : public XmlHandler {
 public:
  ContentHandler(bool names_only, std::uint64_t budget) : names_only_(names_only), budget_(budget) {}

  std::vector<std::string> names;

  // The tables read so far at or after the one wanted, by index.
  std::map<std::size_t, SheetCellsBuilder> sheets;
  std::size_t wanted = 0;
  std::size_t tables_ended = 0;

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (depth_ == 1) names_.bind(attributes);
    if (in_cell_) return start_in_cell(name, attributes);
    if (table_depth_ == 0) {
      if (name == "spreadsheet" && spreadsheet_depth_ == 0) {
        spreadsheet_depth_ = depth_;
      } else if (name == "table" && spreadsheet_depth_ != 0 && depth_ == spreadsheet_depth_ + 1) {
        start_table(attribute(attributes, names_.table_name));
      }
      return Ok{};
    }
    if (names_only_ || !storing_) return Ok{};
    if (name == "table-row") {
      in_row_ = true;
      row_repeat_ = count_attribute(attribute(attributes, names_.rows_repeated));
      column_ = 0;
      row_cells_.clear();
      row_pool_.clear();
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
      ++tables_ended;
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
    if (capturing()) text_ += chars;
  }

 private:
  bool capturing() const { return in_cell_ && paragraph_depth_ != 0 && foreign_depth_ == 0; }

  void start_table(const char* name) {
    table_depth_ = depth_;
    const std::size_t index = tables_started_++;
    if (names_only_) {
      names.push_back(name == nullptr ? std::string() : std::string(name));
      return;
    }
    row_ = 0;
    in_row_ = false;
    storing_ = index >= wanted;
    if (storing_) current_ = &sheets.try_emplace(index).first->second;
  }

  void start_cell(const char** attributes) {
    in_cell_ = true;
    cell_depth_ = depth_;
    paragraph_depth_ = 0;
    foreign_depth_ = 0;
    paragraphs_ = 0;
    text_.clear();
    cell_repeat_ = count_attribute(attribute(attributes, names_.columns_repeated));
    auto copy = [&](const std::string& qualified, std::string& out) {
      const char* v = attribute(attributes, qualified);
      out = v == nullptr ? "" : v;
      return v != nullptr;
    };
    copy(names_.value_type, value_type_);
    copy(names_.calc_value_type, calc_value_type_);
    has_value_ = false;
    if (value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency") {
      has_value_ = copy(names_.value, value_);
    } else if (value_type_ == "date") {
      has_value_ = copy(names_.date_value, value_);
    } else if (value_type_ == "time") {
      has_value_ = copy(names_.time_value, value_);
    } else if (value_type_ == "boolean") {
      has_value_ = copy(names_.boolean_value, value_);
    } else if (value_type_ == "string") {
      has_value_ = copy(names_.string_value, value_);
    }
  }

  Expected<void, std::string> start_in_cell(std::string_view name, const char** attributes) {
    if (foreign_depth_ != 0) return Ok{};
    if (is_foreign(name)) {
      foreign_depth_ = depth_;
    } else if ((name == "p" || name == "h") && depth_ == cell_depth_ + 1) {
      // The paragraphs of a cell are its lines.
      if (paragraphs_++ > 0) text_ += '\n';
      paragraph_depth_ = depth_;
    } else if (capturing()) {
      if (name == "s") {
        const std::uint64_t spaces = count_attribute(attribute(attributes, names_.space_count));
        if (!spend(spaces)) return over_budget();
        text_.append(static_cast<std::size_t>(spaces), ' ');
      } else if (name == "tab") {
        text_ += '\t';
      } else if (name == "line-break") {
        text_ += '\n';
      }
    }
    return Ok{};
  }

  // The cell just ended, from its typed value or else its text.
  CellValue cell_value() {
    if (calc_value_type_ == "error")
      if (const auto error = cell_error_from_code(text_)) return CellValue::of_error(*error);
    if (has_value_) {
      if (value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency") {
        double x = 0;
        const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), x);
        if (r.ec == std::errc() && r.ptr == value_.data() + value_.size()) return CellValue::of_float(x);
      } else if (value_type_ == "date") {
        return CellValue::of_text(value_, CellKind::DateTimeIso);
      } else if (value_type_ == "time") {
        return CellValue::of_text(value_, CellKind::DurationIso);
      } else if (value_type_ == "boolean") {
        if (value_ == "true") return CellValue::of_boolean(true);
        if (value_ == "false") return CellValue::of_boolean(false);
      } else {
        return CellValue::of_text(value_);
      }
    }
    return CellValue::of_text(text_);
  }

  Expected<void, std::string> finish_cell() {
    const CellValue value = cell_value();
    const bool has_text = value.kind == CellKind::Text || value.kind == CellKind::DateTimeIso ||
                          value.kind == CellKind::DurationIso;
    if (value.kind == CellKind::Empty || (has_text && value.text.empty())) {
      column_ = column_ + cell_repeat_ < column_ ? UINT64_MAX : column_ + cell_repeat_;
      return Ok{};
    }
    if (column_ >= kMaxColumns || cell_repeat_ > kMaxColumns - column_)
      return unexpected("a cell in row " + std::to_string(row_ + 1) + " lies past the last column XFD");
    RowCell cell{0, value, 0, 0};
    if (has_text) {
      cell.text_offset = row_pool_.size();
      cell.text_length = value.text.size();
      row_pool_ += value.text;
      cell.value.text = {};
    }
    for (std::uint64_t k = 0; k < cell_repeat_; ++k) {
      if (k > 0 && !spend(kCellCost + cell.text_length)) return over_budget();
      cell.column = static_cast<std::uint32_t>(column_ + k);
      row_cells_.push_back(cell);
    }
    column_ += cell_repeat_;
    return Ok{};
  }

  Expected<void, std::string> finish_row() {
    if (row_cells_.empty()) {
      row_ = row_ + row_repeat_ < row_ ? UINT64_MAX : row_ + row_repeat_;
      return Ok{};
    }
    if (row_ >= kMaxRows || row_repeat_ > kMaxRows - row_)
      return unexpected("row " + std::to_string(row_ + 1) + " and its repeats lie past the last row 1048576");
    std::uint64_t row_cost = 0;
    for (const RowCell& c : row_cells_) row_cost += kCellCost + c.text_length;
    for (std::uint64_t r = 0; r < row_repeat_; ++r) {
      if (r > 0 && !spend(row_cost)) return over_budget();
      for (const RowCell& c : row_cells_) {
        CellValue v = c.value;
        if (c.text_length > 0) v.text = std::string_view(row_pool_).substr(c.text_offset, c.text_length);
        if (!current_->add(static_cast<std::uint32_t>(row_ + r), c.column, v))
          return unexpected(std::string("the sheet holds more cells or text than can be read"));
      }
    }
    row_ += row_repeat_;
    return Ok{};
  }

  bool spend(std::uint64_t cost) {
    if (cost > budget_) return false;
    budget_ -= cost;
    return true;
  }

  Expected<void, std::string> over_budget() const {
    return unexpected(std::string("repeated cells expand to more than the workbook's cells can be; refused as a "
                                  "likely cell bomb"));
  }

  bool names_only_;
  std::uint64_t budget_;
  OdsNames names_;
  std::size_t depth_ = 0;
  std::size_t spreadsheet_depth_ = 0;
  std::size_t table_depth_ = 0;
  std::size_t tables_started_ = 0;
  bool storing_ = false;
  SheetCellsBuilder* current_ = nullptr;

  bool in_row_ = false;
  std::uint64_t row_ = 0;
  std::uint64_t row_repeat_ = 1;
  std::uint64_t column_ = 0;
  std::vector<RowCell> row_cells_;
  std::string row_pool_;

  bool in_cell_ = false;
  std::size_t cell_depth_ = 0;
  std::size_t paragraph_depth_ = 0;
  std::size_t foreign_depth_ = 0;
  std::size_t paragraphs_ = 0;
  std::uint64_t cell_repeat_ = 1;
  std::string value_type_;
  std::string calc_value_type_;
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
  OdsReader(std::unique_ptr<ZipReader> package, std::vector<std::string> names, std::uint64_t content_size)
      : package_(std::move(package)), names_(std::move(names)) {
    // Repeats may store, over the whole workbook, twice what content.xml
    // holds, and at least 32 MiB.
    budget_ = std::max<std::uint64_t>(std::uint64_t{32} << 20, 2 * content_size);
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Expected<SheetCells, std::string> read_sheet(std::size_t index) override {
    // Sheets are read in order in one pass; going back starts it again.
    if (!pass_ || index < next_) {
      // One entry of the archive is read at a time.
      pass_.reset();
      entry_.reset();
      auto entry = package_->open_entry("content.xml");
      if (!entry) return unexpected("content.xml: " + entry.error());
      entry_ = std::move(*entry);
      handler_ = std::make_unique<ContentHandler>(false, budget_);
      pass_ = std::make_unique<XmlReader>(*handler_);
      ended_ = false;
    }
    next_ = index + 1;
    handler_->wanted = index;
    for (auto it = handler_->sheets.begin(); it != handler_->sheets.end() && it->first < index;)
      it = handler_->sheets.erase(it);
    while (handler_->tables_ended <= index && !ended_) {
      auto piece = entry_->next();
      if (!piece) return unexpected("content.xml: " + piece.error());
      ended_ = piece->empty();
      if (auto ok = pass_->feed(*piece, ended_); !ok) return unexpected("content.xml: " + ok.error());
    }
    const auto it = handler_->sheets.find(index);
    if (handler_->tables_ended <= index || it == handler_->sheets.end())
      return unexpected(std::string("content.xml holds fewer tables than on the first reading"));
    SheetCells cells = std::move(it->second).finish();
    handler_->sheets.erase(it);
    return cells;
  }

 private:
  std::unique_ptr<ZipReader> package_;
  std::vector<std::string> names_;
  std::uint64_t budget_ = 0;
  std::size_t next_ = 0;
  // The cell pass: content.xml being inflated, its parser and what it gathers.
  std::unique_ptr<ZipEntryReader> entry_;
  std::unique_ptr<ContentHandler> handler_;
  std::unique_ptr<XmlReader> pass_;
  bool ended_ = false;
};

}  // namespace

Expected<std::unique_ptr<WorkbookReader>, std::string> open_ods(std::unique_ptr<ZipReader> package) {
  if (package->contains("META-INF/manifest.xml")) {
    ManifestHandler manifest;
    if (auto ok = read_xml_part(*package, "META-INF/manifest.xml", manifest); !ok)
      return unexpected(std::move(ok.error()));
    if (manifest.encrypted) return unexpected(std::string(kPasswordProtected));
  }
  if (!package->contains("content.xml")) return unexpected(std::string("the package has no content.xml"));
  ContentHandler names(true, 0);
  std::uint64_t content_size = 0;
  if (auto ok = read_xml_part(*package, "content.xml", names, &content_size); !ok)
    return unexpected(std::move(ok.error()));
  // The cells are read in a second pass over content.xml, which the budget
  // counts as it counted the first.
  package->add_budget(content_size);
  return std::unique_ptr<WorkbookReader>(new OdsReader(std::move(package), std::move(names.names), content_size));
}

}  // namespace borelith::excel
