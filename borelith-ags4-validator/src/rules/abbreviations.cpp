// Rule 16 and the notices about the ABBR group: every code of a PA cell is
// declared in ABBR under its heading (cells holding several codes are cut at
// TRAN_RCON); with FYIs asked for, a hint per undefined code; and notices
// about ABBR rows themselves (descriptions that differ from the standard
// list, codes the standard list lacks, codes that differ only by case).
#include "ascii_case_internal.h"
#include "groups_internal.h"
#include "lookup_indexes_internal.h"
#include "repeated_text_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/reference/closeness.h>
#include <borelith/reference/recode.h>

#include <algorithm>
#include <map>
#include <set>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule16 = "AGS Format Rule 16";

// "a", "a or b", "a, b or c".
std::string either_of(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

std::vector<std::string> quoted_all(std::span<const std::string_view> codes) {
  std::vector<std::string> out;
  for (std::string_view c : codes) out.push_back(quoted_form(c));
  return out;
}

// The codes the ABBR group declares under `heading`, in byte order.
std::vector<std::string_view> declared_codes(const AbbrDefinitions& index, std::string_view heading) {
  std::vector<std::string_view> out;
  auto it = std::lower_bound(index.pairs.begin(), index.pairs.end(), heading,
                             [](const auto& pair, std::string_view h) { return pair.first < h; });
  for (; it != index.pairs.end() && it->first == heading; ++it) out.push_back(it->second);
  return out;
}

bool uses_pa(const ParsedGroup& g) {
  return std::any_of(g.types.begin(), g.types.end(),
                     [](const std::string& t) { return trim_white_space(t) == "PA"; });
}

// A declared code that differs from an undefined one only by letter case is
// named in the error; a set of case variants could make every such error
// name thousands, so beyond this many only their number is given.
constexpr std::size_t kNamedCaseMatches = 10;

// What the checks of undefined codes learn about each heading, built on
// first need: its declared and its standard codes ready for rankings, and
// the suggestions made so far, so that a part used in many cells is ranked
// once. The rankings of one document share one budget: a suggestion that it
// cannot pay for is left out.
class UndefinedCodes {
 public:
  UndefinedCodes(const AbbrDefinitions& index, const DictView& view) : index_(index), view_(view) {}

  // Up to three likely codes for an undefined one: close codes declared
  // under the heading first, then close standard codes not declared there.
  std::optional<std::string> suggestions(std::string_view heading, std::string_view part) {
    Heading& h = of(heading);
    auto [made, fresh] = h.suggestions.try_emplace(part);
    if (!fresh) return made->second;
    if (!h.standard) h.standard.emplace(heading_abbreviation_codes(view_, heading));
    const auto declared = h.declared.closest(part, budget_);
    const auto standard = declared ? h.standard->closest(part, budget_) : std::nullopt;
    if (!standard) return std::nullopt;
    std::vector<std::string> items;
    for (std::string_view code : *declared) items.push_back(quoted_form(code) + " (declared in ABBR)");
    for (std::string_view code : *standard) {
      if (items.size() >= 3) break;
      if (index_.contains(heading, code)) continue;
      items.push_back(quoted_form(code) + " (standard abbreviation)");
    }
    if (!items.empty()) made->second = either_of(items);
    return made->second;
  }

  // Under 4.2: the declared codes equal to the part apart from letter case.
  std::string case_note(std::string_view heading, std::string_view part) {
    const CodeCandidates::CaseMatches matches = of(heading).declared.same_but_case(part, kNamedCaseMatches);
    if (matches.count == 0) return {};
    std::vector<std::string> named = quoted_all(matches.first);
    if (matches.count > named.size()) named.push_back(std::to_string(matches.count - named.size()) + " more");
    return " Apart from letter case it matches the declared code " + either_of(named) +
           ": AGS 4.2 reads the ABBR list without regard to case, but python-ags4 still rejects this spelling. fix "
           "and merge can rewrite it with recode, or with on_code_case where the standard list settles the "
           "spelling.";
  }

 private:
  struct Heading {
    CodeCandidates declared;
    std::optional<CodeCandidates> standard;
    std::map<std::string_view, std::optional<std::string>, std::less<>> suggestions;  // by part
  };

  Heading& of(std::string_view heading) {
    auto it = headings_.find(heading);
    if (it == headings_.end()) {
      it = headings_.emplace(heading, Heading{CodeCandidates(declared_codes(index_, heading)), {}, {}}).first;
    }
    return it->second;
  }

  const AbbrDefinitions& index_;
  const DictView& view_;
  std::map<std::string_view, Heading, std::less<>> headings_;
  RankingBudget budget_;
};

// `named`: the heading as these findings name it (repeated_text).
void judge_undefined_part(const ParsedGroup& g, std::string_view heading, std::string_view named,
                          std::string_view part, const AbbrDefinitions& index, const DictView& view,
                          const CheckOptions& options, UndefinedCodes& undefined, FindingsMap& map) {
  std::string text = "Abbreviation " + quoted_form(part) + " under " + std::string(named) +
                     " is not defined in the ABBR group.";
  if (view.edition == DictVersion::V4_2) text += undefined.case_note(heading, part);
  push_error(map, kRule16, std::nullopt, g.code, std::move(text));
  if (!options.include_fyi) return;
  const std::string_view trimmed = trim_white_space(part);
  if (!trimmed.empty() && index.contains(heading, trimmed)) {
    push_finding(map, kFyi16, std::nullopt, g.code,
                 std::string(named) + ": abbreviation " + quoted_form(part) +
                     " is not defined in the ABBR group, but " + quoted_form(trimmed) +
                     " is; they differ only by surrounding whitespace.",
                 Location{}, Severity::Fyi);
    return;
  }
  if (const std::optional<std::string> suggestions = undefined.suggestions(heading, part)) {
    push_finding(map, kFyi16, std::nullopt, g.code,
                 quoted_form(part) + " under " + std::string(named) + " is not defined; did you mean " +
                     *suggestions + "?",
                 Location{}, Severity::Fyi);
  }
}

// The ABBR group's ABBR_HDNG and ABBR_CODE columns (and ABBR_DESC when
// present); none without the group or either of the first two.
struct AbbrColumns {
  const ParsedGroup* group;
  std::uint32_t heading;
  std::uint32_t code;
  std::optional<std::uint32_t> description;
};

std::optional<AbbrColumns> abbr_columns(const ParsedFile& doc) {
  const ParsedGroup* abbr = doc.group("ABBR");
  if (abbr == nullptr) return std::nullopt;
  const auto heading = heading_column(*abbr, "ABBR_HDNG");
  const auto code = heading_column(*abbr, "ABBR_CODE");
  if (!heading || !code) return std::nullopt;
  return AbbrColumns{abbr, *heading, *code, heading_column(*abbr, "ABBR_DESC")};
}

std::string_view cell_or_empty(const ParsedGroup& g, const ParsedRow& row, std::uint32_t column) {
  return cell_text(g, row, column).value_or(std::string_view());
}

}  // namespace

