// What a cell style's number format makes of a number: the same test for
// every format that keeps number formats by id (XLSX, XLSB, XLS).
#include "format_readers.h"

namespace borelith::excel {
namespace {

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

}  // namespace

void CellStyles::add_format(std::uint32_t id, std::string_view code) { custom_[id] = format_code_kind(code); }

std::vector<Temporal> CellStyles::temporal_styles() const {
  std::vector<Temporal> out;
  out.reserve(style_formats.size());
  for (const std::uint32_t id : style_formats) {
    const auto it = custom_.find(id);
    out.push_back(it != custom_.end() ? it->second : builtin_format(id));
  }
  return out;
}

CellValue number_cell(double x, std::uint64_t style, const std::vector<Temporal>& styles, bool date1904) {
  const Temporal t = style < styles.size() ? styles[style] : Temporal::None;
  if (t != Temporal::None) return CellValue::of_serial(x, date1904, t == Temporal::Duration);
  return CellValue::of_float(x);
}

}  // namespace borelith::excel
