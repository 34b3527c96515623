#include <borelith/core/ags4_codec.h>
#include <borelith/parse/reader.h>
#include <borelith/parse/records.h>
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/platform/whole_file.h>

#include <algorithm>

namespace borelith {
namespace {

std::vector<std::string> trimmed(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(trim_white_space(t));
  return out;
}

// Duplicate headings: refused, or renamed heading__N for the Nth occurrence
// and then checked once more, since a new name can meet a heading the file
// already had.
Expected<void, CodecError> settle_headings(const std::string& group, std::vector<std::string>& headings,
                                           bool recover) {
  std::unordered_map<std::string, std::size_t> seen;
  for (std::string& h : headings) {
    const std::size_t n = ++seen[h];
    if (n == 1) continue;
    if (!recover) return unexpected(CodecError::duplicate_heading(group, h));
    h += "__" + std::to_string(n);
  }
  if (recover) {
    std::unordered_map<std::string_view, bool> names;
    for (const std::string& h : headings)
      if (!names.emplace(h, true).second) return unexpected(CodecError::duplicate_heading(group, h));
  }
  return Ok{};
}

struct Seen {
  std::string code;  // as written
  std::uint32_t line;
};

// Refuses the first of the rows [begin, end) of group `code` that has more
// fields than its `width` headings.
Expected<void, CodecError> refuse_excess_fields(const ParsedGroup& g, std::size_t begin, std::size_t end,
                                                std::size_t width, const std::string& code) {
  for (std::size_t r = begin; r < end; ++r) {
    if (g.rows[r].count > width) return unexpected(CodecError::excess_fields(g.rows[r].line, g.rows[r].count, width, code));
  }
  return Ok{};
}

// One HEADING, UNIT or TYPE row of a group, its fields after the tag.
struct HeaderRow {
  enum class Kind { Heading, Unit, Type } kind;
  std::uint32_t line;
  std::vector<std::string> fields;
};

// The HEADING, UNIT and TYPE rows of each group (by code as written) that
// has more than one HEADING row, in file order. The reader keeps only a
// group's last rows of each kind; one walk over the records finds the
// others, telling rows apart as the reader does.
std::unordered_map<std::string, std::vector<HeaderRow>> repeated_header_rows(const ParsedFile& doc) {
  static constexpr std::string_view kDataTag = "\"DATA\",";
  std::unordered_map<std::string, std::vector<HeaderRow>> rows;
  std::size_t next_group = 0;
  std::vector<HeaderRow>* current = nullptr;
  std::vector<FieldSpan> spans;
  for (const LineRecord& line : doc.lines) {
    const std::string_view rec = record_text(doc, line);
    if (rec.empty() || rec.starts_with(kDataTag) || (rec[0] != '"' && is_blank(rec))) continue;
    const std::string_view tag = row_tag(rec);
    if (tag == "GROUP") {
      if (next_group < doc.group_records.size()) current = &rows[doc.group_records[next_group++].code];
      continue;
    }
    HeaderRow::Kind kind;
    if (tag == "HEADING") kind = HeaderRow::Kind::Heading;
    else if (tag == "UNIT") kind = HeaderRow::Kind::Unit;
    else if (tag == "TYPE") kind = HeaderRow::Kind::Type;
    else continue;
    if (current == nullptr) continue;
    field_spans(rec, spans);
    current->push_back(HeaderRow{kind, line.line, fields_after_tag(rec, spans)});
  }
  std::erase_if(rows, [](const auto& entry) {
    return std::count_if(entry.second.begin(), entry.second.end(),
                         [](const HeaderRow& r) { return r.kind == HeaderRow::Kind::Heading; }) < 2;
  });
  return rows;
}

// The rows of one HEADING row: its headings, and the UNIT and TYPE rows
// that follow it (those before the group's first HEADING row count as the
// first one's).
struct Layout {
  std::uint32_t line = 0;
  std::vector<std::string> headings;
  std::optional<std::vector<std::string>> units, types;
};

// For each heading of the group, the text of the first layout that names
// it and has the row `list` picks; `fill` for a heading none gives. None
// when no layout has the row.
template <class Pick>
std::vector<std::string> texts_by_name(const std::vector<Layout>& layouts, const RowLayouts& map,
                                       std::size_t headings, Pick list, const std::string& fill) {
  std::vector<std::string> out;
  bool any = false;
  std::vector<bool> set(headings, false);
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    const std::optional<std::vector<std::string>>& texts = list(layouts[l]);
    if (!texts) continue;
    if (!any) out.assign(headings, fill);
    any = true;
    for (const auto& [j, k] : map.fields[l]) {
      if (set[j]) continue;
      set[j] = true;
      out[j] = k < texts->size() ? (*texts)[k] : fill;
    }
  }
  return out;
}

// Reads a group whose HEADING rows differ by name (see read_groups_bytes);
// false when they all agree, so that the group reads as usual.
Expected<bool, CodecError> read_by_name(RawGroup& raw, const ParsedGroup& g, const std::vector<HeaderRow>& rows,
                                        const ReadOptions& options) {
  std::vector<Layout> layouts;
  std::optional<std::vector<std::string>> early_units, early_types;
  for (const HeaderRow& row : rows) {
    if (row.kind == HeaderRow::Kind::Heading) {
      layouts.push_back(Layout{row.line, trimmed(row.fields), {}, {}});
      if (layouts.size() == 1) {
        layouts[0].units = std::move(early_units);
        layouts[0].types = std::move(early_types);
      }
      if (auto ok = settle_headings(raw.code, layouts.back().headings, options.recover_duplicate_headings); !ok)
        return unexpected(std::move(ok.error()));
      continue;
    }
    auto& target = row.kind == HeaderRow::Kind::Unit ? (layouts.empty() ? early_units : layouts.back().units)
                                                     : (layouts.empty() ? early_types : layouts.back().types);
    target = trimmed(row.fields);
  }
  if (std::all_of(layouts.begin(), layouts.end(),
                  [&](const Layout& l) { return l.headings == layouts.front().headings; }))
    return false;

  std::unordered_map<std::string, std::uint32_t> position;
  raw.headings.clear();
  for (const Layout& l : layouts)
    for (const std::string& h : l.headings)
      if (position.emplace(h, static_cast<std::uint32_t>(raw.headings.size())).second) raw.headings.push_back(h);
  RowLayouts& map = raw.layouts;
  for (const Layout& l : layouts) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
    fields.reserve(l.headings.size());
    for (std::size_t k = 0; k < l.headings.size(); ++k)
      fields.emplace_back(position.at(l.headings[k]), static_cast<std::uint32_t>(k));
    std::sort(fields.begin(), fields.end());
    map.fields.push_back(std::move(fields));
    // The rows after this HEADING row; those before the first belong to it.
    const auto after = std::upper_bound(g.rows.begin(), g.rows.end(), l.line,
                                        [](std::uint32_t line, const ParsedRow& r) { return line < r.line; });
    map.first_row.push_back(map.first_row.empty() ? 0 : static_cast<std::size_t>(after - g.rows.begin()));
  }
  raw.units = texts_by_name(layouts, map, raw.headings.size(), [](const Layout& l) -> auto& { return l.units; }, "");
  raw.types = texts_by_name(layouts, map, raw.headings.size(), [](const Layout& l) -> auto& { return l.types; }, "X");

