// An XLSX workbook written in memory: worksheets of text cells with column
// widths, saved to bytes. No file is touched and no thread is started.
//
// A worksheet is streamed: its XML is deflated as its cells arrive, so a
// workbook never holds more than its compressed worksheets. That asks of the
// caller that a worksheet's column widths come before its first cell, that
// its cells come row by row and left to right, and that a worksheet takes
// no cell once the next one is added.
//
// Rows carry their number; a cell carries its reference ("B12") unless it
// directly follows the cell before it in its row, where the format lets
// readers count it on.
//
// Limits, as in spreadsheet programs: 1,048,576 rows, 16,384 columns,
// 32,767 characters (UTF-16 code units) in a cell, worksheet names of 1 to
// 31 characters without [ ] : * ? / \, not starting or ending with an
// apostrophe, and unique when compared without case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>

namespace borelith::excel {

class XlsxWriter {
 public:
  // zlib's levels: 1 is fastest; worksheet XML compresses well at any level.
  explicit XlsxWriter(int compression_level = 1);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // Adds a worksheet after the ones already added, named `name`.
  Expected<void, std::string> add_worksheet(std::string_view name);
  // The width of a column of the current worksheet, in character units.
  Expected<void, std::string> set_column_width(std::uint32_t column, double width);
  // A text cell of the current worksheet; the empty text stores nothing.
  Expected<void, std::string> write_string(std::uint32_t row, std::uint32_t column, std::string_view text);
  // The workbook as XLSX bytes; an empty worksheet "Sheet1" is added when
  // none was. Refuses two worksheet names that are equal without case.
  Expected<std::string, std::string> build();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace borelith::excel
