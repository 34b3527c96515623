/*
 * Writes findings as JSON: a single finding, the map of rule keys to finding arrays in compact or
 * pretty form, or NDJSON with one finding per line carrying its rule key. It also counts findings
 * by severity. Each finding leaves out the location fields it lacks, a Line target and the Error
 * severity, so the usual case stays short.
 */
#include <borelith/validator/findings_json.h>

#include <borelith/platform/json_writer.h>

#include <vector>

namespace borelith {
namespace {

// Never called for Line, because write_finding leaves the target out in that case; Line returns an
// empty text.
std::string_view target_text(LocationTarget t) {
  switch (t) {
    case LocationTarget::Heading: return "heading";
    case LocationTarget::Cell: return "cell";
    case LocationTarget::Group: return "group";
    case LocationTarget::Line: break;
  }
  return {};
}

// The finding object; with a rule key, "rule" comes first (NDJSON).
void write_finding(JsonWriter& j, const Finding& f, const std::string* rule) {
  j.begin_object();
  if (rule != nullptr) {
    j.key("rule");
    j.string(*rule);
  }
  j.key("line");
  // A finding without a line still writes the key, with the value null.
  if (f.line) {
    j.number(*f.line);
  } else {
    j.null();
  }
  j.key("group");
  j.string(f.group);
  j.key("desc");
  j.string(f.desc);
  const Location& loc = f.location;
  if (loc.target != LocationTarget::Line) {
    j.key("target");
    j.string(target_text(loc.target));
  }
  if (loc.field_index) {
    j.key("field_index");
    j.number(*loc.field_index);
  }
  if (loc.heading) {
    j.key("heading");
    j.string(*loc.heading);
  }
  if (loc.data_row) {
    j.key("data_row");
    j.number(*loc.data_row);
  }
  // The span is written as a two-number array, so a span with first 3 and second 7 becomes [3,7].
  if (loc.char_span) {
    j.key("char_span");
    j.begin_array();
    j.element();
    j.number(loc.char_span->first);
    j.element();
    j.number(loc.char_span->second);
    j.end_array();
  }
  // Severity is written only for warnings and fyi findings, so a finding with no severity key is
  // an error.
  if (f.severity != Severity::Error) {
    j.key("severity");
    j.string(f.severity == Severity::Warning ? "warning" : "fyi");
  }
  j.end_object();
}

void write_findings_object(JsonWriter& j, const FindingsMap& map) {
  j.begin_object();
  for (const auto& [key, list] : map) {
    j.key(key);
    j.begin_array();
    for (const Finding& f : list) {
      j.element();
      write_finding(j, f, nullptr);
    }
    j.end_array();
  }
  j.end_object();
}

}  // namespace

std::string finding_json(const Finding& finding) {
  std::string out;
  JsonWriter j(out, JsonLayout::Compact);
  write_finding(j, finding, nullptr);
  return out;
}

std::string findings_object_json(const FindingsMap& map) {
  std::string out;
  JsonWriter j(out, JsonLayout::Compact);
  write_findings_object(j, map);
  return out;
}

std::string findings_to_json(std::string_view source_name, const FindingsMap& map) {
  std::string out;
  JsonWriter j(out, JsonLayout::Pretty);
  j.begin_object();
  j.key("file");
  j.string(source_name);
  j.key("findings");
  write_findings_object(j, map);
  j.end_object();
  return out;
}

std::string findings_to_ndjson(const FindingsMap& map) {
  std::string out;
  JsonWriter j(out, JsonLayout::Compact);
  for (const auto& [key, list] : map) {
    for (const Finding& f : list) {
      // Passing the key puts "rule" first in each object, since an NDJSON line has no enclosing
      // map key to name its rule.
      write_finding(j, f, &key);
      out.push_back('\n');
    }
  }
  return out;
}

TierCounts count_by_tier(const FindingsMap& map, bool warnings_as_errors) {
  TierCounts c;
  // The flag is only carried along; the counts are the same either way.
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
