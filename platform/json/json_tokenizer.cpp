/*
 * Implements the pull tokenizer declared in json_tokenizer.h. value() dispatches on the first byte
 * after white space to literal(), number() or string(). Strings decode through string_body(),
 * escape() and hex4(), which skip_value() reuses with no output to walk over strings unchecked.
 * The container steps (next_element, next_key, colon, close_array, close_object, end) only move
 * the cursor past separators and brackets, leaving each element's value to the reader. Every
 * failure goes through fail(), which records the fault, its offset and whether skip_value() was
 * running, and returns false so callers can return it directly.
 */
#include <borelith/platform/encoding.h>
#include <borelith/platform/json_tokenizer.h>
#include <borelith/platform/utf8_text.h>

#include <algorithm>

namespace borelith {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hex digit; hex4() tests the sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Stamps `skipping_` into the error, so a reader can tell a fault found while skipping from one in
// a value it reads.
bool JsonTokenizer::fail(JsonFault fault, std::size_t at) {
  error_ = {fault, at, skipping_};
  return false;
}

JsonPosition JsonTokenizer::position(std::size_t at) const {
  at = std::min(at, in_.size());
  const std::string_view before = in_.substr(0, at);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto newlines = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  return {newlines + 1, at - line_start + 1};
}

// ---- values ------------------------------------------------------------

bool JsonTokenizer::value(JsonValue& out) {
  const int c = peek();
  // peek() has skipped white space, so `start` is the value's first byte, not the white space
  // before it.
  out.start = pos_;
  out.text.clear();
  switch (c) {
    case -1: return fail(JsonFault::EofInValue, pos_);
    // The bracket stays unconsumed; the reader take()s it before stepping through the elements.
    case '[': out.kind = JsonKind::Array; return true;
    case '{': out.kind = JsonKind::Object; return true;
    case '"': out.kind = JsonKind::String; return string(out.text);
    case 't': out.kind = JsonKind::True; return literal("true");
    case 'f': out.kind = JsonKind::False; return literal("false");
    case 'n': out.kind = JsonKind::Null; return literal("null");
    default: {
      // A leading '+' or '.' lands here as ExpectedValue, since only '-' or a digit starts a
      // number.
      if (c != '-' && !is_digit(c)) return fail(JsonFault::ExpectedValue, pos_);
      out.kind = JsonKind::Number;
      std::string_view token;
      if (!number(token)) return false;
      out.text = token;
      return true;
    }
  }
}

// Re-reads the byte value() peeked. Only the word's own bytes are matched: in "truex" the 'x' is
// left for the next call to refuse.
bool JsonTokenizer::literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= in_.size()) return fail(JsonFault::EofInValue, pos_);
    if (in_[pos_] != expected) return fail(JsonFault::ExpectedIdent, pos_);
    ++pos_;
  }
  return true;
}

bool JsonTokenizer::number(std::string_view& token) {
  const std::size_t start = pos_;
  if (!number_token()) return false;
  token = in_.substr(start, pos_ - start);
  return true;
}

// Sign, digits (no leading zero), fraction and exponent by the grammar.
bool JsonTokenizer::number_token() {
  auto digit_here = [&] { return pos_ < in_.size() && is_digit(in_[pos_]); };
  // Where a digit is due: the end of the text, or another byte.
  auto no_digit = [&] { return fail(pos_ >= in_.size() ? JsonFault::EofInNumber : JsonFault::InvalidNumber, pos_); };
  if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
  if (!digit_here()) return no_digit();
  // A leading zero stands alone: "0" and "-0.5" pass, while "012" fails at the '1'.
  if (in_[pos_++] == '0') {
    if (digit_here()) return fail(JsonFault::InvalidNumber, pos_);
  } else {
    while (digit_here()) ++pos_;
  }
  if (pos_ < in_.size() && in_[pos_] == '.') {
    ++pos_;
    // A fraction or exponent needs a digit: "1.e5" fails at the 'e', and "1e" at the end fails
    // with EofInNumber.
    if (!digit_here()) return no_digit();
    while (digit_here()) ++pos_;
  }
  if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    if (!digit_here()) return no_digit();
    while (digit_here()) ++pos_;
  }
  return true;
}

