// The reader of the JSON form of a custom dictionary.
//
// It reads the three records directly, in the manner of a typed
// deserializer: each record may be written as an object (keys matched
// exactly, unknown keys skipped, repeated ones refused, missing ones
// reported after the object) or as an array of its fields in declaration
// order. Failures carry the byte position at which the reader stood, in one
// of two ways: syntax failures point at the byte they stumbled on (the
// "peek" position, one past the last byte consumed), and failures found
// only once a whole value was read (a missing key, a short array, a value
// of the wrong kind) point at the last byte consumed when the enclosing
// value was finished.
#include "custom_dict_json_internal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include <borelith/parse/text.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/unicode.h>

namespace borelith::detail {

std::string JsonReadError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

constexpr int kDepthLimit = 128;

constexpr std::string_view kGroupElements = "struct DictGroup with 3 elements";
constexpr std::string_view kHeadingElements = "struct DictHeading with 5 elements";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The shortest text that reads back as `value`: plain decimal with a ".0"
// for whole numbers of up to 16 digits and for fractions down to 1e-5,
// scientific notation ("1e30", "1.5e-7") beyond.
std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // position of the decimal point
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

class DictJsonReader {
 public:
  explicit DictJsonReader(std::string_view in) : in_(in) {}

  Expected<DictionaryFile, JsonReadError> read() {
    DictionaryFile file;
    if (read_root(file) && end()) return file;
    return unexpected(positioned_error());
  }

 private:
  // ---- failures -------------------------------------------------------

  // A failure's position is an index into the input; the line and column
  // are worked out once, when the failure is handed back. A failure found
  // by a record (a missing key, say) has no index until the value that
  // holds it is finished.
  struct Failure {
    std::string description;
    std::optional<std::size_t> at;
  };

  bool fail_at(std::size_t at, std::string description) {
    failure_ = {std::move(description), at};
    return false;
  }
  // At the last byte consumed.
  bool error(std::string description) { return fail_at(index_, std::move(description)); }
  // At the byte about to be read.
  bool peek_error(std::string description) {
    return fail_at(std::min(in_.size(), index_ + 1), std::move(description));
  }
  // Found by a record; positioned later by fix_position.
  bool record_error(std::string description) {
    failure_ = {std::move(description), std::nullopt};
    return false;
  }
  void fix_position() {
    if (!failure_.at) failure_.at = index_;
  }

