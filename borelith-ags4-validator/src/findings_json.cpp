#include <borelith/validator/findings_json.h>

namespace borelith {
namespace {

using Json = nlohmann::ordered_json;

std::string_view target_text(LocationTarget t) {
  switch (t) {
    case LocationTarget::Heading: return "heading";
    case LocationTarget::Cell: return "cell";
    case LocationTarget::Group: return "group";
    case LocationTarget::Line: break;
  }
  return {};
}

// The finding's members after any leading ones the caller already set.
void add_finding_members(Json& obj, const Finding& f) {
  obj["line"] = f.line ? Json(*f.line) : Json(nullptr);
  obj["group"] = f.group;
  obj["desc"] = f.desc;
  const Location& loc = f.location;
  if (loc.target != LocationTarget::Line) obj["target"] = target_text(loc.target);
  if (loc.field_index) obj["field_index"] = *loc.field_index;
  if (loc.heading) obj["heading"] = *loc.heading;
  if (loc.data_row) obj["data_row"] = *loc.data_row;
  if (loc.char_span) obj["char_span"] = Json::array({loc.char_span->first, loc.char_span->second});
  if (f.severity == Severity::Warning) obj["severity"] = "warning";
  if (f.severity == Severity::Fyi) obj["severity"] = "fyi";
}

// Texts in findings come from decoded documents and are valid UTF-8; should
// one not be, it is written with U+FFFD rather than failing.
std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json finding_to_value(const Finding& finding) {
  Json obj = Json::object();
  add_finding_members(obj, finding);
  return obj;
}

Json findings_object(const FindingsMap& map) {
  Json obj = Json::object();
  for (const auto& [key, list] : map) {
    Json arr = Json::array();
    for (const Finding& f : list) arr.push_back(finding_to_value(f));
    obj[key] = std::move(arr);
  }
  return obj;
}

Json findings_document(std::string_view source_name, const FindingsMap& map) {
  Json doc = Json::object();
  doc["file"] = source_name;
  doc["findings"] = findings_object(map);
  return doc;
}

std::string findings_to_json(std::string_view source_name, const FindingsMap& map) {
  return dump(findings_document(source_name, map), 2);
}

std::string compact_json_text(const Json& value) { return dump(value, -1); }

std::string findings_to_ndjson(const FindingsMap& map) {
  std::string out;
  for (const auto& [key, list] : map) {
    for (const Finding& f : list) {
      Json obj = Json::object();
      obj["rule"] = key;
      add_finding_members(obj, f);
      out += dump(obj, -1);
      out.push_back('\n');
    }
  }
  return out;
}

TierCounts count_by_tier(const FindingsMap& map, bool warnings_as_errors) {
  TierCounts c;
  c.warnings_as_errors = warnings_as_errors;
  for (const auto& [key, list] : map) {
    for (const Finding& f : list) {
      switch (f.severity) {
        case Severity::Error: ++c.errors; break;
        case Severity::Warning: ++c.warnings; break;
        case Severity::Fyi: ++c.fyi; break;
      }
    }
  }
  return c;
}

}  // namespace borelith
