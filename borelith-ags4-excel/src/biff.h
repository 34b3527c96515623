// What the two binary Excel formats share: BIFF8 records in XLS and BIFF12
// records in XLSB keep numbers, errors and wide texts alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <borelith/excel/cell_value.h>
#include <borelith/platform/encoding.h>

namespace borelith::excel {

// An RK number: a 30-bit integer or the high 30 bits of a double, possibly
// to be divided by 100.
double rk_value(std::uint32_t rk);

// The error a BIFF error byte names (0x07 is #DIV/0!, 0x2A is #N/A, ...).
std::optional<CellError> biff_error(std::uint8_t code);

// UTF-16LE code units to UTF-8; an unpaired surrogate becomes U+FFFD.
class WideText {
 public:
  WideText() : decoder_(encoding_of(EncodingId::Utf16Le)) {}
  void append(std::string_view utf16le, std::string& out) { decoder_.decode_append(utf16le, out); }

 private:
  Decoder decoder_;
};

}  // namespace borelith::excel