  static std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
  static std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
  }
  static std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
  }

  JsonReadError positioned_error() const {
    const std::size_t at = std::min(failure_.at.value_or(index_), in_.size());
    const std::string_view before = in_.substr(0, at);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const auto lines = static_cast<std::uint64_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return {failure_.description, lines + 1, at - line_start};
  }

  // ---- bytes ----------------------------------------------------------

  bool at_end() const { return index_ >= in_.size(); }
  // The next byte, or -1 at the end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(in_[index_]); }
  // Skips space, tab, line feed and carriage return; returns the next byte
  // without consuming it, or -1 at the end.
  int skip_white() {
    while (!at_end()) {
      const char c = in_[index_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++index_;
    }
    return -1;
  }

  bool enter() {
    if (--depth_ == 0) return peek_error("recursion limit exceeded");
    return true;
  }
  void leave() { ++depth_; }

  // ---- scalars --------------------------------------------------------

  bool parse_ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return error("EOF while parsing a value");
      if (in_[index_++] != expected) return error("expected ident");
    }
    return true;
  }

  // Four hexadecimal digits; a failure stands just after the first byte
  // that is not one.
  bool hex_escape(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error("EOF while parsing a string");
      const int h = hex_value(in_[index_++]);
      if (h < 0) return error("invalid escape");
      value = value * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // After the backslash. `out` null: the string is only skipped, and a lone
  // surrogate escape passes.
  bool escape(std::string* out) {
    if (at_end()) return error("EOF while parsing a string");
    const char c = in_[index_++];
    char decoded;
    switch (c) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': {
        std::uint32_t n = 0;
        if (!hex_escape(n)) return false;
        if (out == nullptr) return true;
        return unicode_escape(n, *out);
      }
      default:
        return error("invalid escape");
    }
    if (out != nullptr) out->push_back(decoded);
    return true;
  }

  // A \u escape whose four digits gave `n`; a leading surrogate must be
  // followed by the escape of a trailing one.
  bool unicode_escape(std::uint32_t n, std::string& out) {
    if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
      append_utf8(out, n);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return error("EOF while parsing a string");
      if (in_[index_++] != expected) return error("unexpected end of hex escape");
    }
    std::uint32_t low = 0;
    if (!hex_escape(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
    append_utf8(out, 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  // After the opening quote. `out` null: skipped, not decoded; a skipped
  // string is not checked for UTF-8, since nothing keeps it.
  bool string_body(std::string* out) {
    std::size_t start = index_;
    for (;;) {
      while (!at_end()) {
        const auto c = static_cast<unsigned char>(in_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++index_;
      }
      if (at_end()) return error("EOF while parsing a string");
      const char c = in_[index_];
      if (c != '"' && c != '\\') {
        // A string that is read stands after the control character, a
        // skipped one before it.
        if (out != nullptr) ++index_;
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (out != nullptr) out->append(in_.substr(start, index_ - start));
      ++index_;
      if (c == '"') {
        if (out != nullptr && !is_valid_utf8(*out)) return error("invalid unicode code point");
        return true;
      }
      if (!escape(out)) return false;
      start = index_;
    }
  }

  // The digits, fraction and exponent of a number whose sign is consumed.
  // A number that is read (`text` given) reports running out of input as
  // such; a skipped one reports it as an invalid number.
  bool number_body(std::string* text) {
    const bool reading = text != nullptr;
    const std::size_t start = index_;
    if (at_end()) return error(reading ? "EOF while parsing a value" : "invalid number");
    const char first = in_[index_++];
    if (first == '0') {
      if (is_digit(peek())) return peek_error("invalid number");
    } else if (is_digit(first)) {
      while (is_digit(peek())) ++index_;
    } else {
      return error("invalid number");
    }
    if (peek() == '.') {
      ++index_;
      if (!is_digit(peek())) return peek_error(reading && at_end() ? "EOF while parsing a value" : "invalid number");
      while (is_digit(peek())) ++index_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++index_;
      if (peek() == '+' || peek() == '-') ++index_;
      if (at_end()) return error(reading ? "EOF while parsing a value" : "invalid number");
      if (!is_digit(in_[index_++])) return error("invalid number");
      while (is_digit(peek())) ++index_;
    }
    if (reading) *text = std::string(in_.substr(start, index_ - start));
    return true;
  }

  // A number met where a record or a string was expected, described for
  // the invalid-type message: "integer `5`", "floating point `1.5`".
  bool describe_number(bool positive, std::string& description) {
    std::string text;
    if (!number_body(&text)) return false;
    const bool integral = text.find_first_of(".eE") == std::string::npos;
    if (integral) {
      std::uint64_t magnitude = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
      const bool fits = ec == std::errc() && ptr == text.data() + text.size();
      if (fits && positive) {
        description = "integer `" + text + "`";
        return true;
      }
      if (fits && magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        description = "integer `-" + text + "`";
        return true;
      }
    }
    const double value = std::strtod(text.c_str(), nullptr);
    if (value == std::numeric_limits<double>::infinity()) return error("number out of range");
    description = "floating point `" + float_text(positive ? value : -value) + "`";
    return true;
  }

  // A value of the wrong kind where `expected` was wanted: the value is
  // read as far as its description needs, and the failure stands after it.
  bool invalid_type(std::string_view expected) {
    std::string found;
    switch (peek()) {
      case 'n':
        ++index_;
        if (!parse_ident("ull")) return false;
        found = "null";
        break;
      case 't':
        ++index_;
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
        break;
      case 'f':
        ++index_;
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
        break;
      case '-':
        ++index_;
        if (!describe_number(false, found)) return false;
        break;
      case '"': {
        ++index_;
        std::string s;
        if (!string_body(&s)) return false;
        found = "string " + quoted_form(s);
        break;
      }
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default:
        if (is_digit(peek())) {
          if (!describe_number(true, found)) return false;
          break;
        }
        return peek_error("expected value");
    }
    return error("invalid type: " + found + ", expected " + std::string(expected));
  }

  // ---- arrays and objects ---------------------------------------------

  struct Sequence {
    bool first = true;
  };
  enum class Next { Element, End, Failed };

  Next next_element(Sequence& seq) {
    const int c = skip_white();
    if (c < 0) {
      peek_error("EOF while parsing a list");
      return Next::Failed;
    }
    if (c == ']') return Next::End;
    if (seq.first) {
      seq.first = false;
      return Next::Element;
    }
    if (c != ',') {
      peek_error("expected `,` or `]`");
      return Next::Failed;
    }
    ++index_;
    const int d = skip_white();
    if (d == ']') {
      peek_error("trailing comma");
      return Next::Failed;
    }
    if (d < 0) {
      peek_error("EOF while parsing a value");
      return Next::Failed;
    }
    return Next::Element;
  }

  bool end_sequence() {
    const int c = skip_white();
    if (c == ']') {
      ++index_;
      return true;
    }
    if (c == ',') {
      ++index_;
      return peek_error(skip_white() == ']' ? "trailing comma" : "trailing characters");
    }
    return peek_error(c < 0 ? "EOF while parsing a list" : "trailing characters");
  }

  struct Object {
    bool first = true;
  };

  // Reads the next key into `key`.
  Next next_key(Object& object, std::string& key) {
    int c = skip_white();
    if (c == '}') return Next::End;
    if (c < 0) {
      peek_error("EOF while parsing an object");
      return Next::Failed;
    }
    if (c == ',' && !object.first) {
      ++index_;
      c = skip_white();
    } else if (object.first) {
      object.first = false;
    } else {
      peek_error("expected `,` or `}`");
      return Next::Failed;
    }
    if (c == '"') {
      ++index_;
      key.clear();
      return string_body(&key) ? Next::Element : Next::Failed;
    }
    if (c == '}') {
      peek_error("trailing comma");
    } else if (c < 0) {
      peek_error("EOF while parsing a value");
    } else {
      peek_error("key must be a string");
    }
    return Next::Failed;
  }

  bool colon() {
    const int c = skip_white();
    if (c == ':') {
      ++index_;
      return true;
    }
    return peek_error(c < 0 ? "EOF while parsing an object" : "expected `:`");
  }

  bool end_object() {
    const int c = skip_white();
    if (c == '}') {
      ++index_;
      return true;
    }
    if (c == ',') return peek_error("trailing comma");
    return peek_error(c < 0 ? "EOF while parsing an object" : "trailing characters");
  }

  // The closing bracket is looked for even after the contents failed (the
  // reader's position moves past it); the contents' failure wins.
  bool close(bool contents_ok, bool (DictJsonReader::*end)()) {
    if (contents_ok) return (this->*end)();
    Failure kept = std::move(failure_);
    (void)(this->*end)();
    failure_ = std::move(kept);
    return false;
  }

  // A value that no record keeps, however deeply nested, walked with an
  // explicit stack of the arrays and objects open around the reader.
  bool skip_value() {
    std::vector<char> open;
    for (;;) {
      const int c = skip_white();
      bool opened = false;
      switch (c) {
        case -1:
          return peek_error("EOF while parsing a value");
        case 'n':
          ++index_;
          if (!parse_ident("ull")) return false;
          break;
        case 't':
          ++index_;
          if (!parse_ident("rue")) return false;
          break;
        case 'f':
          ++index_;
          if (!parse_ident("alse")) return false;
          break;
        case '-':
          ++index_;
          if (!number_body(nullptr)) return false;
          break;
        case '"':
          ++index_;
          if (!string_body(nullptr)) return false;
          break;
        case '[':
        case '{':
          open.push_back(static_cast<char>(c));
          ++index_;
          opened = true;
          break;
        default:
          if (!is_digit(c)) return peek_error("expected value");
          if (!number_body(nullptr)) return false;
      }
      if (open.empty()) return true;

      // Close what ends here, then stand before the next element or key.
      bool after_value = !opened;
      for (;;) {
        const char frame = open.back();
        const int d = skip_white();
        if (d == ',' && after_value) {
          ++index_;
          break;
        }
        if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
          ++index_;
          open.pop_back();
          if (open.empty()) return true;
          after_value = true;
          continue;
        }
        if (d < 0) return peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
        if (after_value) return peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        break;
      }
      if (open.back() == '{') {
        int d = skip_white();
        if (d != '"') return peek_error(d < 0 ? "EOF while parsing an object" : "key must be a string");
        ++index_;
        if (!string_body(nullptr)) return false;
        d = skip_white();
        if (d != ':') return peek_error(d < 0 ? "EOF while parsing an object" : "expected `:`");
        ++index_;
      }
    }
  }

  // ---- typed values -----------------------------------------------------

  bool read_string(std::string& out) {
    const int c = skip_white();
    if (c < 0) return peek_error("EOF while parsing a value");
    bool ok;
    if (c == '"') {
      ++index_;
      out.clear();
      ok = string_body(&out);
    } else {
      ok = invalid_type("a string");
    }
    if (!ok) fix_position();
    return ok;
  }

  bool read_optional_string(std::optional<std::string>& out) {
    if (skip_white() == 'n') {
      ++index_;
      if (!parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    std::string text;
    if (!read_string(text)) return false;
    out = std::move(text);
    return true;
  }

  // An array read by `elements` (which is handed the sequence state), or
  // an invalid-type failure naming `expected`.
  template <class Elements>
  bool read_array(std::string_view expected, Elements elements) {
    const int c = skip_white();
    if (c < 0) return peek_error("EOF while parsing a value");
    bool ok;
    if (c == '[') {
      if (!enter()) return false;
      ++index_;
      Sequence seq;
      const bool contents = elements(seq);
      leave();
      ok = close(contents, &DictJsonReader::end_sequence);
    } else {
      ok = invalid_type(expected);
    }
    if (!ok) fix_position();
    return ok;
  }

  template <class T, class ReadOne>
  bool read_list(std::vector<T>& out, ReadOne read_one) {
    return read_array("a sequence", [&](Sequence& seq) {
      for (;;) {
        switch (next_element(seq)) {
          case Next::Failed: return false;
          case Next::End: return true;
          case Next::Element: break;
        }
        T item;
        if (!(this->*read_one)(item)) return false;
        out.push_back(std::move(item));
      }
    });
  }

  // A record: an object read by `members` or an array read by `elements`,
  // or an invalid-type failure naming `expected`.
  template <class Elements, class Members>
  bool read_record(std::string_view expected, Elements elements, Members members) {
    const int c = skip_white();
    if (c < 0) return peek_error("EOF while parsing a value");
    bool ok;
    if (c == '[' || c == '{') {
      if (!enter()) return false;
      ++index_;
      bool contents;
      if (c == '[') {
        Sequence seq;
        contents = elements(seq);
      } else {
        Object object;
        contents = members(object);
      }
      leave();
      ok = close(contents, c == '[' ? &DictJsonReader::end_sequence : &DictJsonReader::end_object);
    } else {
      ok = invalid_type(expected);
    }
    if (!ok) fix_position();
    return ok;
  }

  // One key of a record's object form: refused when seen before, else its
  // value read by `read_value`.
  template <class ReadValue>
  bool member(std::string_view key, bool& seen, ReadValue read_value) {
    if (seen) return record_error(duplicate_field(key));
    if (!colon() || !read_value()) return false;
    seen = true;
    return true;
  }

  // ---- records --------------------------------------------------------

  bool read_heading(DictHeading& h) {
    auto elements = [&](Sequence& seq) {
      std::string* required[] = {&h.name, &h.status, &h.type};
      for (std::size_t i = 0; i < 3; ++i) {
        const Next n = next_element(seq);
        if (n == Next::Failed) return false;
        if (n == Next::End) return record_error(invalid_length(i, kHeadingElements));
        if (!read_string(*required[i])) return false;
      }
      Next n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::End) return true;
      if (!read_optional_string(h.unit)) return false;
      n = next_element(seq);
      if (n == Next::Failed) return false;
      return n == Next::End || read_string(h.description);
    };
    auto members = [&](Object& object) {
      bool name = false, status = false, type = false, unit = false, description = false;
      std::string key;
      for (;;) {
        const Next n = next_key(object, key);
        if (n == Next::Failed) return false;
        if (n == Next::End) break;
        bool ok;
        if (key == "name") {
          ok = member(key, name, [&] { return read_string(h.name); });
        } else if (key == "status") {
          ok = member(key, status, [&] { return read_string(h.status); });
        } else if (key == "type") {
          ok = member(key, type, [&] { return read_string(h.type); });
        } else if (key == "unit") {
          ok = member(key, unit, [&] { return read_optional_string(h.unit); });
        } else if (key == "description") {
          ok = member(key, description, [&] { return read_string(h.description); });
        } else {
          ok = colon() && skip_value();
        }
        if (!ok) return false;
      }
      if (!name) return record_error(missing_field("name"));
      if (!status) return record_error(missing_field("status"));
      if (!type) return record_error(missing_field("type"));
      return true;
    };
    return read_record("struct DictHeading", elements, members);
  }

  bool read_headings(std::vector<DictHeading>& out) { return read_list(out, &DictJsonReader::read_heading); }

  bool read_group(DictGroup& g) {
    auto elements = [&](Sequence& seq) {
      Next n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::End) return record_error(invalid_length(0, kGroupElements));
      if (!read_optional_string(g.parent)) return false;
      // The description may be left out, but only together with the headings.
      n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::Element && !read_optional_string(g.description)) return false;
      n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::End) return record_error(invalid_length(2, kGroupElements));
      return read_headings(g.headings);
    };
    auto members = [&](Object& object) {
      bool parent = false, description = false, headings = false;
      std::string key;
      for (;;) {
        const Next n = next_key(object, key);
        if (n == Next::Failed) return false;
        if (n == Next::End) break;
        bool ok;
        if (key == "parent") {
          ok = member(key, parent, [&] { return read_optional_string(g.parent); });
        } else if (key == "description") {
          ok = member(key, description, [&] { return read_optional_string(g.description); });
        } else if (key == "headings") {
          ok = member(key, headings, [&] { return read_headings(g.headings); });
        } else {
          ok = colon() && skip_value();
        }
        if (!ok) return false;
      }
      return headings || record_error(missing_field("headings"));
    };
    return read_record("struct DictGroup", elements, members);
  }

  // Group code -> group; a code given twice keeps the later value.
  bool read_groups(std::map<std::string, DictGroup, std::less<>>& out) {
    const int c = skip_white();
    if (c < 0) return peek_error("EOF while parsing a value");
    bool ok;
    if (c == '{') {
      if (!enter()) return false;
      ++index_;
      Object object;
      std::string code;
      bool contents = true;
      for (;;) {
        const Next n = next_key(object, code);
        if (n != Next::Element) {
          contents = n == Next::End;
          break;
        }
        DictGroup group;
        if (!colon() || !read_group(group)) {
          contents = false;
          break;
        }
        out.insert_or_assign(code, std::move(group));
      }
      leave();
      ok = close(contents, &DictJsonReader::end_object);
    } else {
      ok = invalid_type("a map");
    }
    if (!ok) fix_position();
    return ok;
  }

  bool read_editions(std::vector<std::string>& out) { return read_list(out, &DictJsonReader::read_string); }

  bool read_root(DictionaryFile& f) {
    auto elements = [&](Sequence& seq) {
      Next n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::Element && !read_string(f.format_version)) return false;
      n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::Element && !read_editions(f.editions)) return false;
      n = next_element(seq);
      if (n == Next::Failed) return false;
      if (n == Next::End) return record_error(invalid_length(2, "struct DictionaryFile with 3 elements"));
      return read_groups(f.groups);
    };
    auto members = [&](Object& object) {
      bool format_version = false, editions = false, groups = false;
      std::string key;
      for (;;) {
        const Next n = next_key(object, key);
        if (n == Next::Failed) return false;
        if (n == Next::End) break;
        bool ok;
        if (key == "format_version") {
          ok = member(key, format_version, [&] { return read_string(f.format_version); });
        } else if (key == "editions") {
          ok = member(key, editions, [&] { return read_editions(f.editions); });
        } else if (key == "groups") {
          ok = member(key, groups, [&] { return read_groups(f.groups); });
        } else {
          ok = colon() && skip_value();
        }
        if (!ok) return false;
      }
      return groups || record_error(missing_field("groups"));
    };
    return read_record("struct DictionaryFile", elements, members);
  }

  // Only blanks may follow the root.
  bool end() { return skip_white() < 0 || peek_error("trailing characters"); }

  std::string_view in_;
  std::size_t index_ = 0;
  int depth_ = kDepthLimit;
  Failure failure_;
};

}  // namespace

Expected<DictionaryFile, JsonReadError> read_dictionary_json(std::string_view body) {
  return DictJsonReader(body).read();
}

}  // namespace borelith::detail
