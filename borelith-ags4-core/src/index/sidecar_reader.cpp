// The `.ags.idx` reader: a strict JSON reader that knows the certificate's
// shape and reads it in one pass.
//
// Strict means: no byte-order mark, nothing but white space after the
// top-level object, a known member at most once per object, numbers only as
// unsigned integers within their width, strings the certificate keeps valid
// UTF-8. Unknown members are skipped whatever they hold. The version is
// compared only after the whole text has read cleanly, so a text of another
// format version is refused as malformed whenever its shape differs.
//
// Nothing here recurses with the input: values are skipped by a loop over an
// explicit stack, and edition and tier objects, which are read whole before
// their variant is known, refuse nesting at the 128th level.
#include <borelith/core/sidecar_json.h>
#include <borelith/parse/text.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/json_text.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borelith {
namespace {

// An object or array may open at most this level (the top-level object is
// level 1) inside values that are read whole.
constexpr std::size_t kMaxDepth = 127;

// The two unsigned widths a number member may have; digits are checked against width_max and the
// width is named in range and type errors.
enum class Width { U32, U64 };

std::string_view width_name(Width w) { return w == Width::U32 ? "u32" : "u64"; }

std::uint64_t width_max(Width w) {
  return w == Width::U32 ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
}

// A scalar or the kind of a container, kept while an edition or tier object
// is read whole.
struct Captured {
  // For Array and Object only the kind is set and text stays empty, because the container's
  // content is skipped; describe then reports just sequence or map.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;  // literal, number token or decoded string
};

// One member of an object read whole, kept in input order so variant_of and variant_fields can
// search it once the tag is known.
struct Member {
  std::string key;
  Captured value;
};

// Wraps a text in JSON quotes with escapes, so error messages show keys and strings as they would
// appear in JSON.
std::string quoted(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// A token with a fraction or exponent counts as floating point even when its value is whole, such
// as 1.0 or 1e0, and is then refused as an unsigned integer.
bool is_float_token(std::string_view token) { return token.find_first_of(".eE") != std::string_view::npos; }

// Names a value for a wrong-type message, such as integer 5, boolean true or map; the return after
// the switch is reached only for a value outside the enum.
std::string describe(const Captured& c) {
  switch (c.kind) {
    case Captured::Kind::Null: return "null";
    case Captured::Kind::Bool: return "boolean " + c.text;
    case Captured::Kind::Number: return (is_float_token(c.text) ? "floating point " : "integer ") + c.text;
    case Captured::Kind::String: return "string " + quoted(c.text);
    case Captured::Kind::Array: return "sequence";
    case Captured::Kind::Object: return "map";
  }
  return {};
}

// A single-use reader over one text: pos_ only moves forward, the first failure records its
// message in problem_, and the reading methods return false so each caller stops at once.
class SidecarReader {
 public:
  explicit SidecarReader(std::string_view text) : in_(text) {}

  // The whole text is read before the version is compared, so a syntax or shape error is reported
  // as a parse error ahead of any version mismatch.
  Expected<Sidecar, CodecError> run() {
    Sidecar sidecar;
    if (!read_sidecar(sidecar)) return unexpected(CodecError::schema("sidecar parse: " + problem_));
    if (sidecar.version != kSidecarVersion) {
      return unexpected(CodecError::schema("sidecar version " + std::to_string(sidecar.version) +
                                           " unsupported (expected " + std::to_string(kSidecarVersion) +
                                           ") \u2014 rebuild it"));
    }
    return sidecar;
  }

 private:
  // ---- failures ----------------------------------------------------------

  bool fail(std::string description) { return fail_at(std::move(description), pos_); }
  bool fail_at(std::string description, std::size_t at) {
    std::size_t line = 1, line_start = 0;
    // Bounded by the input size, so an offset at the very end, as end-of-input errors use, still
    // gives a position.
    for (std::size_t i = 0; i < at && i < in_.size(); ++i) {
      if (in_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    problem_ = std::move(description) + " at line " + std::to_string(line) + " column " +
               std::to_string(at - line_start + 1);
    return false;
  }
  // These helpers build a message and fail at pos_ unless given an explicit offset, such as the
  // start of a key or value.
  bool fail_eof() { return fail("end of input inside a value"); }
  bool fail_syntax(std::string_view what) { return fail("syntax error: " + std::string(what)); }
  bool fail_type(const Captured& found, std::string_view expected, std::size_t at) {
    return fail_at("wrong type: found " + describe(found) + ", expected " + std::string(expected), at);
  }
  bool fail_missing(std::string_view key) { return fail("missing member " + quoted(key)); }
  bool fail_duplicate(std::string_view key, std::size_t at) { return fail_at("duplicate member " + quoted(key), at); }

  // ---- tokens ------------------------------------------------------------

  bool at_end() const { return pos_ >= in_.size(); }
  // Has no bound check; callers test at_end first or already know a byte is there.
  char peek() const { return in_[pos_]; }

  // Only the four JSON white-space bytes are skipped; any other byte, a byte-order mark included,
  // stops here and later fails where a value or token is expected.
  void skip_ws() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Skips white space and requires one more byte.
  bool next_token() {
    skip_ws();
    return at_end() ? fail_eof() : true;
  }

  // Reads exactly four hex digits in either case into out, most significant first; for example
  // 00e9 gives 0xE9. On a bad byte pos_ stays on it, so the error column points at it.
  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_eof();
      const char c = in_[pos_];
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail_syntax("invalid \\u escape");
      }
      // Four digits reach at most 0xFFFF, so out cannot overflow.
      out = out * 16 + d;
      ++pos_;
    }
    return true;
  }

  // A string at pos_ (its opening quote). With `out` the decoded text is
  // kept and must be valid UTF-8; without it the string is only checked
  // against the grammar.
  bool string(std::string* out) {
    // Kept so an invalid UTF-8 message points at the opening quote rather than the string's end.
    const std::size_t start = pos_;
    ++pos_;
    while (true) {
      if (at_end()) return fail_eof();
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        break;
      }
      // Raw bytes below 0x20 are refused because JSON requires them escaped; bytes 0x80 and above
      // pass through and are judged by the UTF-8 check at the end.
      if (c < 0x20) return fail_syntax("control character in string");
      if (c != '\\') {
        if (out) out->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return fail_eof();
      const char e = in_[pos_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // A trailing surrogate cannot open a pair, so it is refused outright.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_syntax("lone trailing surrogate in \\u escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= in_.size() || in_[pos_] != '\\' || in_[pos_ + 1] != 'u') {
              return at_end() ? fail_eof() : fail_syntax("lone leading surrogate in \\u escape");
            }
            pos_ += 2;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_syntax("lone leading surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) append_utf8(*out, cp);
          continue;
        }
        default:
          // Steps back so the error column points at the escape letter rather than past it.
          --pos_;
          return fail_syntax("invalid escape");
      }
      if (out) out->push_back(plain);
    }
    // Checked once on the whole decoded text and only when the text is kept; skipped strings, such
    // as those of unknown members, are held only to the grammar.
    if (out && !is_valid_utf8(*out)) return fail_at("invalid UTF-8 in string", start);
    return true;
  }

