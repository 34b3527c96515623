// The one JSON tokenizer of the engine: a pull reader over a whole text held
// in memory, under every JSON reader (the certificate, the custom
// dictionary). It knows the grammar and nothing of any format: the reader on
// top asks for the next element, key or value, skips what it does not keep,
// and words the faults its own way.
//
// Strings decode their escapes (a leading and a trailing surrogate escape
// pair into one character) and must be valid UTF-8 once decoded; numbers are
// handed over as written, with json_magnitude() for exact integers. Nothing
// here recurses with the input: skip_value() walks nested values with an
// explicit stack.
//
// Not thread-safe; the text must outlive the tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

// What the tokenizer stumbled on.
enum class JsonFault : std::uint8_t {
  EofInValue,     // the text ends where a value, a literal's rest or a key was due
  EofInString,
  EofInNumber,
  EofInList,
  EofInObject,
  ExpectedValue,  // a byte that starts no value
  ExpectedIdent,  // a misspelt true, false or null
  ExpectedColon,
  ExpectedCommaOrBracket,
  ExpectedCommaOrBrace,
  KeyMustBeString,
  TrailingCommaInList,
  TrailingCommaInObject,
  TrailingCharacters,  // more after a finished array or after the whole value
  InvalidEscape,
  InvalidHexEscape,
  InvalidNumber,
  ControlCharacter,          // a raw byte below U+0020 inside a string
  LoneTrailingSurrogate,     // \uDC00-\uDFFF with no leading surrogate before it
  UnpairedLeadingSurrogate,  // \uD800-\uDBFF not followed by a \u escape
  BadTrailingSurrogate,      // ... followed by a \u escape of no trailing surrogate
  InvalidUtf8,               // a decoded string that is not UTF-8
  TooDeep,                   // skip_value's nesting limit
};

struct JsonError {
  JsonFault fault = JsonFault::EofInValue;
  // The offset of the byte stumbled on, the text's size when it ran out;
  // for a misplaced surrogate the last hex digit of its escape, for invalid
  // UTF-8 the string's closing quote.
  std::size_t at = 0;
  bool skipping = false;  // found inside skip_value()
};

// Both 1-based; the column counts bytes.
struct JsonPosition {
  std::uint64_t line;
  std::uint64_t column;
};

enum class JsonKind : std::uint8_t { Null, True, False, Number, String, Array, Object };

// A value as value() reads it: a scalar whole, a container only by its kind.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  std::size_t start = 0;  // offset of its first byte
  std::string text;       // a number as written, a string decoded; else empty
};

class JsonTokenizer {
 public:
  explicit JsonTokenizer(std::string_view text) : in_(text) {}

  // Skips white space (space, tab, line feed, carriage return); the next
  // byte, not consumed, or -1 at the end.
  int peek() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  // Consumes the byte peek() returned (an opening bracket, say).
  void take() { ++pos_; }
  std::size_t offset() const { return pos_; }
  std::size_t size() const { return in_.size(); }
  // Where the last string (a key, say) began: its opening quote.
  std::size_t token_start() const { return token_start_; }

  // ---- values: each skips white space first --------------------------

  // A scalar read whole; an array or object only named (its bracket is not
  // consumed).
  bool value(JsonValue& out);
  // The string at the cursor (peek() returned '"'), decoded into `out`.
  bool string(std::string& out);
  // The number at the cursor (peek() returned '-' or a digit), as written.
  bool number(std::string_view& token);
  // Any value, however deep, without decoding it. Strings skipped are not
  // checked for UTF-8 nor for paired surrogates, since nothing keeps them.
  // At most `max_open` arrays and objects may be open inside it at once.
  bool skip_value(std::size_t max_open = SIZE_MAX);

  // ---- inside an array or object whose bracket was taken --------------

  enum class Step : std::uint8_t { Item, End, Failed };
  // Before the next element, or End before the closing bracket (not
  // consumed). `first` is true until the first element was stepped to.
  Step next_element(bool& first);
  // The next key, decoded into `key` (the colon is not read), or End before
  // the closing brace (not consumed).
  Step next_key(bool& first, std::string& key);
  bool colon();
  // The closing bracket, after the elements a reader wanted: anything more
  // fails.
  bool close_array();
  bool close_object();
  // Nothing but white space remains.
  bool end();

  // The last failure; meaningful only after a call returned false (Failed).
  const JsonError& error() const { return error_; }
  JsonPosition position(std::size_t at) const;

 private:
  bool fail(JsonFault fault, std::size_t at);
  Step step_fail(JsonFault fault) {
    fail(fault, pos_);
    return Step::Failed;
  }
  bool literal(std::string_view word);
  bool number_token();
  bool string_body(std::string* out);
  bool escape(std::string* out);
  bool hex4(std::uint32_t& value);
  bool skip(std::size_t max_open);

  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;
  bool skipping_ = false;
  JsonError error_;
};

// The value of a run of decimal digits (an integer token without its sign);
// none for anything else (a fraction, an exponent) and beyond 64 bits.
std::optional<std::uint64_t> json_magnitude(std::string_view digits);

}  // namespace borelith
