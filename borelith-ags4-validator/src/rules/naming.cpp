// Rules 19, 19a and 19b: the shape of group codes and heading names. Whether
// a borrowed prefix names a group that defines the heading is judged by the
// reference rules, not here.
#include "rule_modules_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule19 = "AGS Format Rule 19";
constexpr std::string_view kRule19a = "AGS Format Rule 19a";
constexpr std::string_view kRule19b = "AGS Format Rule 19b";

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII A to Z counts, so both case and length are tested.
bool is_four_upper(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s) {
    if (!is_upper(c)) return false;
  }
  return true;
}

bool has_only_name_chars(std::string_view s) {
  for (char c : s) {
    if (!is_upper(c) && !is_digit(c) && c != '_') return false;
  }
  return true;
}

// The part after the underscore must be 1 to 4 letters or digits, so it can hold no further
// underscore.
bool is_field_part(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s) {
    if (!is_upper(c) && !is_digit(c)) return false;
  }
  return true;
}

Location heading_location(std::uint32_t index, const std::string& name) {
  Location loc;
  loc.target = LocationTarget::Heading;
  loc.field_index = index;
  loc.heading = name;
  return loc;
}

// Each test reports on its own, so one name can draw several findings. Rule 19b splits at the
// first underscore. For example, LOCA_DEPTH draws both a 19a finding (10 characters) and a 19b
// finding (5-character field), and LOC_ID fails on its 3-letter prefix.
void judge_heading(const ParsedGroup& g, std::uint32_t index, FindingsMap& map) {
  const std::string& name = g.headings[index];
  const std::uint32_t line = *g.heading_line;
  auto push = [&](std::string_view key, std::string_view tail) {
    push_finding(map, key, line, g.code, "Heading " + quoted_form(name) + std::string(tail),
                 heading_location(index, name), Severity::Error);
  };
  // Counts characters, not bytes.
  if (char_count(name) > 9) push(kRule19a, " is more than 9 characters long.");
  if (!has_only_name_chars(name)) push(kRule19a, " must contain only uppercase letters, digits, and underscore.");
  const std::size_t underscore = name.find('_');
  if (underscore == std::string::npos) {
    push(kRule19b, " must be GROUP_FIELD (4-letter group + underscore + field).");
  } else if (!is_four_upper(std::string_view(name).substr(0, underscore)) ||
             !is_field_part(std::string_view(name).substr(underscore + 1))) {
    push(kRule19b,
         " must be a 4-letter group-name prefix + underscore + a 1\u20134 character field (uppercase "
         "letters/digits).");
  }
}

}  // namespace

// The group code is checked even when the group has no HEADING row. A HEADING row with no names
// draws one Rule 19a error instead of per-heading checks.
void check_naming(const ParsedFile& doc, FindingsMap& map) {
  for (const std::string& code : doc.group_order) {
    const ParsedGroup* g = doc.group(code);
    if (g == nullptr) continue;
    if (!is_four_upper(code)) {
      Location loc;
      loc.target = LocationTarget::Group;
      push_finding_text(map, kRule19, g->group_line, code, "GROUP name must be exactly 4 uppercase letters (A\u2013Z).",
                        loc, Severity::Error);
    }
    if (!g->heading_line) continue;
    if (g->headings.empty()) {
      push_error_text(map, kRule19a, *g->heading_line, code, "HEADING row has no field names.");
      continue;
    }
    for (std::uint32_t k = 0; k < g->headings.size(); ++k) judge_heading(*g, k, map);
  }
}

}  // namespace borelith::detail
