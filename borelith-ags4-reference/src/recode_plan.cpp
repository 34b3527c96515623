// Planning abbreviation rewrites: the document accessors shared with the
// edits, the check of the caller's map, the letter-case sets of the ABBR
// group and the plan itself.
#include <borelith/reference/recode.h>

#include <algorithm>
#include <set>
#include <utility>

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/reference/option_modes.h>
#include <borelith/types/row_key_index.h>
#include "overloaded_internal.h"
#include "rewrite_index_internal.h"


namespace borelith {
namespace {

using detail::Overloaded;

std::string_view cell_or_empty(const ParsedGroup& group, const ParsedRow& row, std::size_t column) {
  return cell_text(group, row, static_cast<std::uint32_t>(column)).value_or(std::string_view());
}

// ---- checking the caller's map -------------------------------------------

// Every heading of `recode` must be a PA column of some document, and every
// code it maps must be used under it (in a cell piece or an ABBR row) and
// mapped to a non-empty code.
Expected<void, RecodeError> validate_recode_map(std::span<const ParsedFile> documents, const RecodeMap& recode) {
  for (const auto& entry : recode) {
    const std::string& heading = entry.first;
    const CodeMap& codes = entry.second;
    bool carried = false;
    std::set<std::string_view> used;
    auto use = [&](std::string_view code) {
      if (codes.find(code) != codes.end()) used.insert(code);
    };
    for (const ParsedFile& doc : documents) {
      const std::optional<std::string_view> concatenator = tran_rcon(doc);
      for (const auto& [code, group] : doc.groups) {
        if (!is_pa_column(code, group, heading)) continue;
        carried = true;
        const std::size_t column = *heading_index(group.headings, heading);
        for (const ParsedRow& row : group.rows) {
          for (std::string_view piece : split_on_concatenator(cell_or_empty(group, row, column), concatenator)) {
            use(piece);
          }
        }
      }
      for (const AbbrRow& row : abbr_rows(doc)) {
        if (row.heading == heading) use(row.code);
      }
    }
    if (!carried) return unexpected(RecodeError{RecodeError::UnknownHeading{heading}});
    for (const auto& [code, target] : codes) {
      if (!used.contains(code)) return unexpected(RecodeError{RecodeError::UnusedCode{heading, code}});
      if (target.empty()) return unexpected(RecodeError{RecodeError::EmptyTarget{heading, code}});
    }
  }
  return {};
}

void insert_rewrite(RecodeMap& map, std::string_view heading, std::string_view code, std::string_view target) {
  if (code == target) return;
  map[std::string(heading)].insert_or_assign(std::string(code), std::string(target));
}

// The new code `map` gives `code` under `heading`, or none.
const std::string* mapped_code(const RecodeMap& map, std::string_view heading, std::string_view code) {
  auto h = map.find(heading);
  if (h == map.end()) return nullptr;
  auto c = h->second.find(code);
  return c == h->second.end() ? nullptr : &c->second;
}

// ---- letter-case sets -------------------------------------------------------

struct CaseSpelling {
  std::string code;
  std::string effective_code;  // after the caller's map
  std::vector<std::size_t> input_indexes;
};

struct CaseSet {
  std::string heading;
  std::string folded_code;
  std::vector<CaseSpelling> spellings;
};

// The ABBR codes of every document grouped by heading and lower-cased
// effective code, sets and spellings in order of first appearance. Sets and
// spellings are found through hash tables keyed at random, so that a set of
// many spellings (64,000 case variants of one code), or many sets, take
// linear time whatever the codes.
std::vector<CaseSet> collect_case_sets(std::span<const ParsedFile> documents, const RecodeMap* recode) {
  std::vector<std::vector<AbbrRow>> rows_of;
  std::size_t total = 0;
  for (const ParsedFile& doc : documents) total += rows_of.emplace_back(abbr_rows(doc)).size();

  std::vector<CaseSet> sets;
  struct Spelled {
    std::uint32_t set, index;
    std::string_view code;  // the document's own text, near the rows being read
  };
  std::vector<Spelled> spelled;  // every spelling by id: its set and place there
  KeyHasher hasher(KeyHashSeed::random());
  KeyTable set_of(total), spelling_of(total);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    for (const AbbrRow& row : rows_of[i]) {
      const std::string* mapped = recode ? mapped_code(*recode, row.heading, row.code) : nullptr;
      std::string effective = mapped ? *mapped : std::string(row.code);
      std::string folded = to_lower_full(effective);
      const auto set_id = static_cast<std::uint32_t>(sets.size());
      const auto set = set_of.find_or_insert(
          hasher.hash(2, [&](std::uint32_t k) { return k == 0 ? row.heading : std::string_view(folded); }),
          [&](std::uint32_t id) { return sets[id].heading == row.heading && sets[id].folded_code == folded; }, set_id);
      if (!set) sets.push_back({std::string(row.heading), std::move(folded), {}});
      const std::uint32_t s = set.value_or(set_id);
      std::vector<CaseSpelling>& spellings = sets[s].spellings;
      const std::string_view set_bytes(reinterpret_cast<const char*>(&s), sizeof s);
      const auto spelling = spelling_of.find_or_insert(
          hasher.hash(2, [&](std::uint32_t k) { return k == 0 ? set_bytes : row.code; }),
          [&](std::uint32_t id) { return spelled[id].set == s && spelled[id].code == row.code; },
          static_cast<std::uint32_t>(spelled.size()));
      if (!spelling) {
        spelled.push_back({s, static_cast<std::uint32_t>(spellings.size()), row.code});
        spellings.push_back({std::string(row.code), std::move(effective), {i}});
      } else if (CaseSpelling& known = spellings[spelled[*spelling].index]; known.input_indexes.back() != i) {
        known.input_indexes.push_back(i);
      }
    }
  }
  return sets;
}

// The one standard code of `heading` equal to `code` up to letter case.
std::optional<std::string> standard_spelling(const DictView& view, std::string_view heading, std::string_view code) {
  const std::vector<std::string_view> variants = case_variant_codes(view, heading, code);
  if (variants.size() != 1) return std::nullopt;
  return std::string(variants.front());
}

// Standard mode: each set whose spellings still differ and that the
// caller's map leaves alone goes to the standard spelling, if there is one.
void add_standard_spellings(std::span<const ParsedFile> documents, const DictView& view, const RecodeMap& recode,
                            RecodeMap& rewrites) {
  std::map<std::string_view, std::set<std::string_view>> targets;  // per heading of `recode`: its new codes
  for (const auto& [heading, codes] : recode) {
    for (const auto& entry : codes) targets[heading].insert(entry.second);
  }
  for (const CaseSet& set : collect_case_sets(documents, &recode)) {
    const std::string& first = set.spellings.front().effective_code;
    if (std::all_of(set.spellings.begin(), set.spellings.end(),
                    [&](const CaseSpelling& s) { return s.effective_code == first; })) {
      continue;
    }
    if (auto explicit_codes = recode.find(set.heading); explicit_codes != recode.end()) {
      const CodeMap& codes = explicit_codes->second;
      // A heading named with no rewrites has no new codes.
      const auto new_codes = targets.find(set.heading);
      const bool decided = std::any_of(set.spellings.begin(), set.spellings.end(), [&](const CaseSpelling& s) {
        return codes.contains(s.code) || (new_codes != targets.end() && new_codes->second.contains(s.effective_code));
      });
      if (decided) continue;
    }
    const std::optional<std::string> standard = standard_spelling(view, set.heading, first);
    if (!standard) continue;
    // Inserted in key order, each beside the one before: a set of many
    // spellings fills its heading's map without a search per code.
    std::vector<std::string_view> codes;
    for (const CaseSpelling& s : set.spellings) {
      if (s.code != *standard) codes.push_back(s.code);
    }
    if (codes.empty()) continue;
    std::sort(codes.begin(), codes.end());
    CodeMap& into = rewrites[set.heading];
    auto next = into.lower_bound(codes.front());
    for (std::string_view code : codes) next = std::next(into.insert_or_assign(next, std::string(code), *standard));
  }
}

std::vector<CodeCaseNote> case_notes(std::span<const ParsedFile> documents, const DictView& view,
                                     const RecodeMap& rewrites) {
  const detail::RewriteIndex index(rewrites);
  std::vector<const std::string*> mapped_codes;  // per spelling of a set
  std::vector<CodeCaseNote> notes;
  for (CaseSet& set : collect_case_sets(documents, nullptr)) {
    if (set.spellings.size() < 2) continue;
    CodeCaseNote note{set.heading, {}, standard_spelling(view, set.heading, set.spellings.front().code), {}};
    std::optional<std::string> common;
    bool agree = true;
    index.find_many(set.spellings.size(),
                    [&](std::size_t i) { return std::pair<std::string_view, std::string_view>(set.heading, set.spellings[i].code); },
                    mapped_codes);
    for (std::size_t i = 0; i < set.spellings.size(); ++i) {
      CaseSpelling& s = set.spellings[i];
      const std::string* mapped = mapped_codes[i];
      const std::string& result = mapped ? *mapped : s.code;
      if (!common) {
        common = result;
      } else if (*common != result) {
        agree = false;
      }
      note.spellings.push_back({std::move(s.code), std::move(s.input_indexes)});
    }
    if (agree) note.resolved = std::move(common);
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace

// ---- document accessors -------------------------------------------------------

std::optional<std::size_t> heading_index(std::span<const std::string> headings, std::string_view name) {
  auto it = std::find(headings.begin(), headings.end(), name);
  if (it == headings.end()) return std::nullopt;
  return static_cast<std::size_t>(it - headings.begin());
}

std::optional<std::string_view> tran_rcon(const ParsedFile& document) {
  const ParsedGroup* tran = document.group("TRAN");
  if (tran == nullptr || tran->rows.empty()) return std::nullopt;
  const std::optional<std::size_t> column = heading_index(tran->headings, "TRAN_RCON");
  if (!column) return std::nullopt;
  const std::string_view cell = cell_or_empty(*tran, tran->rows.front(), *column);
  if (cell.empty()) return std::nullopt;
  return cell;
}

std::vector<std::string_view> split_on_concatenator(std::string_view cell,
                                                    std::optional<std::string_view> concatenator) {
  if (!concatenator || concatenator->empty() || cell.find(*concatenator) == std::string_view::npos) return {cell};
  return split_by(cell, *concatenator);
}

std::vector<AbbrRow> abbr_rows(const ParsedFile& document) {
  std::vector<AbbrRow> rows;
  const ParsedGroup* abbr = document.group("ABBR");
  if (abbr == nullptr) return rows;
  const std::optional<std::size_t> heading = heading_index(abbr->headings, "ABBR_HDNG");
  const std::optional<std::size_t> code = heading_index(abbr->headings, "ABBR_CODE");
  if (!heading || !code) return rows;
  for (std::size_t r = 0; r < abbr->rows.size(); ++r) {
    const std::string_view h = cell_or_empty(*abbr, abbr->rows[r], *heading);
    const std::string_view c = cell_or_empty(*abbr, abbr->rows[r], *code);
    if (!h.empty() && !c.empty()) rows.push_back({h, static_cast<std::uint32_t>(r), c});
  }
  return rows;
}

bool is_pa_column(std::string_view group_code, const ParsedGroup& group, std::string_view heading) {
  if (group_code == "ABBR") return false;
  const std::optional<std::size_t> i = heading_index(group.headings, heading);
  return i && *i < group.types.size() && trim_white_space(group.types[*i]) == "PA";
}

// ---- options and messages -------------------------------------------------------

Expected<CodeCaseMode, std::string> parse_code_case_mode(std::string_view text) {
  return parse_option<CodeCaseMode>("on_code_case", kCodeCaseModeTexts, text);
}

std::string recode_error_message(const RecodeError& error) {
  using E = RecodeError;
  return std::visit(Overloaded{
                        [](const E::UnknownHeading& e) {
                          return "recode names " + e.heading +
                                 ", which no input carries as a PA heading; only PA codes can be recoded";
                        },
                        [](const E::UnusedCode& e) {
                          return "recode maps " + e.code + " under " + e.heading +
                                 ", but no input uses that code there (codes are matched exactly, letter case "
                                 "included)";
                        },
                        [](const E::EmptyTarget& e) {
                          return "recode maps " + e.code + " under " + e.heading +
                                 " to an empty code; name the code to rewrite it to";
                        },
                    },
                    error.detail);
}

// ---- the plan -----------------------------------------------------------------

Expected<RecodePlan, RecodeError> plan_recode(std::span<const ParsedFile> documents, const DictView& view,
                                              const RecodeMap& recode, CodeCaseMode mode, bool with_notes) {
  if (auto valid = validate_recode_map(documents, recode); !valid) return unexpected(std::move(valid).error());
  RecodePlan plan;
  for (const auto& [heading, codes] : recode) {
    for (const auto& [code, target] : codes) insert_rewrite(plan.rewrites, heading, code, target);
  }
  if (mode == CodeCaseMode::Standard) add_standard_spellings(documents, view, recode, plan.rewrites);
  if (with_notes) plan.case_notes = case_notes(documents, view, plan.rewrites);
  return plan;
}

}  // namespace borelith