  // A number token by the JSON grammar; no conversion.
  bool number(std::string_view& token) {
    // Follows the JSON number shape: optional minus, a lone 0 or digits without a leading zero,
    // optional fraction, optional exponent. For 012 only 0 is read and the 1 is left for the
    // caller, which then fails on it.
    const std::size_t start = pos_;
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (!at_end() && peek() == '-') ++pos_;
    // A lone minus sign, or a minus before a non-digit, fails here.
    if (!digit()) return at_end() ? fail_eof() : fail_syntax("invalid number");
    if (peek() == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (!digit()) return at_end() ? fail_eof() : fail_syntax("invalid number");
      while (digit()) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digit()) return at_end() ? fail_eof() : fail_syntax("invalid number");
      while (digit()) ++pos_;
    }
    // The token is a view into in_, so it stays valid as long as the input text does.
    token = in_.substr(start, pos_ - start);
    return true;
  }

  // Matches byte by byte: nul at the end of input fails as end of input, nulL as a syntax error;
  // bytes after the word are left for the caller to judge.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail_eof();
      if (peek() != c) return fail_syntax("expected value");
      ++pos_;
    }
    return true;
  }

  // A scalar at pos_, or the kind of the container there (not consumed).
  bool scalar_or_kind(Captured& out) {
    // Needs a byte at pos_; for a container pos_ stays on the bracket so the caller can choose to
    // enter or skip it.
    switch (peek()) {
      case '{': out.kind = Captured::Kind::Object; return true;
      case '[': out.kind = Captured::Kind::Array; return true;
      case '"': out.kind = Captured::Kind::String; return string(&out.text);
      case 't': out.kind = Captured::Kind::Bool; out.text = "true"; return literal("true");
      case 'f': out.kind = Captured::Kind::Bool; out.text = "false"; return literal("false");
      case 'n': out.kind = Captured::Kind::Null; return literal("null");
      default: {
        // Anything else, such as an unquoted word, fails as expected value.
        if (peek() != '-' && (peek() < '0' || peek() > '9')) return fail_syntax("expected value");
        std::string_view token;
        if (!number(token)) return false;
        out.kind = Captured::Kind::Number;
        out.text = std::string(token);
        return true;
      }
    }
  }

  // Skips the value at pos_ without recursion. `parent_level` is the level of
  // the object or array holding it; with `limited`, a container opening past
  // kMaxDepth is refused.
  bool skip_value(std::size_t parent_level, bool limited) {
    // One byte per open container, so deep nesting uses heap memory rather than the call stack.
    std::vector<char> open;  // '{' or '[' per container entered
    while (true) {
      // A value is expected here.
      if (!next_token()) return false;
      const char c = peek();
      if (c == '{' || c == '[') {
        // The container about to open sits at level parent_level + open.size() + 1; with
        // parent_level 3 and nothing open it is level 4, and the 125th nested container reaches
        // 128 and is refused.
        if (limited && parent_level + open.size() + 1 > kMaxDepth) {
          return fail("nesting too deep: more than 127 levels");
        }
        ++pos_;
        open.push_back(c);
        if (!next_token()) return false;
        // An empty container closes at once and then goes through the after-value loop like a
        // scalar.
        if (peek() == (c == '{' ? '}' : ']')) {
          ++pos_;
          open.pop_back();
        } else {
          // Inside a non-empty object the first member name and colon come before its value;
          // continue then reads that value at the loop's top.
          if (c == '{' && !skip_key()) return false;
          continue;
        }
      } else if (c == '"') {
        // Skipped strings are checked against the grammar only, never decoded.
        if (!string(nullptr)) return false;
      } else {
        Captured ignored;
        if (!scalar_or_kind(ignored)) return false;
      }
      // After a value: close containers or move to the next member.
      while (true) {
        // An empty stack means the outermost skipped value is complete; what follows it is left to
        // the caller.
        if (open.empty()) return true;
        if (!next_token()) return false;
        const char close = open.back() == '{' ? '}' : ']';
        if (peek() == close) {
          ++pos_;
          open.pop_back();
          continue;
        }
        // A trailing comma fails after this point: the loop then wants a value or member name, and
        // a closing bracket there is refused.
        if (peek() != ',') return fail_syntax(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        ++pos_;
        if (open.back() == '{' && !skip_key()) return false;
        break;
      }
    }
  }

  // A member name and its colon inside a skipped object.
  bool skip_key() {
    if (!next_token()) return false;
    if (peek() != '"') return fail_syntax("expected a member name");
    if (!string(nullptr)) return false;
    return colon();
  }

  bool colon() {
    if (!next_token()) return false;
    if (peek() != ':') return fail_syntax("expected ':'");
    ++pos_;
    return true;
  }

  // ---- objects and arrays ------------------------------------------------

  // Requires an object at pos_ (after white space) and enters it.
  bool enter_object(std::string_view expected) {
    // When the value is not an object, wrong_value reads it to report what it is, for example
    // found integer 3, expected struct FileMeta.
    if (!next_token()) return false;
    if (peek() == '{') {
      ++pos_;
      return true;
    }
    return wrong_value(expected);
  }

  bool enter_array(std::string_view expected) {
    if (!next_token()) return false;
    if (peek() == '[') {
      ++pos_;
      return true;
    }
    return wrong_value(expected);
  }

  // The value at pos_ is not what `expected` names: report what it is.
  bool wrong_value(std::string_view expected) {
    // Taken before the value is read so the error points at its first byte; if the value itself is
    // malformed, that syntax error is reported instead.
    const std::size_t at = pos_;
    Captured found;
    if (!scalar_or_kind(found)) return false;
    return fail_type(found, expected, at);
  }

  // The next member of an entered object, its key's position in key_at_;
  // `done` at the object's end. `first` tells whether a member was read yet.
  bool next_member(bool& first, std::string& key, bool& done) {
    // first refuses a leading comma and then requires one between members; a closing brace ends
    // the object even straight after the opening one, while a comma followed by a closing brace
    // fails as expected a member name.
    done = false;
    if (!next_token()) return false;
    if (peek() == '}') {
      ++pos_;
      done = true;
      return true;
    }
    if (!first) {
      if (peek() != ',') return fail_syntax("expected ',' or '}'");
      ++pos_;
      if (!next_token()) return false;
    }
    first = false;
    if (peek() != '"') return fail_syntax("expected a member name");
    // Lets a duplicate error point at the key rather than at its value.
    key_at_ = pos_;
    key.clear();
    if (!string(&key)) return false;
    return colon();
  }

  // The next element of an entered array: `done` at its end.
  bool next_element(bool& first, bool& done) {
    // Leaves pos_ before the element's value for the caller to read; after a comma a closing
    // bracket is not taken as the end, so the caller's value reader refuses it.
    done = false;
    if (!next_token()) return false;
    if (peek() == ']') {
      ++pos_;
      done = true;
      return true;
    }
    if (!first) {
      if (peek() != ',') return fail_syntax("expected ',' or ']'");
      ++pos_;
    }
    first = false;
    return true;
  }

  // ---- typed values ------------------------------------------------------

  bool uint_from_token(std::string_view token, Width width, std::uint64_t& out, std::size_t at) {
    // A fraction or exponent is a wrong type, not a range error; for example 1.0 gives found
    // floating point 1.0, expected u32.
    if (is_float_token(token)) {
      return fail_type(Captured{Captured::Kind::Number, std::string(token)}, width_name(width), at);
    }
    // The token comes from number with no fraction or exponent, so after an optional minus every
    // byte is a digit.
    const bool negative = token.front() == '-';
    if (negative) token.remove_prefix(1);
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : token) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying: value * 10 + d exceeds the maximum exactly when value > (max -
      // d) / 10. For u32, value 429496729 with d 6 gives (4294967295 - 6) / 10 = 429496728, so
      // 4294967296 is flagged; the loop goes on but the wrapped value is then discarded.
      if (value > (width_max(width) - d) / 10) overflow = true;
      value = value * 10 + d;
    }
    // Minus zero is accepted as 0; any other negative value is out of range.
    if (overflow || (negative && value != 0)) {
      return fail_at("number out of range: found " + std::string(negative ? "-" : "") + std::string(token) +
                         ", expected " + std::string(width_name(width)),
                     at);
    }
    out = value;
    return true;
  }

  // A value that does not start like a number gets a type error naming the width; the number's
  // start is kept for range errors.
  bool uint(Width width, std::uint64_t& out) {
    if (!next_token()) return false;
    const std::size_t at = pos_;
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) return wrong_value(width_name(width));
    std::string_view token;
    if (!number(token)) return false;
    return uint_from_token(token, width, out, at);
  }

  // uint has already held the value to the u32 range, so the cast loses nothing.
  bool u32(std::uint32_t& out) {
    std::uint64_t v;
    if (!uint(Width::U32, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  // Cleared first because string appends the decoded bytes to out.
  bool text(std::string& out) {
    if (!next_token()) return false;
    if (peek() != '"') return wrong_value("a string");
    out.clear();
    return string(&out);
  }

  // A string or null.
  bool optional_text(std::optional<std::string>& out) {
    // A leading n commits to null, so a word such as nope fails as a syntax error rather than a
    // wrong type.
    if (!next_token()) return false;
    if (peek() == 'n') {
      out.reset();
      return literal("null");
    }
    out.emplace();
    return text(*out);
  }

  // Every element must be a string; out is replaced, not appended to.
  bool string_list(std::vector<std::string>& out) {
    if (!enter_array("a sequence")) return false;
    out.clear();
    bool first = true, done = false;
    while (true) {
      if (!next_element(first, done)) return false;
      if (done) return true;
      if (!text(out.emplace_back())) return false;
    }
  }

  // Marks a known member as seen; a second sighting is refused.
  bool mark(bool& seen, std::string_view key, std::size_t at) {
    if (seen) return fail_duplicate(key, at);
    seen = true;
    return true;
  }

  // ---- the certificate ---------------------------------------------------

  bool read_sidecar(Sidecar& s) {
    // Leading white space is allowed; empty input fails as end of input, and a byte-order mark
    // fails as expected value.
    skip_ws();
    if (at_end()) return fail_eof();
    if (!enter_object("struct Sidecar")) return false;
    // The first five flags follow kRequired below; seen[5] is defines, whose absence is not
    // refused.
    bool seen[6] = {};
    bool first = true, done = false;
    std::string key;
    while (true) {
      if (!next_member(first, key, done)) return false;
      if (done) break;
      const std::size_t at = key_at_;
      if (key == "version") {
        // mark runs before the value is read, so a repeated key fails at the key even when its
        // value is malformed too.
        if (!mark(seen[0], key, at) || !u32(s.version)) return false;
      } else if (key == "file") {
        if (!mark(seen[1], key, at) || !read_file(s.file)) return false;
      } else if (key == "validation") {
        if (!mark(seen[2], key, at) || !read_validation(s.validation)) return false;
      } else if (key == "groups") {
        if (!mark(seen[3], key, at) || !read_groups(s.groups)) return false;
      } else if (key == "order") {
        if (!mark(seen[4], key, at) || !string_list(s.order)) return false;
      } else if (key == "defines") {
        // Null or a list of strings; as in optional_text, a leading n commits to null.
        if (!mark(seen[5], key, at)) return false;
        if (!next_token()) return false;
        if (peek() == 'n') {
          if (!literal("null")) return false;
          s.defines.reset();
        } else if (!string_list(s.defines.emplace())) {
          return false;
        }
      } else if (!skip_value(1, false)) {
        return false;
      }
    }
    // Missing members are reported in this fixed order, not input order, and only the first one is
    // named.
    static constexpr const char* kRequired[] = {"version", "file", "validation", "groups", "order"};
    for (int i = 0; i < 5; ++i) {
      if (!seen[i]) return fail_missing(kRequired[i]);
    }
    // Runs after the required members are checked, so a missing member is reported ahead of
    // trailing characters.
    skip_ws();
    if (!at_end()) return fail("characters after the top-level object");
    return true;
  }

  // size and sha256 are required; etag and last_modified are left untouched when absent.
  bool read_file(FileMeta& f) {
    if (!enter_object("struct FileMeta")) return false;
    bool seen[4] = {};
    bool first = true, done = false;
    std::string key;
    while (true) {
      if (!next_member(first, key, done)) return false;
      if (done) break;
      const std::size_t at = key_at_;
      if (key == "size") {
        if (!mark(seen[0], key, at) || !uint(Width::U64, f.size)) return false;
      } else if (key == "sha256") {
        if (!mark(seen[1], key, at) || !text(f.sha256)) return false;
      } else if (key == "etag") {
        if (!mark(seen[2], key, at) || !optional_text(f.etag)) return false;
      } else if (key == "last_modified") {
        if (!mark(seen[3], key, at) || !optional_text(f.last_modified)) return false;
      } else if (!skip_value(2, false)) {
        return false;
      }
    }
    if (!seen[0]) return fail_missing("size");
    if (!seen[1]) return fail_missing("sha256");
    return true;
  }

  // Chains each mark and read into ok; the first failure stops the loop just as an early return
  // would.
  bool read_validation(ValidationStamp& v) {
    if (!enter_object("struct ValidationStamp")) return false;
    bool seen[10] = {};
    bool first = true, done = false;
    std::string key;
    while (true) {
      if (!next_member(first, key, done)) return false;
      if (done) break;
      const std::size_t at = key_at_;
      bool ok = true;
      if (key == "validator") {
        ok = mark(seen[0], key, at) && text(v.validator);
      } else if (key == "engine") {
        ok = mark(seen[1], key, at) && text(v.engine);
      } else if (key == "compat") {
        ok = mark(seen[2], key, at) && optional_text(v.compat);
      } else if (key == "checked_at") {
        ok = mark(seen[3], key, at) && text(v.checked_at);
      } else if (key == "edition") {
        ok = mark(seen[4], key, at) && read_edition(v.edition);
      } else if (key == "encoding") {
        ok = mark(seen[5], key, at) && text(v.encoding);
      } else if (key == "custom_dict") {
        ok = mark(seen[6], key, at) && read_custom_dict(v.custom_dict);
      } else if (key == "errors") {
        ok = mark(seen[7], key, at) && read_tier(v.errors);
      } else if (key == "warnings") {
        ok = mark(seen[8], key, at) && read_tier(v.warnings);
      } else if (key == "fyi") {
        ok = mark(seen[9], key, at) && read_tier(v.fyi);
      } else {
        ok = skip_value(2, false);
      }
      if (!ok) return false;
    }
    // compat and custom_dict, flags 2 and 6, are optional; every other known member is required.
    static constexpr std::pair<int, const char*> kRequired[] = {{0, "validator"}, {1, "engine"},   {3, "checked_at"},
                                                                {4, "edition"},   {5, "encoding"}, {7, "errors"},
                                                                {8, "warnings"},  {9, "fyi"}};
    for (const auto& [i, name] : kRequired) {
      if (!seen[i]) return fail_missing(name);
    }
    return true;
  }

  // The reference is built in a local and assigned only after both members are read, so out is
  // left as it was when the object fails.
  bool read_custom_dict(std::optional<CustomDictRef>& out) {
    if (!next_token()) return false;
    if (peek() == 'n') {
      out.reset();
      return literal("null");
    }
    if (!enter_object("struct CustomDictRef")) return false;
    CustomDictRef ref;
    bool seen[2] = {};
    bool first = true, done = false;
    std::string key;
    while (true) {
      if (!next_member(first, key, done)) return false;
      if (done) break;
      const std::size_t at = key_at_;
      if (key == "name") {
        if (!mark(seen[0], key, at) || !text(ref.name)) return false;
      } else if (key == "hash") {
        if (!mark(seen[1], key, at) || !text(ref.hash)) return false;
      } else if (!skip_value(3, false)) {
        return false;
      }
    }
    if (!seen[0]) return fail_missing("name");
    if (!seen[1]) return fail_missing("hash");
    out = std::move(ref);
    return true;
  }

  // An edition or tier object, read whole: every member with its value (a
  // container only by kind, checked against the depth limit). The tag may
  // stand anywhere but only once.
  bool read_whole(std::string_view expected, std::string_view tag, std::vector<Member>& members) {
    // Every member is captured before the tag is interpreted, because the tag may come after the
    // fields it selects.
    if (!enter_object(expected)) return false;
    bool tag_seen = false;
    bool first = true, done = false;
    std::string key;
    while (true) {
      if (!next_member(first, key, done)) return false;
      if (done) return true;
      const std::size_t at = key_at_;
      // Only the tag is checked for repeats here; repeats of a variant's fields are caught by
      // variant_fields, and other repeated members are kept without complaint.
      if (key == tag && !mark(tag_seen, key, at)) return false;
      Captured value;
      if (!next_token()) return false;
      // Containers are recorded by kind only and skipped with the depth limit, the edition or tier
      // object counting as level 3.
      if (peek() == '{' || peek() == '[') {
        value.kind = peek() == '{' ? Captured::Kind::Object : Captured::Kind::Array;
        if (!skip_value(3, true)) return false;
      } else if (!scalar_or_kind(value)) {
        return false;
      }
      members.push_back(Member{key, std::move(value)});
    }
  }

  // The tag's value among `members`, matched against `variants`; -1 after a
  // failure.
  template <std::size_t N>
  int variant_of(const std::vector<Member>& members, std::string_view tag,
                 const std::array<std::string_view, N>& variants) {
    // The last member with the tag is taken, though read_whole has already refused a second one.
    const Member* found = nullptr;
    for (const Member& m : members) {
      if (m.key == tag) found = &m;
    }
    if (found == nullptr) {
      fail_missing(tag);
      return -1;
    }
    if (found->value.kind != Captured::Kind::String) {
      // Errors found after the object was read point at pos_, which is now past its closing brace,
      // not at the member.
      fail_type(found->value, "variant identifier", pos_);
      return -1;
    }
    // Returns the variant's index; for example measured among not_measured and measured gives 1.
    for (std::size_t i = 0; i < N; ++i) {
      if (found->value.text == variants[i]) return static_cast<int>(i);
    }
    std::string expected;
    for (std::size_t i = 0; i < N; ++i) {
      expected += (i == 0 ? "" : ", ") + quoted(variants[i]);
    }
    fail("unknown variant " + quoted(found->value.text) + ", expected one of " + expected);
    return -1;
  }

  // The members of the chosen variant, each at most once; `fields[i]` gets
  // member `names[i]`, and the first name missing in order is reported.
  template <std::size_t N>
  bool variant_fields(const std::vector<Member>& members, const std::array<std::string_view, N>& names,
                      std::array<const Captured*, N>& fields) {
    // Each member is compared with each name; members not named, the tag included, are ignored.
    fields.fill(nullptr);
    for (const Member& m : members) {
      for (std::size_t i = 0; i < N; ++i) {
        if (m.key != names[i]) continue;
        // A field given twice is a duplicate, reported at pos_ past the object.
        if (fields[i] != nullptr) return fail_duplicate(m.key, pos_);
        fields[i] = &m.value;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i] == nullptr) return fail_missing(names[i]);
    }
    return true;
  }

  bool captured_text(const Captured& c, std::string& out) {
    if (c.kind != Captured::Kind::String) return fail_type(c, "a string", pos_);
    out = c.text;
    return true;
  }

  // auto needs resolved and resolution, forced needs only edition; resolution must also match one
  // of kEditionResolutionTexts and is stored as its text.
  bool read_edition(EditionInput& out) {
    std::vector<Member> members;
    if (!read_whole("internally tagged enum EditionInput", "mode", members)) return false;
    const int variant = variant_of(members, "mode", std::array<std::string_view, 2>{"auto", "forced"});
    if (variant < 0) return false;
    if (variant == 0) {
      std::array<const Captured*, 2> f;
      if (!variant_fields(members, std::array<std::string_view, 2>{"resolved", "resolution"}, f)) return false;
      EditionAuto a;
      if (!captured_text(*f[0], a.resolved)) return false;
      if (f[1]->kind != Captured::Kind::String) return fail_type(*f[1], "a string", pos_);
      bool known = false;
      for (const char* r : kEditionResolutionTexts) known = known || f[1]->text == r;
      if (!known) {
        std::string expected;
        for (const char* r : kEditionResolutionTexts) expected += (expected.empty() ? "" : ", ") + quoted(r);
        return fail("unknown variant " + quoted(f[1]->text) + ", expected one of " + expected);
      }
      a.resolution = f[1]->text;
      out = std::move(a);
    } else {
      std::array<const Captured*, 1> f;
      if (!variant_fields(members, std::array<std::string_view, 1>{"edition"}, f)) return false;
      EditionForced forced;
      if (!captured_text(*f[0], forced.edition)) return false;
      out = std::move(forced);
    }
    return true;
  }

  // not_measured takes no other fields and ignores any extra members; measured needs count, a
  // number within u32.
  bool read_tier(TierCoverage& out) {
    std::vector<Member> members;
    if (!read_whole("internally tagged enum TierCoverage", "state", members)) return false;
    const int variant =
        variant_of(members, "state", std::array<std::string_view, 2>{"not_measured", "measured"});
    if (variant < 0) return false;
    if (variant == 0) {
      out = TierCoverage::not_measured();
      return true;
    }
    std::array<const Captured*, 1> f;
    if (!variant_fields(members, std::array<std::string_view, 1>{"count"}, f)) return false;
    // The count was captured earlier as a token, so its range check reuses uint_from_token at
    // pos_.
    if (f[0]->kind != Captured::Kind::Number) return fail_type(*f[0], "u32", pos_);
    std::uint64_t count;
    if (!uint_from_token(f[0]->text, Width::U32, count, pos_)) return false;
    out = TierCoverage::measured(static_cast<std::uint32_t>(count));
    return true;
  }

  // Each member maps a code to a list of spans; an empty list is kept as an entry with no spans.
  bool read_groups(GroupSpanMap& groups) {
    if (!enter_object("a map")) return false;
    bool first = true, done = false;
    std::string code;
    while (true) {
      if (!next_member(first, code, done)) return false;
      if (done) return true;
      std::vector<ByteSpan> spans;
      if (!enter_array("a sequence")) return false;
      bool first_span = true, spans_done = false;
      while (true) {
        if (!next_element(first_span, spans_done)) return false;
        if (spans_done) break;
        if (!read_span(spans.emplace_back())) return false;
      }
      groups.insert_or_assign(code, std::move(spans));  // a code given twice: the later list
    }
  }

  // Each span is an array of exactly two u64 values, taken as start then end.
  bool read_span(ByteSpan& span) {
    if (!enter_array("a tuple of size 2")) return false;
    std::uint64_t values[2] = {};
    bool first = true, done = false;
    std::size_t n = 0;
    while (true) {
      if (!next_element(first, done)) return false;
      if (done) break;
      // A third element fails before it is read; skip_ws first puts the error position on its
      // first byte.
      if (n == 2) {
        skip_ws();
        return fail("wrong length: more than 2 elements, expected a tuple of size 2");
      }
      if (!uint(Width::U64, values[n])) return false;
      ++n;
    }
    // For example [5] gives found 1 element(s), expected a tuple of size 2.
    if (n != 2) return fail("wrong length: found " + std::to_string(n) + " element(s), expected a tuple of size 2");
    span = ByteSpan{values[0], values[1]};
    return true;
  }

  // A view only: the text given to the constructor must outlive the reader.
  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t key_at_ = 0;  // where the last member name began
  // Set by the first failure and read by run to build the returned error.
  std::string problem_;
};

}  // namespace

// Each call builds a fresh reader, so no state carries over from one text to the next.
Expected<Sidecar, CodecError> sidecar_from_json(std::string_view text) { return SidecarReader(text).run(); }

}  // namespace borelith
