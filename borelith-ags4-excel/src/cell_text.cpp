/*
 * Renders a CellValue as text: integers and whole floats as exact digits, other floats and
 * date-time serials through shortest_positional_text, ISO texts as stored, booleans as true or
 * false, errors by their enum names. It also maps Excel's error codes back to CellError and
 * collects a row's texts for chosen columns.
 */
#include <borelith/excel/cell_text.h>
#include <borelith/types/number.h>

#include <charconv>
#include <cmath>

namespace borelith::excel {

std::optional<CellError> cell_error_from_code(std::string_view code) {
  static constexpr std::pair<std::string_view, CellError> kCodes[] = {
      {"#DIV/0!", CellError::Div0}, {"#N/A", CellError::NA},     {"#NAME?", CellError::Name},
      {"#NULL!", CellError::Null},  {"#NUM!", CellError::Num},   {"#REF!", CellError::Ref},
      {"#VALUE!", CellError::Value}, {"#GETTING_DATA", CellError::GettingData},
  };
  // Exact, case-sensitive match, so any other spelling such as "#n/a" gives nullopt.
  for (const auto& [text, error] : kCodes)
    if (text == code) return error;
  return std::nullopt;
}

namespace {

std::string_view error_name(CellError e) {
  switch (e) {
    case CellError::Div0: return "Div0";
    case CellError::NA: return "NA";
    case CellError::Name: return "Name";
    case CellError::Null: return "Null";
    case CellError::Num: return "Num";
    case CellError::Ref: return "Ref";
    case CellError::Value: return "Value";
    case CellError::GettingData: return "GettingData";
  }
  // Reached only for a value outside the named enumerators.
  return "NA";
}

void assign_integer(std::string& out, std::int64_t v) {
  // 24 bytes hold the longest int64, "-9223372036854775808" (20 characters), so to_chars succeeds
  // and r.ptr marks the end.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.assign(buf, r.ptr);
}

}  // namespace

// Assigns into out, so a caller reusing one string across many cells keeps its buffer.
void assign_cell_text(std::string& out, const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::Empty: out.clear(); return;
    case CellKind::Integer: assign_integer(out, cell.integer); return;
    case CellKind::Float: {
      // A whole number in [-2^63, 2^63) is an int64 and written exactly;
      // 2^63 itself is left out: converting it would give 2^63 - 1, a
      // different number.
      const double x = cell.number;
      if (std::isfinite(x) && x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
        assign_integer(out, static_cast<std::int64_t>(x));
      } else {
        out = shortest_positional_text(x);
      }
      return;
    }
    case CellKind::Text:
    case CellKind::DateTimeIso:
    case CellKind::DurationIso: out.assign(cell.text); return;
    case CellKind::Boolean: out.assign(cell.boolean ? "true" : "false"); return;
    // The serial is written as its number (45000.5 stays 45000.5), not as a date.
    case CellKind::DateTimeSerial: out = shortest_positional_text(cell.number); return;
    case CellKind::Error: out.assign(error_name(cell.error)); return;
  }
}

std::string cell_to_text(const CellValue& cell) {
  std::string out;
  assign_cell_text(out, cell);
  return out;
}

std::vector<std::string> sheet_row_texts(const SheetCells& sheet, const SheetCells::Row& row,
                                         std::span<const std::uint32_t> columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  // One text per listed column, in the given order; a column listed twice gives its text twice.
  for (const std::uint32_t column : columns) out.push_back(cell_to_text(sheet.at(row, column)));
  return out;
}

}  // namespace borelith::excel
