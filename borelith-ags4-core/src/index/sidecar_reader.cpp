// The `.ags.idx` reader: a strict reader that knows the certificate's shape
// and reads it in one pass over the JSON tokenizer.
//
// Strict means: no byte-order mark, nothing but white space after the
// top-level object, a known member at most once per object, numbers only as
// unsigned integers within their width, strings the certificate keeps valid
// UTF-8. Unknown members are skipped whatever they hold. The version is
// compared only after the whole text has read cleanly, so a text of another
// format version is refused as malformed whenever its shape differs.
//
// Edition and tier objects are read whole before their variant is known;
// a container inside them is kept only by its kind, and refused when it
// opens the 128th level.
#include <borelith/core/sidecar_json.h>
#include <borelith/platform/json_text.h>
#include <borelith/platform/json_tokenizer.h>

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
// The level of the edition and tier objects.
constexpr std::size_t kWholeLevel = 3;

enum class Width { U32, U64 };

std::string_view width_name(Width w) { return w == Width::U32 ? "u32" : "u64"; }

std::uint64_t width_max(Width w) {
  return w == Width::U32 ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
}

struct Member {
  std::string key;
  JsonValue value;
};

std::string quoted(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

bool is_float_token(std::string_view token) { return token.find_first_of(".eE") != std::string_view::npos; }

std::string describe(const JsonValue& v) {
  switch (v.kind) {
    case JsonKind::Null: return "null";
    case JsonKind::True: return "boolean true";
    case JsonKind::False: return "boolean false";
    case JsonKind::Number: return (is_float_token(v.text) ? "floating point " : "integer ") + v.text;
    case JsonKind::String: return "string " + quoted(v.text);
    case JsonKind::Array: return "sequence";
    case JsonKind::Object: return "map";
  }
  return {};
}

std::string fault_text(JsonFault fault) {
  auto syntax = [](std::string_view what) { return "syntax error: " + std::string(what); };
  switch (fault) {
    case JsonFault::EofInValue:
    case JsonFault::EofInString:
    case JsonFault::EofInNumber:
    case JsonFault::EofInList:
    case JsonFault::EofInObject: return "end of input inside a value";
    case JsonFault::ExpectedValue:
    case JsonFault::ExpectedIdent:
    case JsonFault::TrailingCommaInList: return syntax("expected value");
    case JsonFault::ExpectedColon: return syntax("expected ':'");
    case JsonFault::ExpectedCommaOrBracket: return syntax("expected ',' or ']'");
    case JsonFault::ExpectedCommaOrBrace: return syntax("expected ',' or '}'");
    case JsonFault::KeyMustBeString:
    case JsonFault::TrailingCommaInObject: return syntax("expected a member name");
    case JsonFault::TrailingCharacters: return "characters after the top-level object";
    case JsonFault::InvalidEscape: return syntax("invalid escape");
    case JsonFault::InvalidHexEscape: return syntax("invalid \\u escape");
    case JsonFault::InvalidNumber: return syntax("invalid number");
    case JsonFault::ControlCharacter: return syntax("control character in string");
    case JsonFault::LoneTrailingSurrogate: return syntax("lone trailing surrogate in \\u escape");
    case JsonFault::UnpairedLeadingSurrogate:
    case JsonFault::BadTrailingSurrogate: return syntax("lone leading surrogate in \\u escape");
    case JsonFault::InvalidUtf8: return "invalid UTF-8 in string";
    case JsonFault::TooDeep: return "nesting too deep: more than 127 levels";
  }
  return {};
}

class SidecarReader {
 public:
  explicit SidecarReader(std::string_view text) : tok_(text) {}

  Expected<Sidecar, CodecError> run() {
    Sidecar sidecar;
    if (!read_sidecar(sidecar)) return unexpected(CodecError::schema("sidecar parse: " + problem()));
    if (sidecar.version != kSidecarVersion) {
      return unexpected(CodecError::schema("sidecar version " + std::to_string(sidecar.version) +
                                           " unsupported (expected " + std::to_string(kSidecarVersion) +
                                           ") \u2014 rebuild it"));
    }
    return sidecar;
  }

 private:
  using Step = JsonTokenizer::Step;

  // ---- failures ----------------------------------------------------------

  // A failure of the reader's own; without one, the tokenizer's. Either
  // stands at a byte, shown with its 1-based line and column.
  struct Failure {
    std::string description;
    std::size_t at;
  };

  std::string problem() const {
    Failure f;
    if (failure_) {
      f = *failure_;
    } else {
      const JsonError& e = tok_.error();
      // A string that is not UTF-8 is shown where it begins.
      f = {fault_text(e.fault), e.fault == JsonFault::InvalidUtf8 ? tok_.token_start() : e.at};
    }
    const JsonPosition p = tok_.position(f.at);
    return f.description + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
  }

  bool fail_at(std::string description, std::size_t at) {
    failure_ = Failure{std::move(description), at};
    return false;
  }
  bool fail(std::string description) { return fail_at(std::move(description), tok_.offset()); }
  bool fail_type(const JsonValue& found, std::string_view expected, std::size_t at) {
    return fail_at("wrong type: found " + describe(found) + ", expected " + std::string(expected), at);
  }
  bool fail_missing(std::string_view key) { return fail("missing member " + quoted(key)); }
  bool fail_duplicate(std::string_view key, std::size_t at) { return fail_at("duplicate member " + quoted(key), at); }

  // The value at the cursor is not what `expected` names: report what it is.
  bool wrong_value(std::string_view expected) {
    JsonValue found;
    return tok_.value(found) && fail_type(found, expected, found.start);
  }

  // ---- objects and arrays ------------------------------------------------

  // The object at the cursor, each member's value read by `member(key, at)`
  // after its colon (`at`: where the key began).
  template <class ReadMember>
  bool object(std::string_view expected, ReadMember member) {
    if (tok_.peek() != '{') return wrong_value(expected);
    tok_.take();
    std::string key;
    for (bool first = true;;) {
      switch (tok_.next_key(first, key)) {
        case Step::Failed: return false;
        case Step::End: return tok_.close_object();
        case Step::Item: break;
      }
      const std::size_t at = tok_.token_start();
      if (!tok_.colon() || !member(key, at)) return false;
    }
  }

  // The array at the cursor, each element read by `element()`.
  template <class ReadElement>
  bool array(std::string_view expected, ReadElement element) {
    if (tok_.peek() != '[') return wrong_value(expected);
    tok_.take();
    for (bool first = true;;) {
      switch (tok_.next_element(first)) {
        case Step::Failed: return false;
        case Step::End: return tok_.close_array();
        case Step::Item: break;
      }
      if (!element()) return false;
    }
  }

  // null, or a value read into `out` by `read`.
  template <class T, class Read>
  bool nullable(std::optional<T>& out, Read read) {
    if (tok_.peek() != 'n') return read(out.emplace());
    out.reset();
    JsonValue null;
    return tok_.value(null);
  }

  // Marks a known member as seen; a second sighting is refused.
  bool mark(bool& seen, std::string_view key, std::size_t at) {
    if (seen) return fail_duplicate(key, at);
    seen = true;
    return true;
  }

  // ---- typed values ------------------------------------------------------

  bool uint_from_token(std::string_view token, Width width, std::uint64_t& out, std::size_t at) {
    const bool negative = token.front() == '-';
    const auto value = json_magnitude(token.substr(negative ? 1 : 0));
    if (value && *value <= width_max(width) && (!negative || *value == 0)) {
      out = *value;
      return true;
    }
    if (is_float_token(token)) return fail_type(JsonValue{JsonKind::Number, at, std::string(token)}, width_name(width), at);
    return fail_at("number out of range: found " + std::string(token) + ", expected " + std::string(width_name(width)),
                   at);
  }

  bool uint(Width width, std::uint64_t& out) {
    const int c = tok_.peek();
    if (c != '-' && (c < '0' || c > '9')) return wrong_value(width_name(width));
    const std::size_t at = tok_.offset();
    std::string_view token;
    return tok_.number(token) && uint_from_token(token, width, out, at);
  }

  bool u32(std::uint32_t& out) {
    std::uint64_t v;
    if (!uint(Width::U32, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  bool text(std::string& out) { return tok_.peek() == '"' ? tok_.string(out) : wrong_value("a string"); }

  bool optional_text(std::optional<std::string>& out) {
    return nullable(out, [&](std::string& s) { return text(s); });
  }

  bool string_list(std::vector<std::string>& out) {
    out.clear();
    return array("a sequence", [&] { return text(out.emplace_back()); });
  }

  // ---- the certificate ---------------------------------------------------

  bool read_sidecar(Sidecar& s) {
    bool seen[6] = {};
    const bool ok = object("struct Sidecar", [&](const std::string& key, std::size_t at) {
      if (key == "version") return mark(seen[0], key, at) && u32(s.version);
      if (key == "file") return mark(seen[1], key, at) && read_file(s.file);
      if (key == "validation") return mark(seen[2], key, at) && read_validation(s.validation);
      if (key == "groups") return mark(seen[3], key, at) && read_groups(s.groups);
      if (key == "order") return mark(seen[4], key, at) && string_list(s.order);
      if (key == "defines") {
        return mark(seen[5], key, at) && nullable(s.defines, [&](auto& list) { return string_list(list); });
      }
      return tok_.skip_value();
    });
    if (!ok) return false;
    static constexpr const char* kRequired[] = {"version", "file", "validation", "groups", "order"};
    for (int i = 0; i < 5; ++i) {
      if (!seen[i]) return fail_missing(kRequired[i]);
    }
    return tok_.end();
  }

  bool read_file(FileMeta& f) {
    bool seen[4] = {};
    const bool ok = object("struct FileMeta", [&](const std::string& key, std::size_t at) {
      if (key == "size") return mark(seen[0], key, at) && uint(Width::U64, f.size);
      if (key == "sha256") return mark(seen[1], key, at) && text(f.sha256);
      if (key == "etag") return mark(seen[2], key, at) && optional_text(f.etag);
      if (key == "last_modified") return mark(seen[3], key, at) && optional_text(f.last_modified);
      return tok_.skip_value();
    });
    if (!ok) return false;
    if (!seen[0]) return fail_missing("size");
    if (!seen[1]) return fail_missing("sha256");
    return true;
  }

  bool read_validation(ValidationStamp& v) {
    bool seen[10] = {};
    const bool ok = object("struct ValidationStamp", [&](const std::string& key, std::size_t at) {
      if (key == "validator") return mark(seen[0], key, at) && text(v.validator);
      if (key == "engine") return mark(seen[1], key, at) && text(v.engine);
      if (key == "compat") return mark(seen[2], key, at) && optional_text(v.compat);
      if (key == "checked_at") return mark(seen[3], key, at) && text(v.checked_at);
      if (key == "edition") return mark(seen[4], key, at) && read_edition(v.edition);
      if (key == "encoding") return mark(seen[5], key, at) && text(v.encoding);
      if (key == "custom_dict") return mark(seen[6], key, at) && read_custom_dict(v.custom_dict);
      if (key == "errors") return mark(seen[7], key, at) && read_tier(v.errors);
      if (key == "warnings") return mark(seen[8], key, at) && read_tier(v.warnings);
      if (key == "fyi") return mark(seen[9], key, at) && read_tier(v.fyi);
      return tok_.skip_value();
    });
    if (!ok) return false;
    static constexpr std::pair<int, const char*> kRequired[] = {{0, "validator"}, {1, "engine"},   {3, "checked_at"},
                                                                {4, "edition"},   {5, "encoding"}, {7, "errors"},
                                                                {8, "warnings"},  {9, "fyi"}};
    for (const auto& [i, name] : kRequired) {
      if (!seen[i]) return fail_missing(name);
    }
    return true;
  }

  bool read_custom_dict(std::optional<CustomDictRef>& out) {
    return nullable(out, [&](CustomDictRef& ref) {
      bool seen[2] = {};
      const bool ok = object("struct CustomDictRef", [&](const std::string& key, std::size_t at) {
        if (key == "name") return mark(seen[0], key, at) && text(ref.name);
        if (key == "hash") return mark(seen[1], key, at) && text(ref.hash);
        return tok_.skip_value();
      });
      if (!ok) return false;
      if (!seen[0]) return fail_missing("name");
      return seen[1] || fail_missing("hash");
    });
  }

  // An edition or tier object, read whole: every member with its value (a
  // container only by kind, checked against the depth limit). The tag may
  // stand anywhere but only once.
  bool read_whole(std::string_view expected, std::string_view tag, std::vector<Member>& members) {
    bool tag_seen = false;
    return object(expected, [&](const std::string& key, std::size_t at) {
      if (key == tag && !mark(tag_seen, key, at)) return false;
      Member& m = members.emplace_back(Member{key, {}});
      if (!tok_.value(m.value)) return false;
      const bool container = m.value.kind == JsonKind::Array || m.value.kind == JsonKind::Object;
      return !container || tok_.skip_value(kMaxDepth - kWholeLevel);
    });
  }

  // The tag's value among `members`, matched against `variants`; -1 after a
  // failure.
  template <std::size_t N>
  int variant_of(const std::vector<Member>& members, std::string_view tag,
                 const std::array<std::string_view, N>& variants) {
    const Member* found = nullptr;
    for (const Member& m : members) {
      if (m.key == tag) found = &m;
    }
    if (found == nullptr) {
      fail_missing(tag);
      return -1;
    }
    if (found->value.kind != JsonKind::String) {
      fail_type(found->value, "variant identifier", tok_.offset());
      return -1;
    }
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
                      std::array<const JsonValue*, N>& fields) {
    fields.fill(nullptr);
    for (const Member& m : members) {
      for (std::size_t i = 0; i < N; ++i) {
        if (m.key != names[i]) continue;
        if (fields[i] != nullptr) return fail_duplicate(m.key, tok_.offset());
        fields[i] = &m.value;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i] == nullptr) return fail_missing(names[i]);
    }
    return true;
  }

  bool captured_text(const JsonValue& c, std::string& out) {
    if (c.kind != JsonKind::String) return fail_type(c, "a string", tok_.offset());
    out = c.text;
    return true;
  }

  bool read_edition(EditionInput& out) {
    std::vector<Member> members;
    if (!read_whole("internally tagged enum EditionInput", "mode", members)) return false;
    const int variant = variant_of(members, "mode", std::array<std::string_view, 2>{"auto", "forced"});
    if (variant < 0) return false;
    if (variant == 0) {
      std::array<const JsonValue*, 2> f;
      if (!variant_fields(members, std::array<std::string_view, 2>{"resolved", "resolution"}, f)) return false;
      EditionAuto a;
      if (!captured_text(*f[0], a.resolved) || !captured_text(*f[1], a.resolution)) return false;
      bool known = false;
      for (const char* r : kEditionResolutionTexts) known = known || a.resolution == r;
      if (!known) {
        std::string expected;
        for (const char* r : kEditionResolutionTexts) expected += (expected.empty() ? "" : ", ") + quoted(r);
        return fail("unknown variant " + quoted(a.resolution) + ", expected one of " + expected);
      }
      out = std::move(a);
    } else {
      std::array<const JsonValue*, 1> f;
      if (!variant_fields(members, std::array<std::string_view, 1>{"edition"}, f)) return false;
      EditionForced forced;
      if (!captured_text(*f[0], forced.edition)) return false;
      out = std::move(forced);
    }
    return true;
  }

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
    std::array<const JsonValue*, 1> f;
    if (!variant_fields(members, std::array<std::string_view, 1>{"count"}, f)) return false;
    if (f[0]->kind != JsonKind::Number) return fail_type(*f[0], "u32", tok_.offset());
    std::uint64_t count;
    if (!uint_from_token(f[0]->text, Width::U32, count, tok_.offset())) return false;
    out = TierCoverage::measured(static_cast<std::uint32_t>(count));
    return true;
  }

  // A code given twice keeps the later list.
  bool read_groups(GroupSpanMap& groups) {
    return object("a map", [&](const std::string& code, std::size_t) {
      std::vector<ByteSpan> spans;
      if (!array("a sequence", [&] { return read_span(spans.emplace_back()); })) return false;
      groups.insert_or_assign(code, std::move(spans));
      return true;
    });
  }

  bool read_span(ByteSpan& span) {
    std::uint64_t values[2] = {};
    std::size_t n = 0;
    const bool ok = array("a tuple of size 2", [&] {
      if (n == 2) return fail("wrong length: more than 2 elements, expected a tuple of size 2");
      return uint(Width::U64, values[n++]);
    });
    if (!ok) return false;
    if (n != 2) return fail("wrong length: found " + std::to_string(n) + " element(s), expected a tuple of size 2");
    span = ByteSpan{values[0], values[1]};
    return true;
  }

  JsonTokenizer tok_;
  std::optional<Failure> failure_;
};

}  // namespace

Expected<Sidecar, CodecError> sidecar_from_json(std::string_view text) { return SidecarReader(text).run(); }

}  // namespace borelith
