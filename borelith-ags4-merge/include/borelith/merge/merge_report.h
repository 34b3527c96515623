// What a merge reports beside the merged document: warnings, each a fixed
// kind with a message saying what the merge settled on its own, and
// revisions, one for every keyed row of an earlier input that a later input
// replaced with different values. Both lists travel to Python as compact
// JSON.
//
// Every warning text is made here, by the constructors below, so the
// catalogue of kinds and messages lives in one place (merge_report.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/reference/recode.h>

namespace borelith {

// The thirteen kinds, in the order of their texts.
enum class MergeWarningKind : std::uint8_t {
  RecencyContradiction,
  AbbrCodeCase,
  TranNotStamped,
  TypePromoted,
  TypeWidened,
  DuplicateKeyInFile,
  AmbiguousKeyFold,
  KeyHeadingsDiffer,
  RepeatedHeadingInFile,
  PromoteValueKeptVerbatim,
  ParentRevisedCheckChildren,
  AutofixApplied,
  MergedInvalid,
};

inline constexpr std::array<std::string_view, 13> kMergeWarningKindTexts = {
    "recency_contradiction",       "abbr_code_case",
    "tran_not_stamped",            "type_promoted",
    "type_widened",                "duplicate_key_in_file",
    "ambiguous_key_fold",          "key_headings_differ",
    "repeated_heading_in_file",    "promote_value_kept_verbatim",
    "parent_revised_check_children", "autofix_applied",
    "merged_invalid"};

inline std::string_view merge_warning_kind_text(MergeWarningKind kind) {
  return kMergeWarningKindTexts[static_cast<std::size_t>(kind)];
}

struct MergeWarning {
  MergeWarningKind kind;
  std::optional<std::string> group;
  std::optional<std::string> heading;
  std::string message;
  std::optional<CodeCaseNote> case_note;  // abbr_code_case only
  bool operator==(const MergeWarning&) const = default;
};

struct Revision {
  std::string group;
  std::vector<std::string> key;      // the replaced row's KEY values
  std::vector<std::string> changed;  // in the replacing input's heading order
  std::uint64_t winner_filename = 0;  // the replacing input's index (not a file name)
  bool operator==(const Revision&) const = default;
};

// ---- the warnings, one constructor per kind --------------------------------
// Input indexes are 0-based positions in argument order.

// A later input delivered before an earlier one: `date_as_written` is its
// TRAN_DATE cell, `reference_date` the earlier input's date (YYYY-MM-DD).
MergeWarning recency_contradiction(std::size_t later, std::string_view date_as_written, std::size_t earlier,
                                   std::string_view reference_date);
// ABBR codes that differ only by letter case; `standard_mode`: the merge
// runs with on_code_case "standard".
MergeWarning abbr_code_case(const CodeCaseNote& note, bool standard_mode);
MergeWarning tran_not_stamped();
// `declared`: the distinct TYPE codes, in byte order.
MergeWarning type_promoted(std::string_view group, std::string_view heading, std::span<const std::string> declared,
                           std::uint64_t places);
MergeWarning type_widened(std::string_view group, std::string_view heading, std::span<const std::string> declared);
MergeWarning duplicate_key_in_file(std::string_view group, std::size_t input, std::span<const std::string> key);
// A row of input `later` whose KEY (`later_key`) equals in value more than
// one earlier row that was kept apart from the others by its KEY text; it
// replaced the first of them, `earlier_key` as input `earlier` left it.
MergeWarning ambiguous_key_fold(std::string_view group, std::size_t later, std::span<const std::string> later_key,
                                std::size_t earlier, std::span<const std::string> earlier_key);
// The inputs that hold `group` declare different KEY headings: each of
// `differing` (a heading some input carries) with the inputs that declare
// it; rows were paired on `paired`, the KEY headings every input declares
// that some input carries, or as whole rows when it is empty.
struct DeclaredKey {
  std::string heading;
  std::vector<std::size_t> inputs;
};
MergeWarning key_headings_differ(std::string_view group, std::span<const DeclaredKey> differing,
                                 std::span<const std::string> paired);
// Input `input` names `heading` `times` times in its HEADING row of `group`,
// and the columns hold different values in `rows` rows, the first on line
// `first_line`: only the last column is merged.
MergeWarning repeated_heading_in_file(std::string_view group, std::string_view heading, std::size_t input,
                                      std::size_t times, std::uint64_t rows, std::uint32_t first_line);
MergeWarning promote_value_kept_verbatim(std::string_view group, std::string_view heading, std::uint64_t count,
                                         std::uint64_t places);
MergeWarning parent_revised_check_children(std::string_view group, std::span<const std::string> children);

// One kind of fix that the autofix of the merged document applied: `fix_kind`
// its name ("reformat_numeric"), `count` how many, and of the first its
// `line`, `label` and the group and heading it lies in, where known.
struct AppliedFixes {
  std::string_view fix_kind;
  std::uint64_t count = 0;
  std::optional<std::uint32_t> line;
  std::string_view label;
  std::optional<std::string> group, heading;
};
MergeWarning autofix_applied(const AppliedFixes& fixes);

// A rule the merged document fails: its key and its number of error
// findings.
struct FailedRule {
  std::string rule;
  std::uint64_t errors = 0;
};
// The merged document is not valid: `errors` error findings in all, under
// `rules` (every failing rule, the first met first; the message names the
// first three); `group`: the group of the first finding, if any.
MergeWarning merged_invalid(std::uint64_t errors, std::span<const FailedRule> rules, std::optional<std::string> group);

// ---- JSON --------------------------------------------------------------------

// [{"kind":…,"group":…|null,"heading":…|null,"message":…[,"case":{…}]},…],
// compact; "case" only on abbr_code_case warnings.
std::string serialize_merge_warnings(std::span<const MergeWarning> warnings);
// [{"group":…,"key":[…],"changed":[…],"winner_filename":n},…], compact.
std::string serialize_merge_revisions(std::span<const Revision> revisions);

// ---- texts in messages -------------------------------------------------------

// "[" the texts in their order, each in quoted form, joined by ", " "]".
std::string quoted_list(std::span<const std::string> texts);
// "{" the same, for texts already distinct and in byte order "}".
std::string quoted_set(std::span<const std::string> texts);

}  // namespace borelith