void check_abbreviation_definitions(const ParsedFile& doc, const DictView& view, const CheckOptions& options,
                                    FindingsMap& map) {
  const bool pa_in_use = std::any_of(doc.group_order.begin(), doc.group_order.end(), [&](const std::string& code) {
    const ParsedGroup* g = doc.group(code);
    return g != nullptr && uses_pa(*g);
  });
  if (!pa_in_use) return;
  if (doc.group("ABBR") == nullptr) {
    push_error_text(map, kRule16, std::nullopt, "ABBR", "ABBR group not found.");
    return;
  }
  const std::optional<AbbrDefinitions> index = abbr_definitions(doc);
  if (!index) return;
  UndefinedCodes undefined(*index, view);
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    for (std::uint32_t i = 0; i < g->types.size(); ++i) {
      if (trim_white_space(g->types[i]) != "PA") continue;
      const std::string_view heading = i < g->headings.size() ? std::string_view(g->headings[i]) : std::string_view();
      // The column's first undefined code names its heading in full.
      bool first = true;
      for (std::string_view value : column_values(*g, i)) {
        for (std::string_view part : split_on_concatenator(value, index->concatenator)) {
          if (part.empty() || index->contains(heading, part)) continue;
          judge_undefined_part(*g, heading, repeated_text(heading, first), part, *index, view, options, undefined,
                               map);
          first = false;
        }
      }
    }
  }
}

