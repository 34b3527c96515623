// The one public form of a revision delta: every key always present, in
// declaration order, pretty-printed.
#include <borelith/diff/revision_delta.h>
#include <borelith/platform/json_writer.h>

namespace borelith {
namespace {

void string_list(JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.begin_array();
  for (const std::string& s : list) {
    w.element();
    w.string(s);
  }
  w.end_array();
}

void cell(JsonWriter& w, const CellDelta& c) {
  w.begin_object();
  w.key("heading");
  w.string(c.heading);
  w.key("type");
  w.string(c.type);
  w.key("a");
  w.optional_string(c.a);
  w.key("b");
  w.optional_string(c.b);
  w.end_object();
}

void row(JsonWriter& w, const RowDelta& r) {
  w.begin_object();
  w.key("kind");
  w.string(row_delta_kind_text(r.kind));
  string_list(w, "key", r.key);
  w.key("line_a");
  w.optional_number(r.line_a);
  w.key("line_b");
  w.optional_number(r.line_b);
  w.key("cells");
  w.begin_array();
  for (const CellDelta& c : r.cells) {
    w.element();
    cell(w, c);
  }
  w.end_array();
  w.end_object();
}

void group(JsonWriter& w, const GroupDelta& g) {
  w.begin_object();
  w.key("code");
  w.string(g.code);
  w.key("added");
  w.number(g.added);
  w.key("removed");
  w.number(g.removed);
  w.key("changed");
  w.number(g.changed);
  string_list(w, "headings_added", g.headings_added);
  string_list(w, "headings_removed", g.headings_removed);
  w.key("keyed");
  w.boolean(g.keyed);
  string_list(w, "key_headings", g.key_headings);
  w.key("rows");
  w.begin_array();
  for (const RowDelta& r : g.rows) {
    w.element();
    row(w, r);
  }
  w.end_array();
  w.end_object();
}

}  // namespace

std::string revision_delta_json(const RevisionDelta& delta) {
  std::string out;
  JsonWriter w(out, JsonLayout::Pretty);
  w.begin_object();
  w.key("groups");
  w.begin_array();
  for (const GroupDelta& g : delta.groups) {
    w.element();
    group(w, g);
  }
  w.end_array();
  string_list(w, "groups_added", delta.groups_added);
  string_list(w, "groups_removed", delta.groups_removed);
  w.key("total_added");
  w.number(delta.total_added);
  w.key("total_removed");
  w.number(delta.total_removed);
  w.key("total_changed");
  w.number(delta.total_changed);
  w.end_object();
  return out;
}

}  // namespace borelith
