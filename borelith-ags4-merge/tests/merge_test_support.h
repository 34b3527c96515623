// Small documents for the merge tests, written record by record.
#pragma once

#include <borelith/emit/merged_group.h>
#include <borelith/parse/reader.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// One record: the tag, then every field quoted with inner quotes doubled,
// CR LF after it.
inline std::string record(std::string_view tag, const std::vector<std::string_view>& fields) {
  std::string out = "\"" + std::string(tag) + "\"";
  for (std::string_view f : fields) {
    out += ",\"";
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out + "\r\n";
}

struct GroupText {
  std::string code;
  std::vector<std::string_view> headings, units, types;
  std::vector<std::vector<std::string_view>> rows;
};

// The group's records; an empty UNIT or TYPE list leaves that row out.
inline std::string group_text(const GroupText& g) {
  std::string out = record("GROUP", {g.code}) + record("HEADING", g.headings);
  if (!g.units.empty()) out += record("UNIT", g.units);
  if (!g.types.empty()) out += record("TYPE", g.types);
  for (const auto& r : g.rows) out += record("DATA", r);
  return out;
}

inline ParsedFile parse_text(const std::string& text) {
  auto doc = parse_ags4(text, ParseOptions{});
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
  return doc ? std::move(*doc) : ParsedFile{};
}

// A document of the groups, one empty line between them.
inline ParsedFile document(std::initializer_list<GroupText> groups) {
  std::string text;
  for (const GroupText& g : groups) {
    if (!text.empty()) text += "\r\n";
    text += group_text(g);
  }
  return parse_text(text);
}

using Cells = std::vector<std::optional<std::string>>;

inline std::vector<Cells> rows_of(const MergedRows& rows) {
  std::vector<Cells> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Cells cells;
    for (const auto& c : rows.row(r)) cells.push_back(c ? std::optional<std::string>(*c) : std::nullopt);
    out.push_back(std::move(cells));
  }
  return out;
}

}  // namespace borelith