void check_abbr_descriptions(const ParsedFile& doc, const DictView& view, FindingsMap& map) {
  const std::optional<AbbrColumns> cols = abbr_columns(doc);
  if (!cols || !cols->description) return;
  const ParsedGroup& abbr = *cols->group;
  for (const ParsedRow& row : abbr.rows) {
    const std::string_view h = cell_or_empty(abbr, row, cols->heading);
    const std::string_view c = cell_or_empty(abbr, row, cols->code);
    if (h.empty() || c.empty()) continue;
    const std::optional<std::string_view> standard = abbreviation_def(view, h, c);
    if (!standard) continue;
    const std::string_view d = cell_or_empty(abbr, row, *cols->description);
    if (equal_ignoring_ascii_case(d, *standard)) continue;
    push_finding(map, kFyi16, row.line, "ABBR",
                 std::string(h) + ": Description of abbreviation " + quoted_form(c) + " is " + quoted_form(d) +
                     " but it should be " + quoted_form(*standard) + " according to the standard abbreviations list.",
                 Location{}, Severity::Fyi);
  }
}

void check_abbr_standard_codes(const ParsedFile& doc, const DictView& view, FindingsMap& map) {
  const std::optional<AbbrColumns> cols = abbr_columns(doc);
  if (!cols) return;
  const ParsedGroup& abbr = *cols->group;
  // Per heading its standard codes ready for rankings (none when it has no
  // standard code), and the endings made so far by code.
  struct Heading {
    std::optional<CodeCandidates> standard;
    std::map<std::string_view, std::string, std::less<>> endings;
  };
  std::map<std::string_view, Heading, std::less<>> headings;
  RankingBudget budget;
  for (const ParsedRow& row : abbr.rows) {
    const std::string_view h = cell_or_empty(abbr, row, cols->heading);
    const std::string_view c = cell_or_empty(abbr, row, cols->code);
    if (h.empty() || c.empty()) continue;
    auto known = headings.find(h);
    if (known == headings.end()) {
      const std::vector<std::string_view> standard = heading_abbreviation_codes(view, h);
      known = headings.emplace(h, Heading{}).first;
      if (!standard.empty()) known->second.standard.emplace(standard);
    }
    Heading& heading = known->second;
    if (!heading.standard || abbreviation_def(view, h, c)) continue;
    auto [ending, fresh] = heading.endings.try_emplace(c, ".");
    if (fresh) {
      // A suggestion the budget cannot pay for is left out.
      const auto close = heading.standard->closest(c, budget);
      if (close && !close->empty()) ending->second = "; did you mean " + either_of(quoted_all(*close)) + "?";
    }
    push_finding(map, kFyi16, row.line, "ABBR",
                 std::string(h) + ": abbreviation " + quoted_form(c) +
                     " is declared in the ABBR group but is not a recognised standard abbreviation for " +
                     std::string(h) + ending->second,
                 Location{}, Severity::Fyi);
  }
}

void check_abbr_case(const ParsedFile& doc, FindingsMap& map, std::string_view key, Severity severity) {
  const std::optional<AbbrColumns> cols = abbr_columns(doc);
  if (!cols) return;
  const ParsedGroup& abbr = *cols->group;
  struct Entry {
    std::uint32_t line;
    std::string_view heading;
    std::vector<std::string_view> codes;  // distinct, in row order
  };
  std::vector<Entry> entries;  // first-seen order
  std::map<std::pair<std::string_view, std::string>, std::size_t> by_key;
  // (entry, code) met so far: many spellings of one code stay linear.
  std::set<std::pair<std::size_t, std::string_view>> spelled;
  for (const ParsedRow& row : abbr.rows) {
    const std::string_view h = cell_or_empty(abbr, row, cols->heading);
    const std::string_view c = cell_or_empty(abbr, row, cols->code);
    if (h.empty() || c.empty()) continue;
    auto [it, inserted] = by_key.try_emplace({h, to_lower_full(c)}, entries.size());
    if (inserted) entries.push_back(Entry{row.line, h, {}});
    if (spelled.emplace(it->second, c).second) entries[it->second].codes.push_back(c);
  }
  for (const Entry& e : entries) {
    if (e.codes.size() < 2) continue;
    std::string text = std::string(e.heading) + ": codes ";
    for (std::size_t i = 0; i + 1 < e.codes.size(); ++i) {
      if (i > 0) text += ", ";
      text += quoted_form(e.codes[i]);
    }
    text += " and " + quoted_form(e.codes.back()) +
            " differ only by letter case; some importers treat them as the same code.";
    if (severity == Severity::Warning) text += " AGS 4.2 treats ABBR codes as case-insensitive.";
    push_finding(map, key, e.line, "ABBR", std::move(text), Location{}, severity);
  }
}

}  // namespace borelith::detail
