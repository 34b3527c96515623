// The `.ags.idx` writer. The layout is fixed so that two writes of one
// certificate give the same bytes: members in declaration order, absent
// optional values as null, two-space indent, an empty object or array on its
// key's line.
#include <borelith/core/sidecar_json.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/json_writer.h>
#include <borelith/platform/staged_write.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace borelith {
namespace {

// Writes a tier as a tagged object with state first; an engaged count means measured, so a count
// of 0 still writes measured with count 0, which read_tier reads back.
void write_tier(JsonWriter& w, std::string_view name, const TierCoverage& tier) {
  w.key(name);
  w.begin_object();
  w.key("state");
  if (tier.count) {
    w.string("measured");
    w.key("count");
    w.number(*tier.count);
  } else {
    w.string("not_measured");
  }
  w.end_object();
}

// The tag mode comes first, then that variant's fields; the key edition names both this object and
// the forced variant's field.
void write_edition(JsonWriter& w, const EditionInput& edition) {
  w.key("edition");
  w.begin_object();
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
  w.end_object();
}

void write_string_list(JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) {
    w.element();
    w.string(s);
  }
  w.end_array();
}

}  // namespace

// Members are written in one fixed order that matches the reader's known keys; groups follow the
// map's own iteration order.
Expected<std::string, CodecError> sidecar_to_json(const Sidecar& sidecar) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("version");
  w.number(sidecar.version);

  const FileMeta& file = sidecar.file;
  w.key("file");
  w.begin_object();
  w.key("size");
  w.number(file.size);
  w.key("sha256");
  w.string(file.sha256);
  w.key("etag");
  w.optional_string(file.etag);
  w.key("last_modified");
  w.optional_string(file.last_modified);
  w.end_object();

  const ValidationStamp& v = sidecar.validation;
  w.key("validation");
  w.begin_object();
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
    w.begin_object();
    w.key("name");
    w.string(v.custom_dict->name);
    w.key("hash");
    w.string(v.custom_dict->hash);
    w.end_object();
  } else {
    w.null();
  }
  write_tier(w, "errors", v.errors);
  write_tier(w, "warnings", v.warnings);
  write_tier(w, "fyi", v.fyi);
  w.end_object();

  w.key("groups");
  w.begin_object();
  for (const auto& [code, spans] : sidecar.groups) {
    w.key(code);
    w.begin_array();
    for (const ByteSpan& span : spans) {
      w.element();
      // Each span becomes a two-element array of start then end, the shape read_span accepts.
      w.begin_array();
      w.element();
      w.number(span.start);
      w.element();
      w.number(span.end);
      w.end_array();
    }
    w.end_array();
  }
  w.end_object();

  w.key("order");
  write_string_list(w, sidecar.order);
  w.key("defines");
  if (sidecar.defines) {
    write_string_list(w, *sidecar.defines);
  } else {
    w.null();
  }
  w.end_object();

  // Every byte outside the texts is ASCII, so the whole text is UTF-8
  // exactly when every key and string is.
  if (!is_valid_utf8(out)) return unexpected(CodecError::schema("sidecar serialize: a text is not valid UTF-8"));
  // A text that fails the UTF-8 check is refused before this return, so write_sidecar_file never
  // stages it.
  return out;
}

// Serializes first and writes through staged_write_io only on success; either failure is wrapped
// as a SidecarWriteError.
Expected<void, SidecarWriteError> write_sidecar_file(const std::string& path, const Sidecar& sidecar) {
  auto text = sidecar_to_json(sidecar);
  if (!text) return unexpected(SidecarWriteError(std::move(text).error()));
  auto written = staged_write_io(path, *text);
  if (!written) return unexpected(SidecarWriteError(std::move(written).error()));
  return Ok{};
}

}  // namespace borelith
