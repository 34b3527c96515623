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

}  // namespace borelith::testing
