// Rule 19b, dictionary half: a heading whose prefix names another group
// (LOCA_ID inside SAMP) must be a heading some definition really lists.
// Rule 20, data half: every FILE_FSET value used anywhere is defined by a
// row of the FILE group (whether the files exist on disk is the FILE folder
// check's business).
#include "lookup_indexes_internal.h"
#include "rule_modules_internal.h"

#include <borelith/reference/file_dict_overlay.h>
#include <borelith/platform/unicode.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule19b = "AGS Format Rule 19b";
constexpr std::string_view kRule20 = "AGS Format Rule 20";

// Prefixes any group may use for headings of its own.
bool sanctioned_prefix(std::string_view prefix) { return prefix == "SPEC" || prefix == "TEST"; }

// Every heading any definition in force lists, and those of the document's
// DICT group; built the first time a borrowed heading needs it, since most
// documents borrow only headings their prefix group defines.
class DefinedHeadings {
 public:
  DefinedHeadings(const DictView& view, const FileDictOverlay& overlay) : view_(view), overlay_(overlay) {}

  bool contains(std::string_view heading) {
    if (!names_) {
      names_.emplace();
      if (view_.custom == nullptr || view_.custom->layered) add_standard_heading_names(*names_, view_.edition);
      if (view_.custom != nullptr) add_custom_heading_names(*names_, *view_.custom);
      for (const auto& [group, rows] : overlay_.headings) {
        for (const HeadingRow& row : rows) names_->insert(row.heading);
      }
    }
    return names_->contains(heading);
  }

 private:
  const DictView& view_;
  const FileDictOverlay& overlay_;
  std::optional<HeadingNameSet> names_;
};

// The headings each group is known to have (known_heading_set), gathered
// the first time a heading asks about the group and kept for the check:
// many headings borrow from one group, and gathering its headings for each
// would cost the borrowers times the lender's headings.
class KnownHeadings {
 public:
  explicit KnownHeadings(const DictView& view) : view_(view) {}

  const std::unordered_set<std::string, TextHash, std::equal_to<>>& of(std::string_view group) {
    auto it = sets_.find(group);
    if (it == sets_.end()) it = sets_.emplace(std::string(group), known_heading_set(view_, group)).first;
    return it->second;
  }

 private:
  const DictView& view_;
  std::unordered_map<std::string, std::unordered_set<std::string, TextHash, std::equal_to<>>, TextHash,
                     std::equal_to<>>
      sets_;
};

void check_borrowed_headings(const ParsedGroup& g, KnownHeadings& known, DefinedHeadings& defined,
                             FindingsMap& map) {
  const std::uint32_t line = *g.heading_line;
  for (std::uint32_t i = 0; i < g.headings.size(); ++i) {
    const std::string& h = g.headings[i];
    const std::size_t underscore = h.find('_');
    if (underscore == std::string::npos) continue;
    const std::string_view prefix = std::string_view(h).substr(0, underscore);
    if (prefix == g.code || sanctioned_prefix(prefix)) continue;
    auto push = [&](std::string message) {
      Location loc;
      loc.target = LocationTarget::Heading;
      loc.heading = h;
      loc.field_index = i;
      push_finding(map, kRule19b, line, g.code, std::move(message), std::move(loc), Severity::Error);
    };
    const auto& prefix_known = known.of(prefix);
    if (prefix_known.empty()) {
      push("Group " + std::string(prefix) + " referred to in " + h +
           " could not be found in either the standard dictionary or the DICT group.");
      if (!defined.contains(h)) {
        push(h + " does not start with the name of this group, nor is it defined in another group.");
      }
      continue;
    }
    if (prefix_known.contains(h)) continue;
    if (known.of(g.code).contains(h)) {
      push("Heading " + quoted_form(h) + " is defined under group " + g.code + " but its prefix names group " +
           std::string(prefix) + "; rename it or define it under " + std::string(prefix) + ".");
    } else if (!defined.contains(h)) {
      push("Heading " + quoted_form(h) + " neither starts with group " + g.code + " nor is defined in another group.");
    }
  }
}

bool has_ascii_alphanumeric(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

struct FileSetReference {
  const ParsedGroup* group;
  std::string_view value;
  std::uint32_t line;
  std::uint32_t column;
  std::uint32_t data_row;
};

void check_file_set_references(const ParsedFile& doc, FindingsMap& map) {
  std::vector<FileSetReference> references;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    const std::optional<std::uint32_t> column = heading_column(*g, "FILE_FSET");
    if (!column) continue;
    for (std::size_t r = 0; r < g->rows.size(); ++r) {
      const std::optional<std::string_view> cell = cell_text(*g, g->rows[r], *column);
      if (!cell || !has_ascii_alphanumeric(*cell)) continue;
      references.push_back({g, *cell, g->rows[r].line, *column, static_cast<std::uint32_t>(r + 1)});
    }
  }
  if (references.empty()) return;
  const ParsedGroup* file = doc.group("FILE");
  if (file == nullptr) {
    push_error_text(map, kRule20, std::nullopt, "FILE",
                    "FILE group not found, but FILE_FSET entries are used elsewhere.");
    return;
  }
  std::unordered_set<std::string_view> defined;
  if (const std::optional<std::uint32_t> column = heading_column(*file, "FILE_FSET")) {
    for (const ParsedRow& row : file->rows) {
      if (const std::optional<std::string_view> cell = cell_text(*file, row, *column)) defined.insert(*cell);
    }
  }
  for (const FileSetReference& ref : references) {
    if (defined.contains(ref.value)) continue;
    Location loc;
    loc.target = LocationTarget::Cell;
    loc.heading = "FILE_FSET";
    loc.field_index = ref.column;
    loc.data_row = ref.data_row;
    push_finding(map, kRule20, ref.line, ref.group->code,
                 "FILE_FSET " + quoted_form(ref.value) + " is not defined in the FILE group.", std::move(loc),
                 Severity::Error);
  }
}

}  // namespace

void check_references(const ParsedFile& doc, const DictView& view, FindingsMap& map) {
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const DictView with_dict = view.with_document(overlay);
  DefinedHeadings defined(with_dict, overlay);
  KnownHeadings known(with_dict);
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g != nullptr && g->heading_line) check_borrowed_headings(*g, known, defined, map);
  }
  check_file_set_references(doc, map);
}

}  // namespace borelith::detail
