// What a cell style's number format makes of a number: the same test for
// every format that keeps number formats by id (XLSX, XLSB, XLS).
#include "format_readers.h"

#include <borelith/platform/ascii_text.h>

namespace borelith::excel {
namespace {

// The built-in number formats that show dates and times: 18 to 21, 45 and
// 47 are times of day, 46 is elapsed time; 27 to 36 and 50 to 58 are East
// Asian dates.
Temporal builtin_format(std::uint32_t id) {
  if (id == 46) return Temporal::Duration;  // [h]:mm:ss
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return Temporal::TimeOfDay;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return Temporal::Date;
  return Temporal::None;
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  return equals_ascii_nocase(text.substr(at, word.size()), word);
}

// A format code shows a date or time when a d, m, y, h or s stands outside
// quoted text, escapes and brackets; elapsed time ([h], [mm], [ss]) makes it
// a duration. It shows a time of day alone when none of them is a day, a
// year or a month: an m is the minute when the letter before it is an h
// or the one after it an s ("hh:mm", "mm:ss"), and the month otherwise.
Temporal format_code_kind(std::string_view code) {
  // The runs of date and time letters in order, one letter each (upper case).
  std::string runs;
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
    } else if (starts_with_nocase(code, i, "am/pm")) {
      i += 4;
    } else if (starts_with_nocase(code, i, "a/p")) {
      i += 2;
    } else {
      const char l = ascii_upper(c);
      if ((l == 'D' || l == 'M' || l == 'Y' || l == 'H' || l == 'S') && (i == 0 || ascii_upper(code[i - 1]) != l))
        runs += l;
    }
  }
  if (runs.empty()) return Temporal::None;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const char l = runs[k];
    const bool minute = l == 'M' && ((k > 0 && runs[k - 1] == 'H') || (k + 1 < runs.size() && runs[k + 1] == 'S'));
    if (l == 'D' || l == 'Y' || (l == 'M' && !minute)) return Temporal::Date;
  }
  return Temporal::TimeOfDay;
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
  if (t == Temporal::None) return CellValue::of_float(x);
  CellValue c = CellValue::of_serial(x, date1904, t == Temporal::Duration);
  c.time_of_day = t == Temporal::TimeOfDay;
  return c;
}

}  // namespace borelith::excel
