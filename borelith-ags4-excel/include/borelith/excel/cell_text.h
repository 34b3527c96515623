// How a spreadsheet cell becomes the text of an AGS4 field, and how the
// DATA cells of columns with a numeric TYPE (nDP, nSF, nSCI) are rendered to
// the precision the TYPE asks for.
//
// The numeric rendering works on the decimal digits of a cell's text and
// never through a binary float: "0.1" under 20DP is "0.10000000000000000000"
// and a 20-digit integer keeps its digits. Numeric cells reach it as their
// shortest round-trip text (cell_to_text), so a value typed as 0.1 in a
// spreadsheet is rounded as 0.1, not as the double nearest to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/excel/cell_value.h>
#include <borelith/excel/sheet_cells.h>

namespace borelith::excel {

// The text of a cell: integers in decimal; a whole float below 2^63 in
// magnitude as an integer ("3", "0" for -0.0), any other float and every
// date-time serial in the shortest form without exponent ("0.0000001"); texts unchanged; "true" or
// "false"; an error by its name ("NA" for #N/A, "Div0" for #DIV/0!, ...).
std::string cell_to_text(const CellValue& cell);
// The same text written over `out` (its storage reused).
void assign_cell_text(std::string& out, const CellValue& cell);

// The texts of a row's cells at the given columns (relative to the range's
// first column, ascending), "" where the row has no cell.
std::vector<std::string> sheet_row_texts(const SheetCells& sheet, const SheetCells::Row& row,
                                         std::span<const std::uint32_t> columns);
// The same as views, for writing a row out: a text cell's view borrows the
// sheet's storage, any other cell is rendered into its column's string of
// `scratch` (resized to the columns, reused from row to row); "" where the
// row has no cell.
void sheet_row_views(const SheetCells& sheet, const SheetCells::Row& row, std::span<const std::uint32_t> columns,
                     std::vector<std::string>& scratch, std::vector<std::string_view>& out);

// n when `text` is one or more ASCII digits (value within 64 bits) followed
// by `suffix`.
std::optional<std::uint64_t> parse_type_prefix(std::string_view text, std::string_view suffix);

struct NumericFormat {
  enum class Kind { DP, SF, SCI };
  Kind kind;
  unsigned digits;  // 0 to 30
};

// The rendering a TYPE text asks for: trimmed, ASCII-upper-cased, then "SCI",
// "SF" or "DP" after a digit count (capped at 30); none for any other TYPE.
std::optional<NumericFormat> numeric_format_of(std::string_view type);

// The cell rendered under `format`, or none when it is left alone: an empty
// cell, a text that is not wholly a number, and a number beyond the range a
// double can hold (magnitude from 1e309, or non-zero below 1e-324), which is
// kept as written rather than rounded to an infinity or to zero.
//   DP: n decimals. SCI: one digit, n decimals, "E" and the exponent.
//   SF: n significant figures; for zero "0" (or "-0").
// Rounding is on the exact decimal value, ties to the even digit, except for
// SF above the units (12345 under 3SF is 12300) where ties go away from zero.
// A negative value keeps its sign even when it rounds to zero ("-0.00").
// "nan" (any case) is "NaN"; an infinity is "inf" or "-inf".
std::optional<std::string> render_numeric_cell(std::string_view cell, NumericFormat format);

// The numeric column pass over one DATA row: cell i is rendered by
// formats[i] where there is one.
void format_numeric_row(std::span<const std::optional<NumericFormat>> formats, std::vector<std::string>& row);
// The same over views (sheet_row_views): a cell whose rendering differs
// from its text is rendered into its column's string of `scratch`.
void format_numeric_row(std::span<const std::optional<NumericFormat>> formats, std::span<std::string_view> row,
                        std::span<std::string> scratch);

}  // namespace borelith::excel
