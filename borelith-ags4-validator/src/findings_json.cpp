#include <borelith/validator/findings_json.h>

#include <borelith/platform/json_text.h>

#include <vector>

namespace borelith {
namespace {

// Objects and arrays written compactly or with a two-space indent; values
// are placed after key() or item().
class JsonOut {
 public:
  JsonOut(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void open(char bracket) {
    out_.push_back(bracket);
    first_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_.push_back(bracket);
  }
  void key(std::string_view k) {
    item();
    append_json_string(out_, k);
    out_ += pretty_ ? ": " : ":";
  }
  void item() {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
    newline();
  }
  void string(std::string_view s) { append_json_string(out_, s); }
  void number(std::uint64_t n) { out_ += std::to_string(n); }
  void null() { out_ += "null"; }

 private:
  void newline() {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(2 * first_.size(), ' ');
  }
  std::string& out_;
  bool pretty_;
  std::vector<bool> first_;
};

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
void write_finding(JsonOut& j, const Finding& f, const std::string* rule) {
  j.open('{');
  if (rule != nullptr) {
    j.key("rule");
    j.string(*rule);
  }
  j.key("line");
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
  if (loc.char_span) {
    j.key("char_span");
    j.open('[');
    j.item();
    j.number(loc.char_span->first);
    j.item();
    j.number(loc.char_span->second);
    j.close(']');
  }
  if (f.severity != Severity::Error) {
    j.key("severity");
    j.string(f.severity == Severity::Warning ? "warning" : "fyi");
  }
  j.close('}');
}

void write_findings_object(JsonOut& j, const FindingsMap& map) {
  j.open('{');
  for (const auto& [key, list] : map) {
    j.key(key);
    j.open('[');
    for (const Finding& f : list) {
      j.item();
      write_finding(j, f, nullptr);
    }
    j.close(']');
  }
  j.close('}');
}

}  // namespace

std::string finding_json(const Finding& finding) {
  std::string out;
  JsonOut j(out, false);
  write_finding(j, finding, nullptr);
  return out;
}

std::string findings_object_json(const FindingsMap& map) {
  std::string out;
  JsonOut j(out, false);
  write_findings_object(j, map);
  return out;
}

std::string findings_to_json(std::string_view source_name, const FindingsMap& map) {
  std::string out;
  JsonOut j(out, true);
  j.open('{');
  j.key("file");
  j.string(source_name);
  j.key("findings");
  write_findings_object(j, map);
  j.close('}');
  return out;
}

std::string findings_to_ndjson(const FindingsMap& map) {
  std::string out;
  JsonOut j(out, false);
  for (const auto& [key, list] : map) {
    for (const Finding& f : list) {
      write_finding(j, f, &key);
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
