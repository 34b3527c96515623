/*
 * Runs every rule module over one parsed document in a fixed order, all appending to the same
 * findings map. Between the typed-value and relational modules it adds one check of its own, which
 * compares each declared TYPE against the standard tables for the document's edition. That check
 * reads only the edition's standard dictionary, ignoring DICT and any custom dictionary in force.
 * It pushes warnings for KEY headings and FYIs for the others, each tier only when the options ask
 * for it.
 */
#include <borelith/validator/rule_runner.h>

#include <borelith/parse/text.h>

#include <unordered_set>

#include "rule_modules_internal.h"

namespace borelith {
namespace {

// Exact three-letter match with ASCII-only case folding, so "key" and "Key" pass but " KEY" does
// not; callers trim first.
bool is_key_word(std::string_view s) {
  if (s.size() != 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(s[0]) == 'K' && up(s[1]) == 'E' && up(s[2]) == 'Y';
}

// The TYPE a document declares for a standard heading against the TYPE the
// standard tables give for the edition: a warning for a KEY heading, advice
// otherwise. A custom dictionary in force does not change the comparison.
void check_declared_types(const ParsedFile& doc, const DictView& view, const CheckOptions& options,
                          FindingsMap& map) {
  // With both tiers off no finding could be pushed, so the loop is skipped.
  if (!options.include_warnings && !options.include_fyi) return;
  // Built from the edition alone, so the expected type never comes from the document's DICT group
  // or a custom dictionary.
  const DictView standard{view.edition};
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr || !g->type_line) continue;
    std::unordered_set<std::string_view> handled;
    // Walks only as far as the shorter of the TYPE and HEADING rows, so surplus cells of either
    // are ignored.
    for (std::uint32_t i = 0; i < g->types.size() && i < g->headings.size(); ++i) {
      const std::string_view declared = trim_white_space(g->types[i]);
      if (declared.empty()) continue;
      const std::string& h = g->headings[i];
      // When a heading appears twice, only its first column is judged.
      if (!handled.insert(h).second) continue;
      const std::optional<HeadingDef> def = heading_def(standard, code, h);
      if (!def) continue;
      const std::string_view expected = trim_white_space(def->type);
      if (expected.empty() || expected == declared) continue;
      const bool key = is_key_word(trim_white_space(def->status));
      // A KEY mismatch is pushed only with warnings on, any other mismatch only with FYIs on.
      if (key ? !options.include_warnings : !options.include_fyi) continue;
      Location loc;
      loc.target = LocationTarget::Heading;
      loc.field_index = i;
      loc.heading = h;
      push_finding(map, key ? "Warning (Related to Rule 8)" : "FYI (Related to Rule 8)", *g->type_line, code,
                   code + "." + h + (key ? " is a KEY heading declared " : " is declared ") + std::string(declared) +
                       "; the " + std::string(view.edition.text()) + " dictionary type is " + std::string(expected) +
                       ".",
                   std::move(loc), key ? Severity::Warning : Severity::Fyi);
    }
  }
}

}  // namespace

// Each module appends in call order, so the map's findings follow this sequence, and a module can
// see what earlier ones already pushed.
void run_rules(const ParsedFile& doc, const DictView& view, const CheckOptions& options, FindingsMap& map) {
  detail::check_line_format(doc, options, map);
  detail::check_structure(doc, map);
  detail::check_naming(doc, map);
  detail::check_dictionary(doc, view, map);
  detail::check_typed_values(doc, map);
  check_declared_types(doc, view, options, map);
  detail::check_relational(doc, view, options, map);
  detail::check_references(doc, view, map);
  detail::check_groups(doc, view, options, map);
}

}  // namespace borelith