bool JsonTokenizer::string(std::string& out) {
  // Records the opening quote as the token start, then steps past it.
  token_start_ = pos_++;
  out.clear();
  return string_body(&out);
}

// After the opening quote. `out` null: the string is only skipped.
bool JsonTokenizer::string_body(std::string* out) {
  // Start of the bytes copied unchanged; they are appended in one piece when an escape or the
  // closing quote ends the run.
  std::size_t run = pos_;
  for (;;) {
    while (pos_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[pos_]);
      // Bytes from 0x80 up pass through here; they are checked as UTF-8 only once the whole string
      // is decoded.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= in_.size()) return fail(JsonFault::EofInString, pos_);
    const char c = in_[pos_];
    if (c != '"' && c != '\\') return fail(JsonFault::ControlCharacter, pos_);
    if (out != nullptr) out->append(in_.data() + run, pos_ - run);
    ++pos_;
    // The UTF-8 check runs on the decoded text, so escapes count. Its fault points at the closing
    // quote; a skipped string is never checked.
    if (c == '"') return out == nullptr || is_valid_utf8(*out) || fail(JsonFault::InvalidUtf8, pos_ - 1);
    if (!escape(out)) return false;
    run = pos_;
  }
}

// After the backslash.
bool JsonTokenizer::escape(std::string* out) {
  if (pos_ >= in_.size()) return fail(JsonFault::EofInString, pos_);
  char decoded;
  switch (in_[pos_++]) {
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
      if (!hex4(n)) return false;
      // When skipping, the surrogate checks below are not made, so skip_value() accepts a lone
      // surrogate escape.
      if (out == nullptr) return true;
      if (n >= 0xDC00 && n <= 0xDFFF) return fail(JsonFault::LoneTrailingSurrogate, pos_ - 1);
      if (n >= 0xD800 && n <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
          if (pos_ >= in_.size()) return fail(JsonFault::EofInString, pos_);
          if (in_[pos_] != expected) return fail(JsonFault::UnpairedLeadingSurrogate, pos_);
          ++pos_;
        }
        std::uint32_t low = 0;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail(JsonFault::BadTrailingSurrogate, pos_ - 1);
        n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
      }
      append_utf8(*out, n);
      return true;
    }
    default:
      return fail(JsonFault::InvalidEscape, pos_ - 1);
  }
  if (out != nullptr) out->push_back(decoded);
  return true;
}

bool JsonTokenizer::hex4(std::uint32_t& value) {
  value = 0;
  // pos_ advances in the loop header, so on success it stands just past the fourth digit.
  for (int i = 0; i < 4; ++i, ++pos_) {
    if (pos_ >= in_.size()) return fail(JsonFault::EofInString, pos_);
    const int h = hex_value(in_[pos_]);
    if (h < 0) return fail(JsonFault::InvalidHexEscape, pos_);
    value = value * 16 + static_cast<std::uint32_t>(h);
  }
  return true;
}

bool JsonTokenizer::skip_value(std::size_t max_open) {
  skipping_ = true;
  const bool ok = skip(max_open);
  skipping_ = false;
  return ok;
}

