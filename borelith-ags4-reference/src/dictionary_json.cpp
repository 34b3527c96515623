/*
 * Turns the reference dictionary into JSON text in three forms: the group registry, the dictionary
 * of one edition, and that edition's abbreviation codes. The edition and abbreviation outputs are
 * built in two steps. A *_dto function first collects plain data from the standard tables, keeping
 * only entries that have a variant for the edition's bit. A to_json overload then writes that
 * data. Every writer appends keys and strings to one growing std::string and puts a comma before
 * each element but the first. parse_abbreviations_shape turns the option text into the shape that
 * abbreviations_dto builds.
 */
#include <borelith/reference/dictionary_json.h>

#include <algorithm>

#include <borelith/reference/dict_view.h>
#include <borelith/reference/standard_tables.h>

#include <borelith/platform/json_text.h>
#include <borelith/platform/unicode.h>

namespace borelith {

namespace {

// One heading object: name, status, type, then unit when there is one and
// description unless `skip_empty_description` and it is empty. The registry
// and the per-edition dictionary differ only in that last rule.
template <class Heading>
void append_heading_json(std::string& out, const Heading& h, bool skip_empty_description) {
  out.push_back('{');
  append_json_key(out, "name");
  append_json_string(out, h.name);
  out.push_back(',');
  append_json_key(out, "status");
  append_json_string(out, h.status);
  out.push_back(',');
  append_json_key(out, "type");
  append_json_string(out, h.type);
  // With no unit, the "unit" key is left out entirely rather than written as null.
  if (h.unit) {
    out.push_back(',');
    append_json_key(out, "unit");
    append_json_string(out, *h.unit);
  }
  // The registry passes true, so an empty description is dropped. The edition dictionary passes
  // false, so it writes "description":"" even when the text is empty.
  if (!skip_empty_description || !h.description.empty()) {
    out.push_back(',');
    append_json_key(out, "description");
    append_json_string(out, h.description);
  }
  out.push_back('}');
}

}  // namespace

// Writes one object per group in the order the registry stores them. Unlike the edition
// dictionary, every group object carries a "parent" key.
std::string registry_to_json(const GroupRegistry& registry) {
  std::string out = "[";
  // The flag puts commas only between elements, so an empty registry yields "[]".
  bool first_group = true;
  for (const GroupDescriptor& g : registry.groups()) {
    if (!first_group) out.push_back(',');
    first_group = false;
    out.push_back('{');
    append_json_key(out, "code");
    append_json_string(out, g.code);
    out.push_back(',');
    append_json_key(out, "contents");
    append_json_string(out, g.contents);
    out.push_back(',');
    append_json_key(out, "parent");
    // A group without a parent gets an explicit JSON null here, not a missing key.
    if (g.parent) {
      append_json_string(out, *g.parent);
    } else {
      out += "null";
    }
    out.push_back(',');
    append_json_key(out, "headings");
    out.push_back('[');
    bool first_heading = true;
    for (const DictHeading& h : g.headings) {
      if (!first_heading) out.push_back(',');
      first_heading = false;
      append_heading_json(out, h, true);
    }
    out += "]}";
  }
  out.push_back(']');
  return out;
}

// Groups come in table order, and each group's headings come in the order that group_heading_order
// gives. A group with no group_def keeps empty contents and no parent. A heading with no
// heading_def keeps empty status, type and description.
EditionDictionary dictionary_dto(DictVersion edition) {
  const DictView view{edition};
  EditionDictionary out{edition.text(), {}};
  // The table is sorted by code already.
  for (const auto& entry : STANDARD_GROUPS) {
    // A null variant means the group does not exist in this edition, so it is left out.
    if (variant_with_bit(entry, edition.bit()) == nullptr) continue;
    EditionGroup group{entry.key, {}, std::nullopt, {}};
    if (std::optional<GroupDef> g = group_def(view, entry.key)) {
      group.contents = g->description;
      // An empty parent string becomes nullopt, so to_json leaves the "parent" key out.
      if (!g->parent.empty()) group.parent = g->parent;
    }
    HeadingOrder order = group_heading_order(view, entry.key);
    group.headings.reserve(order.size());
    for (std::string_view name : order) {
      EditionHeading heading{name, {}, {}, std::nullopt, {}};
      if (std::optional<HeadingDef> h = heading_def(view, entry.key, name)) {
        heading.status = h->status;
        heading.type = h->type;
        // An empty unit becomes nullopt, so append_heading_json writes no "unit" key for it.
        if (!h->unit.empty()) heading.unit = h->unit;
        heading.description = h->description;
      }
      group.headings.push_back(heading);
    }
    out.groups.push_back(std::move(group));
  }
  return out;
}

// Writes {"ags_edition":…,"groups":[…]}. A group's "parent" appears only when it has one, and each
// heading always carries a "description".
std::string to_json(const EditionDictionary& dictionary) {
  std::string out = "{";
  append_json_key(out, "ags_edition");
  append_json_string(out, dictionary.ags_edition);
  out.push_back(',');
  append_json_key(out, "groups");
  out.push_back('[');
  for (std::size_t i = 0; i < dictionary.groups.size(); ++i) {
    const EditionGroup& g = dictionary.groups[i];
    if (i > 0) out.push_back(',');
    out.push_back('{');
    append_json_key(out, "code");
    append_json_string(out, g.code);
    out.push_back(',');
    append_json_key(out, "contents");
    append_json_string(out, g.contents);
    if (g.parent) {
      out.push_back(',');
      append_json_key(out, "parent");
      append_json_string(out, *g.parent);
    }
    out.push_back(',');
    append_json_key(out, "headings");
    out.push_back('[');
    for (std::size_t j = 0; j < g.headings.size(); ++j) {
      const EditionHeading& h = g.headings[j];
      if (j > 0) out.push_back(',');
      append_heading_json(out, h, false);
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// Builds rows of (heading, code, description) for the edition, sorted by heading and then by code.
// For the nested shape, runs of rows that share a heading are folded into one entry. For example,
// rows (H1,A), (H1,B) and (H2,C) become [(H1,[A,B]), (H2,[C])].
AbbreviationsDto abbreviations_dto(DictVersion edition, AbbreviationsShape shape) {
  FlatAbbreviations rows;
  for (const auto& entry : STANDARD_ABBREVIATIONS) {
    const AbbreviationVariant* v = variant_with_bit(entry, edition.bit());
    if (v == nullptr) continue;
    // The key holds the heading and the code joined by kKeySeparator, and the split is made at the
    // first separator.
    const std::size_t sep = entry.key.find(kKeySeparator);
    rows.push_back({entry.key.substr(0, sep), entry.key.substr(sep + 1), v->description});
  }
  // The sort is required for the nested shape, because the loop below merges only adjacent rows
  // with the same heading.
  std::sort(rows.begin(), rows.end(), [](const AbbreviationRow& a, const AbbreviationRow& b) {
    return a.heading != b.heading ? a.heading < b.heading : a.code < b.code;
  });
  if (shape == AbbreviationsShape::Flat) return rows;

  NestedAbbreviations nested;
  for (const AbbreviationRow& r : rows) {
    // A new heading entry starts whenever the heading differs from the previous row's heading.
    if (nested.empty() || nested.back().first != r.heading) nested.emplace_back(r.heading, std::vector<AbbreviationEntry>{});
    nested.back().second.push_back({r.code, r.description});
  }
  return nested;
}

// The flat shape becomes an array of {heading, code, description} objects. The nested shape
// becomes an object keyed by heading, each value an array of {code, description} objects. In both,
// the order is the DTO's own.
std::string to_json(const AbbreviationsDto& abbreviations) {
  std::string out;
  if (const auto* flat = std::get_if<FlatAbbreviations>(&abbreviations)) {
    out.push_back('[');
    for (std::size_t i = 0; i < flat->size(); ++i) {
      const AbbreviationRow& r = (*flat)[i];
      if (i > 0) out.push_back(',');
      out.push_back('{');
      append_json_key(out, "heading");
      append_json_string(out, r.heading);
      out.push_back(',');
      append_json_key(out, "code");
      append_json_string(out, r.code);
      out.push_back(',');
      append_json_key(out, "description");
      append_json_string(out, r.description);
      out.push_back('}');
    }
    out.push_back(']');
    return out;
  }
  // Any value that is not the flat alternative is read as the nested one.
  const auto& nested = std::get<NestedAbbreviations>(abbreviations);
  out.push_back('{');
  for (std::size_t i = 0; i < nested.size(); ++i) {
    if (i > 0) out.push_back(',');
    // The heading is used as an object key. In DTOs from abbreviations_dto each heading appears
    // only once, so the keys are not repeated.
    append_json_key(out, nested[i].first);
    out.push_back('[');
    for (std::size_t j = 0; j < nested[i].second.size(); ++j) {
      const AbbreviationEntry& e = nested[i].second[j];
      if (j > 0) out.push_back(',');
      out.push_back('{');
      append_json_key(out, "code");
      append_json_string(out, e.code);
      out.push_back(',');
      append_json_key(out, "description");
      append_json_string(out, e.description);
      out.push_back('}');
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

// The match is exact: case-sensitive and with no trimming, unlike parse_option_index.
Expected<AbbreviationsShape, std::string> parse_abbreviations_shape(std::string_view text) {
  if (text == "flat") return AbbreviationsShape::Flat;
  if (text == "nested") return AbbreviationsShape::Nested;
  // Quoted, so that a blank or odd shape is visible in the message.
  return unexpected("unknown shape " + quoted_form(text) + "; expected flat|nested");
}

}  // namespace borelith
