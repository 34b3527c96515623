// Loading a custom dictionary from either of its forms, placing it over an
// edition and fingerprinting it; and the texts of its failures.
#include <borelith/reference/custom_dict.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <borelith/parse/reader.h>
#include <borelith/parse/text.h>
#include <borelith/platform/digest.h>
#include <borelith/platform/unicode.h>
#include <borelith/reference/standard_tables.h>
#include <borelith/types/ags_value.h>

#include "custom_dict_json_internal.h"
#include "overloaded_internal.h"

namespace borelith {
namespace {

using detail::Overloaded;

CustomDictError refuse(CustomDictError::Detail detail) { return CustomDictError{std::move(detail)}; }

// Folds only the ASCII letters a to z to upper case and compares every other byte exactly, so
// multi-byte UTF-8 text must match byte for byte; the lengths are checked first, so "key" equals
// "KEY" but "KEY " does not.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

// ---- the JSON form ------------------------------------------------------

// Statuses, types and duplicate names, group by group in byte order of the
// code and heading by heading.
Expected<void, CustomDictError> check_json_headings(const DictionaryFile& file) {
  // Views into the heading names of `file`, which outlives the loop; the set is cleared for each
  // group, so a name may repeat across groups but not within one.
  std::unordered_set<std::string_view> names;
  for (const auto& [code, group] : file.groups) {
    names.clear();
    names.reserve(group.headings.size());
    for (const DictHeading& h : group.headings) {
      if (!is_known_status(h.status)) return unexpected(refuse(CustomDictError::UnknownStatus{h.status, 0}));
      // An empty type is allowed; any other type must have a category from type_category.
      if (!h.type.empty() && !type_category(h.type)) {
        return unexpected(refuse(CustomDictError::UnknownType{h.type, 0}));
      }
      if (!names.insert(h.name).second) return unexpected(refuse(CustomDictError::DuplicateHeading{code, h.name}));
    }
  }
  return {};
}

// ---- the AGS4 DICT form -------------------------------------------------

enum DictColumn { kGrp, kType, kHdng, kStat, kDtyp, kUnit, kDesc, kPgrp, kColumnCount };
// Kept in the same order as DictColumn, so kDictHeadings[k] is the heading of column k.
constexpr std::string_view kDictHeadings[kColumnCount] = {"DICT_GRP",  "DICT_TYPE", "DICT_HDNG", "DICT_STAT",
                                                          "DICT_DTYP", "DICT_UNIT", "DICT_DESC", "DICT_PGRP"};

// Finds the group for `code` or inserts an empty one, so every GROUP and HEADING row with the same
// code lands in a single entry.
DictGroup& group_named(DictionaryFile& file, std::string_view code) {
  auto it = file.groups.find(code);
  if (it == file.groups.end()) it = file.groups.emplace(std::string(code), DictGroup{}).first;
  return it->second;
}

// Parses the whole input as AGS4, finds the DICT group and maps its heading names to column
// indexes. Rows with an empty DICT_GRP are skipped, and so are rows whose DICT_TYPE is neither
// GROUP nor HEADING. The first invalid HEADING row stops the read.
Expected<DictionaryFile, CustomDictError> read_dict_group(std::string_view input, const Encoding& encoding) {
  ParseOptions options;
  options.encoding = &encoding;
  options.allow_replacement = true;
  auto parsed = parse_ags4(input, options);
  if (!parsed) {
    // Input that is not AGS4 at all is reported as a missing DICT group rather than as a parse
    // failure.
    if (parsed.error().kind == ParseError::Kind::NotAgs4) return unexpected(refuse(CustomDictError::NoDictGroup{}));
    return unexpected(refuse(CustomDictError::Parse{parsed.error().debug_text()}));
  }
  const ParsedGroup* dict = parsed->group("DICT");
  if (dict == nullptr) return unexpected(refuse(CustomDictError::NoDictGroup{}));

  // Holds the index of each wanted heading in the DICT group, or nothing when that heading is
  // absent; std::find takes the first match.
  std::optional<std::uint32_t> column[kColumnCount];
  for (int k = 0; k < kColumnCount; ++k) {
    auto it = std::find(dict->headings.begin(), dict->headings.end(), kDictHeadings[k]);
    if (it != dict->headings.end()) column[k] = static_cast<std::uint32_t>(it - dict->headings.begin());
  }
  // Only DICT_GRP is required; any other absent column reads as an empty cell through `cell`.
  if (!column[kGrp]) return unexpected(refuse(CustomDictError::NoDictGroup{}));

  DictionaryFile file;
  // Keyed by group address, which stays valid because inserting into file.groups does not move
  // existing map entries.
  std::unordered_map<const DictGroup*, std::unordered_set<std::string_view>> heading_names;
  for (const ParsedRow& row : dict->rows) {
    auto cell = [&](DictColumn k) -> std::string_view {
      if (!column[k]) return {};
      // Cells are trimmed, and a cell the row lacks reads as empty.
      return trim_white_space(cell_text(*dict, row, *column[k]).value_or(std::string_view()));
    };
    const std::string_view code = cell(kGrp);
    const std::string_view kind = cell(kType);
    if (code.empty()) continue;
    // The kind is compared exactly and is case-sensitive, so a row typed "group" is ignored.
    if (kind == "GROUP") {
      DictGroup& group = group_named(file, code);
      const std::string_view parent = cell(kPgrp);
      // A repeated GROUP row always overwrites the parent, even clearing it, but replaces the
      // description only when the new one is non-empty.
      group.parent = parent.empty() ? std::nullopt : std::optional<std::string>(parent);
      if (!cell(kDesc).empty()) group.description = std::string(cell(kDesc));
    } else if (kind == "HEADING") {
      const std::string_view name = cell(kHdng);
      if (name.empty()) return unexpected(refuse(CustomDictError::HeadingWithoutName{row.line}));
      const std::string_view status = cell(kStat);
      if (!is_known_status(status)) {
        return unexpected(refuse(CustomDictError::UnknownStatus{std::string(status), row.line}));
      }
      const std::string_view type = cell(kDtyp);
      if (!type.empty() && !type_category(type)) {
        return unexpected(refuse(CustomDictError::UnknownType{std::string(type), row.line}));
      }
      DictGroup& group = group_named(file, code);
      // The names are views of the parsed text, which outlives this loop.
      if (!heading_names[&group].insert(name).second) {
        return unexpected(refuse(CustomDictError::DuplicateHeading{std::string(code), std::string(name)}));
      }
      const std::string_view unit = cell(kUnit);
      // An empty unit is stored as no unit; the description is kept as a string even when empty.
      group.headings.push_back({std::string(name), std::string(status), std::string(type),
                                unit.empty() ? std::nullopt : std::optional<std::string>(unit),
                                std::string(cell(kDesc))});
    }
  }
  return file;
}

// ---- placement ----------------------------------------------------------

struct StructuralChoice {
  DictVersion edition;
  // The fraction of known headings that matched, between 0 and 1.
  float score;
};

// The edition whose standard headings the dictionary's headings match best:
// of the headings whose names an edition knows, the fraction whose TYPE and
// status (ASCII letter case aside) one of the edition's definitions of that
// name shares. Ties go to the newer edition; when no edition knows any of
// the names, "4.2".
StructuralChoice choose_edition(const DictionaryFile& file) {
  // Views into the standard definitions of one edition.
  struct Mark {
    std::string_view type;
    std::string_view status;
  };
  std::optional<StructuralChoice> best;
  std::size_t best_found = 0;
  // The name index is rebuilt for each edition, because each edition defines a different set of
  // headings.
  for (DictVersion edition : DictVersion::ALL) {
    std::unordered_map<std::string_view, std::vector<Mark>> index;
    for (const auto& entry : STANDARD_HEADINGS) {
      const HeadingVariant* v = variant_with_bit(entry, edition.bit());
      if (v == nullptr) continue;
      // The name is the text after the last separator; a key with no separator gives npos + 1,
      // which is 0, so the whole key is used.
      const std::string_view name = entry.key.substr(entry.key.rfind(kKeySeparator) + 1);
      // One name can have several definitions in an edition, and matching any one of them is
      // enough.
      index[name].push_back({v->def.type, v->def.status});
    }
    std::size_t found = 0, matched = 0;
    for (const auto& [code, group] : file.groups) {
      for (const DictHeading& h : group.headings) {
        auto it = index.find(h.name);
        if (it == index.end()) continue;
        ++found;
        if (std::any_of(it->second.begin(), it->second.end(), [&](const Mark& m) {
              return equals_ascii_nocase(m.type, h.type) && equals_ascii_nocase(m.status, h.status);
            })) {
          ++matched;
        }
      }
    }
    // For example, 4 names known to the edition with 3 matching gives 0.75.
    const float score = found == 0 ? 0.0f : static_cast<float>(matched) / static_cast<float>(found);
    // The comparison is >=, so a later edition in DictVersion::ALL replaces an earlier one with an
    // equal score.
    if (!best || score >= best->score) {
      best = StructuralChoice{edition, score};
      best_found = found;
    }
  }
  // The fallback applies when the chosen edition knows none of the dictionary's heading names.
  if (best_found == 0) return {DictVersion::V4_2, 1.0f};
  return *best;
}

// Only Automatic runs the structural choice; Forced layers the dictionary over the given edition,
// and Replacing fixes the edition at 4.2 without layering. Both of those set the score to 1.
void place(LoadedCustomDictionary& dictionary, DictPlacement placement) {
  switch (placement.kind()) {
    case DictPlacement::Kind::ForcedEdition:
      dictionary.edition = placement.edition();
      dictionary.layered = true;
      dictionary.resolution = EditionResolution::Forced;
      dictionary.score = 1.0f;
      return;
    case DictPlacement::Kind::Replacing:
      dictionary.edition = DictVersion::V4_2;
      dictionary.layered = false;
      dictionary.resolution = EditionResolution::Replacement;
      dictionary.score = 1.0f;
      return;
    case DictPlacement::Kind::Automatic: {
      const StructuralChoice choice = choose_edition(dictionary.definitions);
      dictionary.edition = choice.edition;
      dictionary.score = choice.score;
      dictionary.layered = true;
      dictionary.resolution = EditionResolution::Structural;
      return;
    }
  }
}

// The first byte after an optional UTF-8 byte order mark and blanks is "{".
bool is_json_form(std::string_view body) {
  // Blanks here are space, tab, line feed, form feed and carriage return; an empty or all-blank
  // body is not the JSON form. The caller removes the byte order mark.
  const std::size_t first = body.find_first_not_of(" \t\n\f\r");
  return first != std::string_view::npos && body[first] == '{';
}

}  // namespace

// Produces one message per error alternative; std::visit needs a lambda for every alternative, or
// it will not compile.
std::string custom_dict_error_message(const CustomDictError& error) {
  using E = CustomDictError;
  return std::visit(
      Overloaded{
          [](const E::NoDefinitions&) -> std::string { return "dictionary declares no groups or headings"; },
          [](const E::NoDictGroup&) -> std::string { return "no readable DICT group (not an AGS4 dictionary)"; },
          [](const E::Parse& e) { return "could not parse dictionary: " + e.message; },
          [](const E::HeadingWithoutName& e) {
            return "DICT HEADING row with no heading name (line " + std::to_string(e.line) + ")";
          },
          [](const E::UnknownStatus& e) {
            return "unknown status " + quoted_form(e.status) + " (line " + std::to_string(e.line) +
                   "); expected KEY/REQUIRED/OTHER";
          },
          [](const E::UnknownType& e) {
            return "unknown AGS data type " + quoted_form(e.type) + " (line " + std::to_string(e.line) + ")";
          },
          [](const E::UnknownParent& e) {
            return "group " + e.group + " names parent " + quoted_form(e.parent) +
                   ", which no edition or the dict itself defines";
          },
          [](const E::DuplicateHeading& e) {
            return "group " + e.group + " declares heading " + quoted_form(e.heading) + " twice";
          },
          [](const E::MalformedJson& e) {
            return "malformed JSON dictionary at line " + std::to_string(e.line) + " col " + std::to_string(e.col) +
                   ": " + e.message;
          },
      },
      error.detail);
}

// An empty status is accepted, and the three statuses match regardless of letter case.
bool is_known_status(std::string_view status) {
  return status.empty() || equals_ascii_nocase(status, "KEY") || equals_ascii_nocase(status, "OTHER") ||
         equals_ascii_nocase(status, "REQUIRED");
}

Expected<LoadedCustomDictionary, CustomDictError> load_custom_dictionary(std::string_view input,
                                                                         const Encoding& encoding,
                                                                         DictPlacement placement,
                                                                         std::string_view name) {
  std::string_view body = input;
  // The stripped body is used only to detect and read the JSON form; the AGS4 path below is given
  // the whole input with its encoding.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);

  LoadedCustomDictionary dictionary;
  if (is_json_form(body)) {
    auto read = detail::read_dictionary_json(body);
    if (!read) {
      const detail::JsonReadError& e = read.error();
      return unexpected(refuse(CustomDictError::MalformedJson{e.line, e.column, e.message()}));
    }
    // JSON headings are checked once the whole file is read, whereas the DICT reader checks each
    // row as it goes.
    if (auto checked = check_json_headings(*read); !checked) return unexpected(std::move(checked).error());
    dictionary.definitions = std::move(read).value();
  } else {
    auto read = read_dict_group(input, encoding);
    if (!read) return unexpected(std::move(read).error());
    dictionary.definitions = std::move(read).value();
  }
  // A dictionary with at least one group passes, even if none of its groups has headings.
  if (dictionary.definitions.groups.empty()) return unexpected(refuse(CustomDictError::NoDefinitions{}));

  // The placement and name are set before the overlay is assembled, since assembly receives the
  // whole dictionary.
  place(dictionary, placement);
  dictionary.name = std::string(name);

  auto overlay = assemble_custom_overlay(dictionary);
  if (!overlay) return unexpected(std::move(overlay).error());
  // If assembly fails, the load fails and no digest is made; otherwise the digest is the SHA-256
  // of the overlay's digest input.
  dictionary.digest = sha256(custom_overlay_digest_input(*overlay));
  return dictionary;
}

}  // namespace borelith
