// JSON text as every JSON output of the engine writes it: strings escape only
// the quotation mark, the backslash and characters below U+0020 (\b, \f, \n,
// \r, \t by name, the rest as \u00 and two lower-case hex digits); the slash
// and non-ASCII characters are written as they are, unless a text asks for
// every control character escaped (JsonEscapes::Controls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace borelith {

// Which characters a JSON string writes as escapes.
enum class JsonEscapes : std::uint8_t {
  // Those JSON requires: the quotation mark, the backslash, U+0000-U+001F.
  Required,
  // Also DEL and the C1 controls (U+0080-U+009F), which a terminal acts on
  // as it does on the others: for texts a person reads from a document as
  // written (a group's cells), so that printing them cannot steer the
  // terminal. Only those characters' UTF-8 forms are matched; bytes that are
  // not UTF-8 stay as they are.
  Controls,
};

inline void append_json_string(std::string& out, std::string_view text,
                               JsonEscapes escapes = JsonEscapes::Required) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto code_point = [&out](unsigned char c) {
    out += "\\u00";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  };
  out.push_back('"');
  // Runs of characters written as they are go in at once.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      if (escapes == JsonEscapes::Required) continue;
      // DEL, or a C1 control: C2 and its code point's low byte, 80 to 9F.
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      const bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;
      if (c != 0x7F && !c1) continue;
      out.append(text.data() + plain, i - plain);
      code_point(c1 ? next : c);
      i += c1 ? 1 : 0;
      plain = i + 1;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: code_point(c);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

// "key": with the key escaped.
inline void append_json_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out.push_back(':');
}

}  // namespace borelith
