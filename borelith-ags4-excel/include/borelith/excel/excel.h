// The spreadsheet bridge: AGS4 to an XLSX workbook with one worksheet per
// group, and a workbook back to AGS4, in memory or between files.
//
// A worksheet holds one group: a tag column (HEADING, UNIT, TYPE, DATA) on
// the left, the headings across the first row, the units and types in the
// next two rows and one row per DATA row below, every cell a text cell
// exactly as the AGS4 file has it. The way back accepts that layout from
// any sheet of any supported workbook, renders numeric columns to the
// precision their TYPE asks for where that changes no value written as a
// text, writes dates and spans as their DT or T column's UNIT asks, and
// folds each run of CR and LF in a cell to a space
// (borelith/excel/cell_text.h); a value changed or kept against its TYPE
// or UNIT, and a line break folded, is reported once per sheet and column
// with the count and the first row.
//
// Every failure is a CodecError of kind Schema, but for an output file that
// is the input file (same_file_refusal), refused as SameFile before the
// conversion. The file doors convert first and write only a finished
// conversion, through a staged write, so a failure never touches the output
// file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/core/codec_error.h>
#include <borelith/platform/expected.h>

namespace borelith::excel {

class WorkbookReader;

struct ExcelStats {
  std::uint64_t sheets_written = 0;  // worksheets written, or sheets converted to groups
  std::uint64_t rows_written = 0;    // DATA rows, over all sheets
  std::vector<std::string> warnings;  // in the order they arose
};

// The output of a conversion, held in pieces that read as one byte string
// when laid end to end (a large output is never copied to grow it).
struct Converted {
  std::vector<std::string> pieces;
  ExcelStats stats;

  std::size_t size() const;
  std::string joined() const;
};

// A workbook (XLSX, XLS, XLSB or ODS) to AGS4 text. Every sheet with a tag
// column headed HEADING becomes the group named by the sheet; other sheets,
// columns and rows are dropped with a warning.
Expected<Converted, CodecError> convert_workbook_to_ags4(std::string_view data, bool format_numeric_columns);
// The same for a workbook already opened (open_workbook, workbook_reader.h).
Expected<Converted, CodecError> convert_workbook_to_ags4(WorkbookReader& reader, bool format_numeric_columns);
Expected<ExcelStats, CodecError> xlsx_file_to_ags4_file(const std::string& input_file, const std::string& output_file,
                                                        bool format_numeric_columns);

// AGS4 bytes (read by the raw read codec with the two read options) to an
// XLSX workbook: the worksheets follow `ordered_keys` when given (a listed
// group the document lacks is skipped with a warning), else the document's
// group order.
Expected<Converted, CodecError> convert_ags4_to_xlsx(std::string_view data,
                                                     const std::optional<std::vector<std::string>>& ordered_keys,
                                                     bool recover_duplicate_headings, bool truncate_excess_fields);
Expected<ExcelStats, CodecError> ags4_file_to_xlsx_file(const std::string& input_file, const std::string& output_file,
                                                        const std::optional<std::vector<std::string>>& ordered_keys,
                                                        bool recover_duplicate_headings, bool truncate_excess_fields);

}  // namespace borelith::excel