  if (options.excess_fields == ExcessFields::Refuse) {
    for (std::size_t l = 0; l < layouts.size(); ++l) {
      const std::size_t end = l + 1 < layouts.size() ? map.first_row[l + 1] : g.rows.size();
      if (auto ok = refuse_excess_fields(g, map.first_row[l], end, layouts[l].headings.size(), raw.code); !ok)
        return unexpected(std::move(ok.error()));
    }
  }
  return true;
}

}  // namespace

CodecError parse_error_message(const ParseError& error) {
  // The raw reading has no encoding to choose: say what would read it.
  const bool wide = error.kind == ParseError::Kind::Utf16 || error.kind == ParseError::Kind::Utf32;
  CodecError refused =
      CodecError::schema(wide ? error.message() + "; only UTF-8 is read here: save it as UTF-8" : error.message());
  refused.parse = error;
  return refused;
}

void trim_row_cells(std::vector<std::string>& cells) {
  for (std::string& c : cells) {
    const std::string_view t = trim_white_space(c);
    if (t.size() != c.size()) c = std::string(t);
  }
}

Expected<RawGroups, CodecError> read_groups(const std::string& path, const ReadOptions& options) {
  auto bytes = read_whole_file(path);
  if (!bytes) return unexpected(CodecError::schema("open AGS4 file: " + bytes.error().text));
  return read_groups_bytes(*bytes, options);
}

