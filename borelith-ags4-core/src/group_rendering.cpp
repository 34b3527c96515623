#include <borelith/core/group_rendering.h>
#include <borelith/parse/records.h>
#include <borelith/platform/json_text.h>

#include <string_view>
#include <unordered_map>

namespace borelith {
namespace {

std::string_view value_at(const std::vector<std::string>& row, std::size_t i) {
  return i < row.size() ? std::string_view(row[i]) : std::string_view();
}

void append_csv_value(std::string& out, std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  out += escape_quotes(v);
  out += '"';
}

}  // namespace

std::string render_csv(std::span<const std::string> headings, std::span<const std::vector<std::string>> rows) {
  std::string out;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_value(out, headings[i]);
  }
  out += '\n';
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < headings.size(); ++i) {
      if (i > 0) out += ',';
      append_csv_value(out, value_at(row, i));
    }
    out += '\n';
  }
  return out;
}

std::string render_json(std::span<const std::string> headings, std::span<const std::vector<std::string>> rows) {
  // Each distinct heading once, at its first position, reading the column of
  // its last occurrence.
  struct Member {
    std::string_view name;
    std::size_t column;
  };
  std::vector<Member> members;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    auto [it, fresh] = index.emplace(headings[i], members.size());
    if (fresh) {
      members.push_back({headings[i], i});
    } else {
      members[it->second].column = i;
    }
  }

  if (rows.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (members.empty()) {
      out += "  {}";
    } else {
      out += "  {\n";
      for (std::size_t m = 0; m < members.size(); ++m) {
        out += "    ";
        append_json_string(out, members[m].name);
        out += ": ";
        append_json_string(out, value_at(rows[r], members[m].column));
        out += m + 1 < members.size() ? ",\n" : "\n";
      }
      out += "  }";
    }
    out += r + 1 < rows.size() ? ",\n" : "\n";
  }
  out += "]\n";
  return out;
}

}  // namespace borelith
