// Small documents for the rule tests: lines joined with CR LF and parsed as
// the validator's callers parse them.
#pragma once

#include <borelith/parse/reader.h>
#include <borelith/validator/findings.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace borelith::testing {

inline std::string crlf_lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

inline ParsedFile parse_text(std::string_view text) {
  ParseOptions o;
  o.allow_replacement = true;
  auto r = parse_ags4(text, o);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  if (!r) return ParsedFile{};
  return std::move(*r);
}

// "line|desc" for each finding under `key`, in push order; line "-" when absent.
inline std::vector<std::string> lines_and_texts(const FindingsMap& map, std::string_view key) {
  std::vector<std::string> out;
  auto it = map.find(key);
  if (it == map.end()) return out;
  for (const Finding& f : it->second) {
    out.push_back((f.line ? std::to_string(*f.line) : std::string("-")) + "|" + f.desc);
  }
  return out;
}

inline std::vector<std::string> keys_of(const FindingsMap& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.push_back(k);
  return out;
}

// Every finding as "key|line|group|desc", with "|[s,e]" when it has a span,
// in map order.
inline std::vector<std::string> all_findings(const FindingsMap& map) {
  std::vector<std::string> out;
  for (const auto& [key, list] : map) {
    for (const Finding& f : list) {
      std::string s = key + "|" + (f.line ? std::to_string(*f.line) : std::string("-")) + "|" + f.group + "|" + f.desc;
      if (f.location.char_span) {
        s += "|[" + std::to_string(f.location.char_span->first) + "," +
             std::to_string(f.location.char_span->second) + "]";
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

// One record with every field quoted (inner quotes doubled), ended by CR LF.
inline std::string ags_record(std::string_view tag, const std::vector<std::string>& fields) {
  std::string s = "\"" + std::string(tag) + "\"";
  for (const std::string& f : fields) {
    s += ",\"";
    for (char c : f) s += c == '"' ? std::string("\"\"") : std::string(1, c);
    s += "\"";
  }
  return s + "\r\n";
}

// One group: GROUP, HEADING, UNIT (every unit empty unless given), TYPE
// ("X" for every heading unless given) and a DATA row per entry. With the
// GROUP row on line L, DATA row i (from 0) is on line L + 4 + i.
inline std::string ags_group(std::string_view code, const std::vector<std::string>& headings,
                             const std::vector<std::vector<std::string>>& rows, std::vector<std::string> types = {},
                             std::vector<std::string> units = {}) {
  if (types.empty()) types.assign(headings.size(), "X");
  if (units.empty()) units.assign(headings.size(), "");
  std::string s = ags_record("GROUP", {std::string(code)}) + ags_record("HEADING", headings) +
                  ags_record("UNIT", units) + ags_record("TYPE", types);
  for (const auto& row : rows) s += ags_record("DATA", row);
  return s;
}

// The findings of all_findings whose key starts with one of `prefixes`.
inline std::vector<std::string> findings_under(const FindingsMap& map,
                                               std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string> out;
  for (std::string& f : all_findings(map)) {
    for (std::string_view p : prefixes) {
      if (std::string_view(f).starts_with(p)) {
        out.push_back(std::move(f));
        break;
      }
    }
  }
  return out;
}

// A finding's location and tier as "target field heading row severity",
// "-" for what is unset.
inline std::string location_text(const Finding& f) {
  static constexpr std::string_view kTargets[] = {"line", "heading", "cell", "group"};
  static constexpr std::string_view kTiers[] = {"error", "warning", "fyi"};
  const Location& l = f.location;
  auto num = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
  return std::string(kTargets[static_cast<int>(l.target)]) + " " + num(l.field_index) + " " +
         l.heading.value_or("-") + " " + num(l.data_row) + " " + std::string(kTiers[static_cast<int>(f.severity)]);
}

}  // namespace borelith::testing