Expected<RawGroups, CodecError> read_groups_bytes(std::string_view bytes, const ReadOptions& options) {
  ParseOptions parse_options;
  parse_options.strict_preamble = true;
  parse_options.keep_row_offsets = true;
  auto parsed = parse_ags4(bytes, parse_options);
  if (!parsed) return unexpected(parse_error_message(parsed.error()));
  ParsedFile& doc = *parsed;

  RawGroups result;
  std::unordered_map<std::string, Seen> seen;
  const auto repeated = repeated_header_rows(doc);
  for (const std::string& code : doc.group_order) {
    std::string key(trim_white_space(code));
    auto node = doc.groups.extract(code);
    if (node.empty()) continue;  // every code of group_order has its group
    ParsedGroup& g = node.mapped();

    // Two codes equal once trimmed would be one group in this view: taking
    // one would silently lose the other's rows, joining them would merge
    // blocks whose headings may differ. Refuse and say where they are.
    if (auto it = seen.find(key); it != seen.end()) {
      return unexpected(CodecError::schema(
          "group codes " + quoted_form(it->second.code) + " (line " + std::to_string(it->second.line) + ") and " +
          quoted_form(code) + " (line " + std::to_string(g.group_line) +
          ") differ only by surrounding white space \u2014 reading both as " + key +
          " would silently merge or drop rows; make the codes identical or distinct"));
    }
    seen.emplace(key, Seen{code, g.group_line});

    RawGroup raw;
    raw.code = key;
    bool by_name = false;
    if (const auto it = repeated.find(code); it != repeated.end()) {
      auto read = read_by_name(raw, g, it->second, options);
      if (!read) return unexpected(std::move(read.error()));
      by_name = *read;
    }
    if (!by_name) {
      raw.headings = trimmed(g.headings);
      if (auto ok = settle_headings(key, raw.headings, options.recover_duplicate_headings); !ok)
        return unexpected(std::move(ok.error()));
      raw.units = trimmed(g.units);
      if (g.unit_line) raw.units.resize(raw.headings.size());
      raw.types = trimmed(g.types);
      if (g.type_line) raw.types.resize(raw.headings.size(), "X");

      if (options.excess_fields == ExcessFields::Refuse) {
        if (auto ok = refuse_excess_fields(g, 0, g.rows.size(), raw.headings.size(), key); !ok)
          return unexpected(std::move(ok.error()));
      }
    }

    g.headings.clear();
    g.units.clear();
    g.types.clear();
    raw.parsed = std::move(g);
    result.order.push_back(key);
    result.groups.emplace(std::move(key), std::move(raw));
  }
  return result;
}

std::uint32_t RowLayouts::field_of(std::size_t layout, std::size_t column) const {
  const auto& own = fields[layout];
  const auto it = std::lower_bound(own.begin(), own.end(), column,
                                   [](const std::pair<std::uint32_t, std::uint32_t>& f, std::size_t c) { return f.first < c; });
  return it != own.end() && it->first == column ? it->second : kNoField;
}

std::optional<std::string_view> raw_group_cell(const RawGroup& group, std::size_t row, std::size_t column) {
  if (column >= group.headings.size() || row >= group.parsed.rows.size()) return std::nullopt;
  std::uint32_t field = static_cast<std::uint32_t>(column);
  if (!group.layouts.empty()) {
    const auto& first = group.layouts.first_row;
    const std::size_t layout = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), row) - first.begin()) - 1;
    field = group.layouts.field_of(layout, column);
    if (field == RowLayouts::kNoField) return std::string_view();
  }
  const auto cell = cell_text(group.parsed, group.parsed.rows[row], field);
  if (!cell) return std::string_view();
  return trim_white_space(*cell);
}

std::size_t raw_row_width(const RawGroup& group, std::size_t row) {
  if (row >= group.parsed.rows.size()) return 0;
  if (!group.layouts.empty()) return group.headings.size();
  return std::min<std::size_t>(group.parsed.rows[row].count, group.headings.size());
}

}  // namespace borelith
