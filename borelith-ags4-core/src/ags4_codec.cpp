#include <borelith/core/ags4_codec.h>
#include <borelith/parse/reader.h>
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/platform/whole_file.h>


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

}  // namespace

CodecError parse_error_message(const ParseError& error) { return CodecError::schema(error.message()); }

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
  if (!parsed) {
    if (parsed.error().kind == ParseError::Kind::NotAgs4) return RawGroups{};
    return unexpected(parse_error_message(parsed.error()));
  }
  ParsedFile& doc = *parsed;

  RawGroups result;
  std::unordered_map<std::string, Seen> seen;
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
    raw.headings = trimmed(g.headings);
    if (auto ok = settle_headings(key, raw.headings, options.recover_duplicate_headings); !ok)
      return unexpected(std::move(ok.error()));
    raw.units = trimmed(g.units);
    if (g.unit_line) raw.units.resize(raw.headings.size());
    raw.types = trimmed(g.types);
    if (g.type_line) raw.types.resize(raw.headings.size(), "X");

    if (options.excess_fields == ExcessFields::Refuse) {
      for (const ParsedRow& row : g.rows) {
        if (row.count > raw.headings.size())
          return unexpected(CodecError::excess_fields(row.line, row.count, raw.headings.size(), key));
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

std::optional<std::string_view> raw_group_cell(const RawGroup& group, std::size_t row, std::size_t column) {
  if (column >= group.headings.size() || row >= group.parsed.rows.size()) return std::nullopt;
  const auto cell = cell_text(group.parsed, group.parsed.rows[row], static_cast<std::uint32_t>(column));
  if (!cell) return std::string_view();
  return trim_white_space(*cell);
}

}  // namespace borelith
