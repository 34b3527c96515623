// The one JSON writer of the engine's outputs: objects and arrays written
// member by member, compactly or pretty-printed.
//
// Pretty layout: every member and element on a line of its own, indented by
// two spaces per nesting level; ": " after a key; an empty object or array
// as "{}" or "[]" on its key's line; no line break before the first or after
// the last character. Compact layout: no white space at all. Strings are
// escaped as borelith/platform/json_text.h says; the writer takes texts as
// bytes and does not check that they are UTF-8.
//
// A value is written after key() (inside an object) or element() (inside an
// array); nothing checks the nesting, so callers pair begin and end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <borelith/platform/json_text.h>

namespace borelith {

enum class JsonLayout : std::uint8_t { Compact, Pretty };

// The pretty layout's closing step of an object or array: the indent level
// goes down by one; when the container held at least one member, a line
// break and the indent of the new level; then the bracket.
inline void json_pretty_end_container(std::string& out, std::size_t& level, bool had_members, char bracket) {
  --level;
  if (had_members) {
    out.push_back('\n');
    out.append(2 * level, ' ');
  }
  out.push_back(bracket);
}

class JsonWriter {
 public:
  // Appends to `out`, which must outlive the writer; keys and strings are
  // escaped as `escapes` says.
  explicit JsonWriter(std::string& out, JsonLayout layout = JsonLayout::Pretty,
                      JsonEscapes escapes = JsonEscapes::Required)
      : out_(out), layout_(layout), escapes_(escapes) {}

  void begin_object() { begin('{'); }
  void end_object() { end('}'); }
  void begin_array() { begin('['); }
  void end_array() { end(']'); }

  // The next object member's key; its value follows.
  void key(std::string_view k) {
    next();
    append_json_string(out_, k, escapes_);
    if (layout_ == JsonLayout::Pretty) {
      out_ += ": ";
    } else {
      out_.push_back(':');
    }
  }
  // The next array element; its value follows.
  void element() { next(); }

  void string(std::string_view s) { append_json_string(out_, s, escapes_); }
  void number(std::uint64_t n) { out_ += std::to_string(n); }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }

  // The value, or null when absent.
  template <class Text>
  void optional_string(const std::optional<Text>& s) {
    if (s) {
      string(*s);
    } else {
      null();
    }
  }
  template <class Unsigned>
  void optional_number(const std::optional<Unsigned>& n) {
    if (n) {
      number(*n);
    } else {
      null();
    }
  }

 private:
  void begin(char bracket) {
    out_.push_back(bracket);
    ++level_;
    first_ = true;
  }
  // After a container closes, its parent has at least the member that held
  // it, so one flag serves every level.
  void end(char bracket) {
    if (layout_ == JsonLayout::Pretty) {
      json_pretty_end_container(out_, level_, !first_, bracket);
    } else {
      --level_;
      out_.push_back(bracket);
    }
    first_ = false;
  }
  void next() {
    if (!first_) out_.push_back(',');
    first_ = false;
    if (layout_ == JsonLayout::Pretty) {
      out_.push_back('\n');
      out_.append(2 * level_, ' ');
    }
  }

  std::string& out_;
  JsonLayout layout_;
  JsonEscapes escapes_;
  std::size_t level_ = 0;
  bool first_ = true;
};

}  // namespace borelith
