#include <borelith/core/group_rendering.h>
#include <borelith/parse/records.h>
#include <borelith/platform/json_writer.h>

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

  std::string out;
  // The cells are a document's text as written, read by a person: no
  // control character of theirs reaches the terminal raw.
  JsonWriter w(out, JsonLayout::Pretty, JsonEscapes::Controls);
  w.begin_array();
  for (const auto& row : rows) {
    w.element();
    w.begin_object();
    for (const Member& m : members) {
      w.key(m.name);
      w.string(value_at(row, m.column));
    }
    w.end_object();
  }
  w.end_array();
  out.push_back('\n');
  return out;
}

}  // namespace borelith