// A loop over an explicit stack of the arrays and objects open around the
// cursor, so that no nesting depth can exhaust the call stack.
bool JsonTokenizer::skip(std::size_t max_open) {
  // Checked before each push, so `max_open` 0 refuses any array or object at all.
  std::string open;  // '[' or '{' per container entered
  for (;;) {
    // A value is due here.
    const int c = peek();
    if (c == '[' || c == '{') {
      if (open.size() >= max_open) return fail(JsonFault::TooDeep, pos_);
      open.push_back(static_cast<char>(c));
      ++pos_;
    } else if (c == '"') {
      ++pos_;
      if (!string_body(nullptr)) return false;
    } else {
      // Only a literal or a number reaches value() here; any other byte fails there with
      // ExpectedValue or EofInValue.
      JsonValue scalar;
      if (!value(scalar)) return false;
    }
    if (open.empty()) return true;

    // Close what ends here, then stand before the next element or key.
    bool after_value = c != '[' && c != '{';
    for (;;) {
      const bool list = open.back() == '[';
      const int d = peek();
      if (d == ',' && after_value) {
        ++pos_;
        break;
      }
      if (d == (list ? ']' : '}')) {
        ++pos_;
        open.pop_back();
        if (open.empty()) return true;
        after_value = true;
        continue;
      }
      if (d < 0) return fail(list ? JsonFault::EofInList : JsonFault::EofInObject, pos_);
      if (after_value) return fail(list ? JsonFault::ExpectedCommaOrBracket : JsonFault::ExpectedCommaOrBrace, pos_);
      // Just after an opening bracket: break to read the first element, or for an object its key
      // below.
      break;
    }
    // Inside an object, each value is preceded by a key and a colon.
    if (open.back() == '{') {
      const int d = peek();
      if (d != '"') return fail(d < 0 ? JsonFault::EofInObject : JsonFault::KeyMustBeString, pos_);
      ++pos_;
      if (!string_body(nullptr) || !colon()) return false;
    }
  }
}

// ---- containers --------------------------------------------------------

JsonTokenizer::Step JsonTokenizer::next_element(bool& first) {
  const int c = peek();
  if (c < 0) return step_fail(JsonFault::EofInList);
  // The closing bracket is checked before `first`, so "[]" ends at once; after a comma it is a
  // trailing comma instead.
  if (c == ']') return Step::End;
  if (first) {
    first = false;
    return Step::Item;
  }
  if (c != ',') return step_fail(JsonFault::ExpectedCommaOrBracket);
  ++pos_;
  const int d = peek();
  if (d == ']') return step_fail(JsonFault::TrailingCommaInList);
  if (d < 0) return step_fail(JsonFault::EofInValue);
  return Step::Item;
}

JsonTokenizer::Step JsonTokenizer::next_key(bool& first, std::string& key) {
  int c = peek();
  // '}' before any comma ends the object, which covers "{}". After a comma, '}' is reported as a
  // trailing comma.
  if (c == '}') return Step::End;
  if (c < 0) return step_fail(JsonFault::EofInObject);
  if (!first) {
    if (c != ',') return step_fail(JsonFault::ExpectedCommaOrBrace);
    ++pos_;
    c = peek();
  }
  first = false;
  // string() also records token_start_, so the reader can point a fault at this key.
  if (c == '"') return string(key) ? Step::Item : Step::Failed;
  return step_fail(c == '}' ? JsonFault::TrailingCommaInObject
                   : c < 0  ? JsonFault::EofInValue
                            : JsonFault::KeyMustBeString);
}

bool JsonTokenizer::colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  return fail(c < 0 ? JsonFault::EofInObject : JsonFault::ExpectedColon, pos_);
}

bool JsonTokenizer::close_array() {
  const int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  // A comma before ']' is a trailing comma; a comma followed by anything else means more elements
  // than the reader took.
  if (c == ',') {
    ++pos_;
    const JsonFault fault = peek() == ']' ? JsonFault::TrailingCommaInList : JsonFault::TrailingCharacters;
    return fail(fault, pos_);
  }
  return fail(c < 0 ? JsonFault::EofInList : JsonFault::TrailingCharacters, pos_);
}

bool JsonTokenizer::close_object() {
  const int c = peek();
  if (c == '}') {
    ++pos_;
    return true;
  }
  return fail(c == ','  ? JsonFault::TrailingCommaInObject
              : c < 0   ? JsonFault::EofInObject
                        : JsonFault::TrailingCharacters,
              pos_);
}

bool JsonTokenizer::end() { return peek() < 0 || fail(JsonFault::TrailingCharacters, pos_); }

std::optional<std::uint64_t> json_magnitude(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace borelith
