// The `.ags.idx` writer. The layout is fixed so that two writes of one
// certificate give the same bytes: members in declaration order, absent
// optional values as null, two-space indent, an empty object or array on its
// key's line.
#include <borelith/core/sidecar_json.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/json_text.h>
#include <borelith/platform/staged_write.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace borelith {
namespace {

// Writes one member per call: the separator of the previous member, the
// line break and indentation, then "key": . Containers nest by open/close.
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  void key(std::string_view k) {
    next_member();
    if (!is_valid_utf8(k)) bad_utf8_ = true;
    append_json_string(out_, k);
    out_ += ": ";
  }
  // The next array element.
  void element() { next_member(); }

  void open(char bracket) {
    out_.push_back(bracket);
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    out_.push_back(bracket);
    first_ = false;
  }

  void string(std::string_view s) {
    if (!is_valid_utf8(s)) bad_utf8_ = true;
    append_json_string(out_, s);
  }
  void number(std::uint64_t n) { out_ += std::to_string(n); }
  void null() { out_ += "null"; }
  void optional_string(const std::optional<std::string>& s) {
    if (s) {
      string(*s);
    } else {
      null();
    }
  }

  bool bad_utf8() const { return bad_utf8_; }

 private:
  void next_member() {
    if (!first_) out_.push_back(',');
    first_ = false;
    newline();
  }
  void newline() {
    out_.push_back('\n');
    out_.append(2 * depth_, ' ');
  }

  std::string& out_;
  int depth_ = 0;
  bool first_ = true;
  bool bad_utf8_ = false;
};

void write_tier(PrettyWriter& w, std::string_view name, const TierCoverage& tier) {
  w.key(name);
  w.open('{');
  w.key("state");
  if (tier.count) {
    w.string("measured");
    w.key("count");
    w.number(*tier.count);
  } else {
    w.string("not_measured");
  }
  w.close('}');
}

void write_edition(PrettyWriter& w, const EditionInput& edition) {
  w.key("edition");
  w.open('{');
  w.key("mode");
  if (const auto* a = std::get_if<EditionAuto>(&edition)) {
    w.string("auto");
    w.key("resolved");
    w.string(a->resolved);
    w.key("resolution");
    w.string(a->resolution);
  } else {
    w.string("forced");
    w.key("edition");
    w.string(std::get<EditionForced>(edition).edition);
  }
  w.close('}');
}

void write_string_list(PrettyWriter& w, const std::vector<std::string>& list) {
  w.open('[');
  for (const auto& s : list) {
    w.element();
    w.string(s);
  }
  w.close(']');
}

}  // namespace

Expected<std::string, CodecError> sidecar_to_json(const Sidecar& sidecar) {
  std::string out;
  PrettyWriter w(out);
  w.open('{');
  w.key("version");
  w.number(sidecar.version);

  const FileMeta& file = sidecar.file;
  w.key("file");
  w.open('{');
  w.key("size");
  w.number(file.size);
  w.key("sha256");
  w.string(file.sha256);
  w.key("etag");
  w.optional_string(file.etag);
  w.key("last_modified");
  w.optional_string(file.last_modified);
  w.close('}');

  const ValidationStamp& v = sidecar.validation;
  w.key("validation");
  w.open('{');
  w.key("validator");
  w.string(v.validator);
  w.key("engine");
  w.string(v.engine);
  w.key("compat");
  w.optional_string(v.compat);
  w.key("checked_at");
  w.string(v.checked_at);
  write_edition(w, v.edition);
  w.key("encoding");
  w.string(v.encoding);
  w.key("custom_dict");
  if (v.custom_dict) {
    w.open('{');
    w.key("name");
    w.string(v.custom_dict->name);
    w.key("hash");
    w.string(v.custom_dict->hash);
    w.close('}');
  } else {
    w.null();
  }
  write_tier(w, "errors", v.errors);
  write_tier(w, "warnings", v.warnings);
  write_tier(w, "fyi", v.fyi);
  w.close('}');

  w.key("groups");
  w.open('{');
  for (const auto& [code, spans] : sidecar.groups) {
    w.key(code);
    w.open('[');
    for (const ByteSpan& span : spans) {
      w.element();
      w.open('[');
      w.element();
      w.number(span.start);
      w.element();
      w.number(span.end);
      w.close(']');
    }
    w.close(']');
  }
  w.close('}');

  w.key("order");
  write_string_list(w, sidecar.order);
  w.key("defines");
  if (sidecar.defines) {
    write_string_list(w, *sidecar.defines);
  } else {
    w.null();
  }
  w.close('}');

  if (w.bad_utf8()) return unexpected(CodecError::schema("sidecar serialize: a text is not valid UTF-8"));
  return out;
}

Expected<void, SidecarWriteError> write_sidecar_file(const std::string& path, const Sidecar& sidecar) {
  auto text = sidecar_to_json(sidecar);
  if (!text) return unexpected(SidecarWriteError(std::move(text).error()));
  auto written = staged_write_io(path, *text);
  if (!written) return unexpected(SidecarWriteError(std::move(written).error()));
  return Ok{};
}

}  // namespace borelith
