// Rules 7 and 9: each group's HEADING row against the dictionary and the
// document's own DICT group.
#include "rule_modules_internal.h"

#include <borelith/platform/unicode.h>

#include <unordered_set>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule7 = "AGS Format Rule 7";
constexpr std::string_view kRule9 = "AGS Format Rule 9";

// Builds a location aimed at one heading; with no index the finding names the heading but points
// at no field position, as the duplicate finding does.
Location heading_location(std::optional<std::uint32_t> index, const std::string& name) {
  Location loc;
  loc.target = LocationTarget::Heading;
  loc.field_index = index;
  loc.heading = name;
  return loc;
}

// Expects g.heading_line to be set, since it is dereferenced unchecked; check_dictionary only
// calls it for groups that have one. Runs the Rule 7 duplicate check, then Rule 9 for each unknown
// heading, then the Rule 7 order check, which needs every heading to be known.
void judge_group(const ParsedGroup& g, const DictView& view, FindingsMap& map) {
  const std::uint32_t line = *g.heading_line;
  const std::vector<std::string>& headings = g.headings;

  std::unordered_set<std::string_view> file_set;
  for (const std::string& h : headings) {
    // Only the first repeated name is reported, because the loop breaks on it. For example,
    // A,B,A,B gives a single finding naming A.
    if (!file_set.insert(h).second) {
      push_finding_text(map, kRule7, line, "", "HEADING row contains duplicate field names.",
                        heading_location(std::nullopt, h), Severity::Error);
      break;
    }
  }
  // The duplicate loop may stop early, so the set is refilled with every heading before the order
  // check uses it.
  file_set.clear();
  for (const std::string& h : headings) file_set.insert(h);

  const std::vector<std::string_view> known = known_group_headings(view, g.code);
  const std::unordered_set<std::string_view> known_set(known.begin(), known.end());
  // Starts false when the dictionary knows no heading for the group, so such a group gets the
  // "cannot be checked" note rather than an order check.
  bool all_known = !known_set.empty();
  for (std::uint32_t i = 0; i < headings.size(); ++i) {
    if (known_set.contains(headings[i])) continue;
    all_known = false;
    push_finding(map, kRule9, line, g.code,
                 "Heading " + quoted_form(headings[i]) + " is not in the standard dictionary or the file's DICT group.",
                 heading_location(i, headings[i]), Severity::Error);
  }

  if (headings.empty()) return;
  if (!all_known) {
    push_error_text(map, kRule7, line, g.code,
                    "Heading order cannot be checked: one or more headings are not in the standard dictionary or "
                    "DICT group (see Rule 9).");
    return;
  }
  // The dictionary's headings for the group, kept in dictionary order but only those the file
  // uses. For example, dictionary A,B,C and file C,A give A,C.
  std::vector<std::string_view> expected;
  for (std::string_view name : known) {
    if (file_set.contains(name)) expected.push_back(name);
  }
  // Stops at the first position that differs from the expected order. For example, file C,A
  // against expected A,C fails at p=0 and reports "A|C".
  for (std::size_t p = 0; p < headings.size() && p < expected.size(); ++p) {
    if (headings[p] == expected[p]) continue;
    std::string rest;
    for (std::size_t k = p; k < expected.size(); ++k) {
      if (k > p) rest.push_back('|');
      rest += expected[k];
    }
    push_error(map, kRule7, line, g.code,
               "Headings out of order from " + quoted_form(headings[p]) + ". Expected dictionary order from here: " +
                   rest);
    return;
  }
}

}  // namespace

// Widens the dictionary with the file's own DICT group before judging the groups, in the file's
// group order. Groups without a HEADING row are skipped.
void check_dictionary(const ParsedFile& doc, const DictView& view, FindingsMap& map) {
  const FileDictOverlay overlay = file_dict_overlay(doc);
  const DictView with_dict = view.with_document(overlay);
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g != nullptr && g->heading_line) judge_group(*g, with_dict, map);
  }
}

}  // namespace borelith::detail
