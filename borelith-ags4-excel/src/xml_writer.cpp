/*
 * Writes workbook XML into a string the caller owns. XmlWriter appends start tags, attributes and
 * text, and keeps a stack of open element names. The '>' of the latest start tag is held back
 * until content or end() arrives, so an element with no content closes as "/>". Cell text first
 * gets a quick byte check. Only when that check finds something does it go through the slow
 * escaper, which writes characters XML cannot carry as "_xHHHH_" and protects literal sequences of
 * that shape. decode_cell_escapes reverses this, and utf16_length counts a text the way
 * spreadsheet programs do.
 */
#include "xml_writer.h"

#include <borelith/parse/text.h>

#include <charconv>

namespace borelith::excel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes four uppercase hexadecimal digits, high nibble first, between "_x" and "_": unit 0x1F
// gives "_x001F_".
void append_unit_escape(std::string& out, std::uint32_t unit) {
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  out += '_';
}

// Accepts digits of either case and returns -1 for any other byte, so escape_at rejects the
// sequence.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an "_xHHHH_" sequence at `pos`, or -1.
long escape_at(std::string_view text, std::size_t pos) {
  // A sequence is seven bytes: '_', 'x', four digits and '_'; fewer than seven bytes left at `pos`
  // gives -1.
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') return -1;
  long unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int h = hex_value(text[i]);
    if (h < 0) return -1;
    // For "_x00e9_" the digits accumulate to 0xE9, which is 233.
    unit = unit * 16 + h;
  }
  return unit;
}

bool is_edge_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when some byte of `text` needs more than a plain copy.
bool needs_escaping(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Any '_' takes the slow path because it may begin an escape-shaped sequence; 0xEF may lead
    // U+FFFE or U+FFFF; CR is below 0x20, so it is escaped too.
    if (c < 0x20 || c == '&' || c == '<' || c == '>' || c == '_' || c == 0xEF) return true;
  }
  return false;
}

void append_cell_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '\t':
      // XML carries tab and line feed, so they are copied as they are.
      case '\n': out += static_cast<char>(c); continue;
      case '_':
        // Only an '_' that begins a well-formed sequence is protected: "_x0041_" is written
        // "_x005F_x0041_", and decoding turns "_x005F_" into '_' and copies "x0041_" literally.
        if (escape_at(text, i) >= 0) {
          out += "_x005F_";
          continue;
        }
        out += '_';
        continue;
      case 0xEF:
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
          // The last byte's low bit picks the unit: BE gives 0xFFFE, BF gives 0xFFFF; skipping two
          // bytes consumes the whole character.
          append_unit_escape(out, 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1));
          i += 2;
          continue;
        }
        out += static_cast<char>(c);
        continue;
      default:
        if (c < 0x20) {
          // NUL becomes "_x0000_" and CR becomes "_x000D_".
          append_unit_escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

// A '"' is escaped only in attribute values and otherwise falls through to a plain copy;
// apostrophes are left alone because values are delimited by double quotes.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

XmlWriter& XmlWriter::declaration() {
  *out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  return *this;
}

// The pending '>' is written only here, which lets end() choose "/>" for an element that got no
// content.
void XmlWriter::close_start_tag() {
  if (start_tag_open_) {
    *out_ += '>';
    start_tag_open_ = false;
  }
}

XmlWriter& XmlWriter::start(std::string_view name) {
  close_start_tag();
  *out_ += '<';
  *out_ += name;
  // open_ stores views, so each name passed to start must stay alive until the end() that closes
  // it.
  open_.push_back(name);
  start_tag_open_ = true;
  return *this;
}

// Writes into the start tag, so it belongs between start and any content or child.
XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
  *out_ += ' ';
  *out_ += name;
  *out_ += "=\"";
  append_escaped(*out_, value, true);
  *out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, std::uint64_t value) {
  char digits[24];
  // 24 bytes hold the 20 digits of the largest 64-bit value, so to_chars cannot run out of room.
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  *out_ += ' ';
  *out_ += name;
  *out_ += "=\"";
  out_->append(digits, r.ptr);
  *out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::cell_text(std::string_view text) {
  // The attribute must be written before close_start_tag emits '>'; doing it afterwards would put
  // it in the content.
  if (!text.empty() && (is_edge_space(text.front()) || is_edge_space(text.back())))
    attr("xml:space", "preserve");
  close_start_tag();
  if (needs_escaping(text)) {
    append_cell_escaped(*out_, text);
  } else {
    *out_ += text;
  }
  return *this;
}

XmlWriter& XmlWriter::raw(std::string_view markup) {
  close_start_tag();
  *out_ += markup;
  return *this;
}

// Needs an open element: it pops the innermost name.
XmlWriter& XmlWriter::end() {
  if (start_tag_open_) {
    *out_ += "/>";
    start_tag_open_ = false;
  } else {
    *out_ += "</";
    *out_ += open_.back();
    *out_ += '>';
  }
  open_.pop_back();
  return *this;
}

// `done` marks the end of what has been copied, so unchanged stretches are appended in one piece
// when a sequence is found or at the end.
void decode_cell_escapes(std::string_view text, std::string& out) {
  std::size_t done = 0;
  for (std::size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i)) {
    const long unit = escape_at(text, i);
    if (unit < 0) {
      // Not a valid sequence: the search resumes past "_x" and the bytes stay in the pending
      // stretch.
      i += 2;
      continue;
    }
    out.append(text.substr(done, i - done));
    i += 7;
    char32_t c = static_cast<char32_t>(unit);
    // A high surrogate followed by a low one combines: "_xD83D__xDE00_" gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF) {
      const long low = escape_at(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        // A high surrogate not followed by a valid low one becomes U+FFFD, and the next unit, if
        // any, is decoded on its own.
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
    done = i;
  }
  out.append(text.substr(done));
}

// Counts lead bytes, plus one for each four-byte lead: "é😀" (C3 A9, F0 9F 98 80) gives 1 + 2 = 3.
std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++n;  // the first byte of each character
    if (c >= 0xF0) ++n;           // four-byte characters take a surrogate pair
  }
  return n;
}

}  // namespace borelith::excel
