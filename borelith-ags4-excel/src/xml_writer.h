// A small XML writer for the parts of a workbook: elements, attributes and
// text appended to a byte string, and the escapes spreadsheet XML needs.
//
// Cell texts may hold characters XML cannot carry (NUL and the other C0
// controls but tab and line feed; CR, which XML turns into LF; U+FFFE and
// U+FFFF). They are written as "_xHHHH_" (the UTF-16 code unit in
// hexadecimal), the convention of every spreadsheet program, and a text that
// itself holds such a sequence has its "_" written as "_x005F_", so that
// decode_cell_escapes gives back exactly the text written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace borelith::excel {

class XmlWriter {
 public:
  explicit XmlWriter(std::string& out) : out_(&out) {}

  // `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>` and CR LF.
  XmlWriter& declaration();
  // Element names and attribute names are constant texts that need no escape.
  XmlWriter& start(std::string_view name);
  XmlWriter& attr(std::string_view name, std::string_view value);
  XmlWriter& attr(std::string_view name, std::uint64_t value);
  // Cell text, escaped as above; xml:space="preserve" is added to the
  // element when the text begins or ends with white space.
  XmlWriter& cell_text(std::string_view text);
  // Ends the innermost open element ("/>" when it has no content).
  XmlWriter& end();
  // Markup the caller has formed (constant texts and numbers, no escape
  // needed), written as it is: the fast path of repetitive parts.
  XmlWriter& raw(std::string_view markup);


 private:
  void close_start_tag();

  std::string* out_;
  std::vector<std::string_view> open_;
  bool start_tag_open_ = false;
};

// Appends `text` with & < > (and " in attribute values) escaped.
void append_escaped(std::string& out, std::string_view text, bool attribute);

// Appends `text` to `out` with every "_xHHHH_" sequence (hexadecimal digits
// in either case) turned into the character it names; a surrogate pair
// written as two such sequences becomes one character, a lone surrogate
// U+FFFD.
void decode_cell_escapes(std::string_view text, std::string& out);

// The length of a UTF-8 text in UTF-16 code units, as spreadsheet programs
// count the characters of a cell.
std::size_t utf16_length(std::string_view text);

}  // namespace borelith::excel
