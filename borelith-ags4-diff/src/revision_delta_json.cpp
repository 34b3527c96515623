// The one public form of a revision delta: every key always present, in
// declaration order, pretty-printed.
#include <borelith/diff/revision_delta.h>
#include <borelith/platform/json_writer.h>

namespace borelith {
namespace {

// The member `key`: an array with one element per item, each written by
// `write`.
template <class Item, class Write>
void array(JsonWriter& w, std::string_view key, const std::vector<Item>& items, Write write) {
  // The member's key is written first; element() is called once before each item, so an empty
  // vector yields an array with no elements.
  w.key(key);
  w.begin_array();
  for (const Item& item : items) {
    w.element();
    write(w, item);
  }
  w.end_array();
}

// Used for every member that is a list of texts, so all of them share one array form.
void string_list(JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  array(w, key, list, [](JsonWriter& out, const std::string& s) { out.string(s); });
}

void cell(JsonWriter& w, const CellDelta& c) {
  w.begin_object();
  w.key("heading");
  w.string(c.heading);
  w.key("type");
  w.string(c.type);
  w.key("a");
  // An absent side (the row has no field in that column) is written as null rather than as an
  // empty string.
  w.optional_string(c.a);
  w.key("b");
  w.optional_string(c.b);
  w.end_object();
}

void row(JsonWriter& w, const RowDelta& r) {
  w.begin_object();
  w.key("kind");
  w.string(row_delta_kind_text(r.kind));
  // key is written as an array of texts, one per key field, or per field of the row when the group
  // is unkeyed.
  string_list(w, "key", r.key);
  w.key("line_a");
  w.optional_number(r.line_a);
  w.key("line_b");
  w.optional_number(r.line_b);
  // cells is empty for added and removed rows and still written, as an empty array.
  array(w, "cells", r.cells, cell);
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
  array(w, "rows", g.rows, row);
  w.end_object();
}

}  // namespace

// Every key is written, in the structs' declaration order, even when its value is zero or its list
// is empty, so consumers see one fixed shape.
std::string revision_delta_json(const RevisionDelta& delta) {
  std::string out;
  JsonWriter w(out, JsonLayout::Pretty);
  w.begin_object();
  array(w, "groups", delta.groups, group);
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
