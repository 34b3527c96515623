// The reader of the JSON form of a custom dictionary.
//
// It reads the three records directly, in the manner of a typed
// deserializer: each record may be written as an object (keys matched
// exactly, unknown keys skipped, repeated ones refused, missing ones
// reported after the object) or as an array of its fields in declaration
// order. A failure carries the byte position at which the reader stood, and
// its column counts the bytes of its line before that position, in one of
// two ways: syntax failures stand just past the byte they stumbled on (a
// control character in a skipped string: just before it), and failures
// found only once a whole value was read (a missing key, a short array, a
// value of the wrong kind) stand just past the last byte consumed when the
// enclosing value was finished.
#include "custom_dict_json_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include <borelith/platform/json_tokenizer.h>
#include <borelith/platform/unicode.h>

namespace borelith::detail {

std::string JsonReadError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

constexpr std::string_view kGroupElements = "struct DictGroup with 3 elements";
constexpr std::string_view kHeadingElements = "struct DictHeading with 5 elements";

std::string_view fault_text(const JsonError& e) {
  switch (e.fault) {
    case JsonFault::EofInValue: return "EOF while parsing a value";
    case JsonFault::EofInString: return "EOF while parsing a string";
    case JsonFault::EofInNumber: return e.skipping ? "invalid number" : "EOF while parsing a value";
    case JsonFault::EofInList: return "EOF while parsing a list";
    case JsonFault::EofInObject: return "EOF while parsing an object";
    case JsonFault::ExpectedValue: return "expected value";
    case JsonFault::ExpectedIdent: return "expected ident";
    case JsonFault::ExpectedColon: return "expected `:`";
    case JsonFault::ExpectedCommaOrBracket: return "expected `,` or `]`";
    case JsonFault::ExpectedCommaOrBrace: return "expected `,` or `}`";
    case JsonFault::KeyMustBeString: return "key must be a string";
    case JsonFault::TrailingCommaInList:
    case JsonFault::TrailingCommaInObject: return "trailing comma";
    case JsonFault::TrailingCharacters: return "trailing characters";
    case JsonFault::InvalidEscape:
    case JsonFault::InvalidHexEscape: return "invalid escape";
    case JsonFault::InvalidNumber: return "invalid number";
    case JsonFault::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonFault::LoneTrailingSurrogate:
    case JsonFault::BadTrailingSurrogate: return "lone leading surrogate in hex escape";
    case JsonFault::UnpairedLeadingSurrogate: return "unexpected end of hex escape";
    case JsonFault::InvalidUtf8: return "invalid unicode code point";
    case JsonFault::TooDeep: return "recursion limit exceeded";
  }
  return {};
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
  explicit DictJsonReader(std::string_view in) : tok_(in) {}

  Expected<DictionaryFile, JsonReadError> read() {
    DictionaryFile file;
    if (read_root(file) && tok_.end()) return file;
    return unexpected(positioned_error());
  }

 private:
  using Step = JsonTokenizer::Step;

  // ---- failures -------------------------------------------------------

  // A failure of the reader's own. Its position is one past the last byte
  // consumed; a record's failure (a missing key, say) has none until the
  // value that holds it is closed.
  struct Failure {
    std::string description;
    std::optional<std::size_t> at;
  };

  bool fail(std::string description) {
    failure_ = Failure{std::move(description), tok_.offset()};
    return false;
  }
  bool record_error(std::string description) {
    failure_ = Failure{std::move(description), std::nullopt};
    return false;
  }

  static std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
  static std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
  }
  static std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
  }

  // The column counts the bytes of its line up to the position.
  JsonReadError positioned_error() const {
    std::string description;
    std::size_t at;
    if (failure_) {
      description = failure_->description;
      at = failure_->at.value_or(tok_.offset());
    } else {
      const JsonError& e = tok_.error();
      description = fault_text(e);
      const bool before = e.skipping && e.fault == JsonFault::ControlCharacter;
      at = before ? e.at : std::min(e.at + 1, tok_.size());
    }
    const JsonPosition p = tok_.position(at);
    return {std::move(description), p.line, p.column - 1};
  }

  // ---- values -----------------------------------------------------------

  // A number met where a record or a string was expected, described for
  // the invalid-type message: "integer `5`", "floating point `1.5`".
  bool describe_number(const std::string& token, std::string& description) {
    const bool negative = token.front() == '-';
    const std::string_view digits = std::string_view(token).substr(negative ? 1 : 0);
    const auto magnitude = json_magnitude(digits);
    if (magnitude && (!negative || (*magnitude != 0 && *magnitude <= (std::uint64_t{1} << 63)))) {
      description = "integer `" + token + "`";
      return true;
    }
    const double value = std::strtod(token.c_str(), nullptr);
    if (std::isinf(value)) return fail("number out of range");
    description = "floating point `" + float_text(value) + "`";
    return true;
  }

  // A value of the wrong kind where `expected` was wanted: the value is
  // read as far as its description needs, and the failure stands after it.
  bool invalid_type(std::string_view expected) {
    JsonValue v;
    if (!tok_.value(v)) return false;
    std::string found;
    switch (v.kind) {
      case JsonKind::Null: found = "null"; break;
      case JsonKind::True: found = "boolean `true`"; break;
      case JsonKind::False: found = "boolean `false`"; break;
      case JsonKind::Number:
        if (!describe_number(v.text, found)) return false;
        break;
      case JsonKind::String: found = "string " + quoted_form(v.text); break;
      case JsonKind::Array: found = "sequence"; break;
      case JsonKind::Object: found = "map"; break;
    }
    return fail("invalid type: " + found + ", expected " + std::string(expected));
  }

  bool read_string(std::string& out) { return tok_.peek() == '"' ? tok_.string(out) : invalid_type("a string"); }

  bool read_optional_string(std::optional<std::string>& out) {
    if (tok_.peek() != 'n') return read_string(out.emplace());
    out.reset();
    JsonValue null;
    return tok_.value(null);
  }

  // ---- arrays and objects ---------------------------------------------

  // The array or object whose bracket `open` stands at the cursor, its
  // contents read by `contents`. After a record's failure the closing
  // bracket is still looked for, and the failure stands where that left
  // the reader.
  template <class Contents>
  bool read_in(char open, Contents contents) {
    tok_.take();
    bool first = true;
    const bool list = open == '[';
    if (contents(first)) return list ? tok_.close_array() : tok_.close_object();
    if (failure_ && !failure_->at) {
      (void)(list ? tok_.close_array() : tok_.close_object());
      failure_->at = tok_.offset();
    }
    return false;
  }

  // Each key of an object handed to `on_key`, which reads the colon and
  // the value.
  template <class OnKey>
  bool each_key(bool& first, OnKey on_key) {
    std::string key;
    for (;;) {
      switch (tok_.next_key(first, key)) {
        case Step::Failed: return false;
        case Step::End: return true;
        case Step::Item: break;
      }
      if (!on_key(key)) return false;
    }
  }

  template <class T, class ReadOne>
  bool read_list(std::vector<T>& out, ReadOne read_one) {
    if (tok_.peek() != '[') return invalid_type("a sequence");
    return read_in('[', [&](bool& first) {
      for (;;) {
        switch (tok_.next_element(first)) {
          case Step::Failed: return false;
          case Step::End: return true;
          case Step::Item: break;
        }
        if (!(this->*read_one)(out.emplace_back())) return false;
      }
    });
  }

  // A record: an object read by `members` or an array read by `elements`,
  // or an invalid-type failure naming `expected`.
  template <class Elements, class Members>
  bool read_record(std::string_view expected, Elements elements, Members members) {
    switch (tok_.peek()) {
      case '[': return read_in('[', elements);
      case '{': return read_in('{', members);
      default: return invalid_type(expected);
    }
  }

  // One key of a record's object form: refused when seen before, else its
  // value read by `read_value`.
  template <class ReadValue>
  bool member(std::string_view key, bool& seen, ReadValue read_value) {
    if (seen) return record_error(duplicate_field(key));
    if (!tok_.colon() || !read_value()) return false;
    seen = true;
    return true;
  }

  bool skip_member() { return tok_.colon() && tok_.skip_value(); }

  // The next element of a record's array form: true with `more` false at
  // the end of the array.
  bool element(bool& first, bool& more) {
    const Step n = tok_.next_element(first);
    more = n == Step::Item;
    return n != Step::Failed;
  }

  // ---- records --------------------------------------------------------

  bool read_heading(DictHeading& h) {
    auto elements = [&](bool& first) {
      std::string* required[] = {&h.name, &h.status, &h.type};
      bool more = true;
      for (std::size_t i = 0; i < 3; ++i) {
        if (!element(first, more)) return false;
        if (!more) return record_error(invalid_length(i, kHeadingElements));
        if (!read_string(*required[i])) return false;
      }
      if (!element(first, more)) return false;
      if (!more) return true;
      if (!read_optional_string(h.unit) || !element(first, more)) return false;
      return !more || read_string(h.description);
    };
    auto members = [&](bool& first) {
      bool name = false, status = false, type = false, unit = false, description = false;
      const bool ok = each_key(first, [&](const std::string& key) {
        if (key == "name") return member(key, name, [&] { return read_string(h.name); });
        if (key == "status") return member(key, status, [&] { return read_string(h.status); });
        if (key == "type") return member(key, type, [&] { return read_string(h.type); });
        if (key == "unit") return member(key, unit, [&] { return read_optional_string(h.unit); });
        if (key == "description") return member(key, description, [&] { return read_string(h.description); });
        return skip_member();
      });
      if (!ok) return false;
      if (!name) return record_error(missing_field("name"));
      if (!status) return record_error(missing_field("status"));
      if (!type) return record_error(missing_field("type"));
      return true;
    };
    return read_record("struct DictHeading", elements, members);
  }

  bool read_headings(std::vector<DictHeading>& out) { return read_list(out, &DictJsonReader::read_heading); }

  bool read_group(DictGroup& g) {
    auto elements = [&](bool& first) {
      bool more = true;
      if (!element(first, more)) return false;
      if (!more) return record_error(invalid_length(0, kGroupElements));
      if (!read_optional_string(g.parent) || !element(first, more)) return false;
      // The description may be left out, but only together with the headings.
      if (more && (!read_optional_string(g.description) || !element(first, more))) return false;
      if (!more) return record_error(invalid_length(2, kGroupElements));
      return read_headings(g.headings);
    };
    auto members = [&](bool& first) {
      bool parent = false, description = false, headings = false;
      const bool ok = each_key(first, [&](const std::string& key) {
        if (key == "parent") return member(key, parent, [&] { return read_optional_string(g.parent); });
        if (key == "description") {
          return member(key, description, [&] { return read_optional_string(g.description); });
        }
        if (key == "headings") return member(key, headings, [&] { return read_headings(g.headings); });
        return skip_member();
      });
      return ok && (headings || record_error(missing_field("headings")));
    };
    return read_record("struct DictGroup", elements, members);
  }

  // Group code -> group; a code given twice keeps the later value.
  bool read_groups(std::map<std::string, DictGroup, std::less<>>& out) {
    if (tok_.peek() != '{') return invalid_type("a map");
    return read_in('{', [&](bool& first) {
      return each_key(first, [&](const std::string& code) {
        DictGroup group;
        if (!tok_.colon() || !read_group(group)) return false;
        out.insert_or_assign(code, std::move(group));
        return true;
      });
    });
  }

  bool read_editions(std::vector<std::string>& out) { return read_list(out, &DictJsonReader::read_string); }

  bool read_root(DictionaryFile& f) {
    auto elements = [&](bool& first) {
      bool more = true;
      if (!element(first, more)) return false;
      if (more && (!read_string(f.format_version) || !element(first, more))) return false;
      if (more && (!read_editions(f.editions) || !element(first, more))) return false;
      if (!more) return record_error(invalid_length(2, "struct DictionaryFile with 3 elements"));
      return read_groups(f.groups);
    };
    auto members = [&](bool& first) {
      bool format_version = false, editions = false, groups = false;
      const bool ok = each_key(first, [&](const std::string& key) {
        if (key == "format_version") return member(key, format_version, [&] { return read_string(f.format_version); });
        if (key == "editions") return member(key, editions, [&] { return read_editions(f.editions); });
        if (key == "groups") return member(key, groups, [&] { return read_groups(f.groups); });
        return skip_member();
      });
      return ok && (groups || record_error(missing_field("groups")));
    };
    return read_record("struct DictionaryFile", elements, members);
  }

  JsonTokenizer tok_;
  std::optional<Failure> failure_;
};

}  // namespace

Expected<DictionaryFile, JsonReadError> read_dictionary_json(std::string_view body) {
  return DictJsonReader(body).read();
}

}  // namespace borelith::detail
