// The catalogue of merge warnings, the quoted forms of their messages, and
// the JSON of both report lists.
#include <borelith/merge/merge_report.h>

#include <borelith/platform/json_writer.h>
#include <borelith/platform/unicode.h>

namespace borelith {
namespace {

// Quotes each text with `quoted_form`, separates them with ", " and wraps the result in the given
// brackets. An empty span gives just the two brackets, such as "[]".
std::string joined_quoted(std::span<const std::string> texts, char open, char close) {
  std::string out(1, open);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_form(texts[i]);
  }
  out.push_back(close);
  return out;
}

// Every warning built here starts with no `case_note`. Only `abbr_code_case` fills one in
// afterwards.
MergeWarning warning(MergeWarningKind kind, std::optional<std::string> group, std::optional<std::string> heading,
                     std::string message) {
  return MergeWarning{kind, std::move(group), std::move(heading), std::move(message), std::nullopt};
}

// "<code> (input 0)" or "<code> (inputs 0, 2)".
std::string spelling_text(const CodeSpelling& spelling) {
  // "input" is singular only for exactly one index. Inputs {0, 2} give "<code> (inputs 0, 2)".
  std::string out = spelling.code + (spelling.inputs.size() == 1 ? " (input " : " (inputs ");
  for (std::size_t i = 0; i < spelling.inputs.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(spelling.inputs[i]);
  }
  out += ')';
  return out;
}

}  // namespace

// `quoted_list` and `quoted_set` differ only in the brackets. Both keep the span's order, so
// `quoted_set` does not sort or remove duplicates.
std::string quoted_list(std::span<const std::string> texts) { return joined_quoted(texts, '[', ']'); }
std::string quoted_set(std::span<const std::string> texts) { return joined_quoted(texts, '{', '}'); }

// Always tagged TRAN / TRAN_DATE. The two dates go into the message as written, without quoting.
// The message tells the reader that the later argument keeps its place in the order anyway.
MergeWarning recency_contradiction(std::size_t later, std::string_view date_as_written, std::size_t earlier,
                                   std::string_view reference_date) {
  return warning(MergeWarningKind::RecencyContradiction, "TRAN", "TRAN_DATE",
                 "file[" + std::to_string(later) + "] is later in argument order but its TRAN_DATE (" +
                     std::string(date_as_written) + ") predates file[" + std::to_string(earlier) + "]'s (" +
                     std::string(reference_date) + "); argument order still wins");
}

// The ending is chosen in this order: `resolved`, then `suggested` with `standard_mode`, then
// `suggested` alone, then neither. A resolved note reads "rewritten to …" even when a suggestion
// is also present. The note is copied into `case_note` so that `serialize_merge_warnings` can
// write its structured "case" object.
MergeWarning abbr_code_case(const CodeCaseNote& note, bool standard_mode) {
  std::string message = "ABBR codes under " + note.heading + " differ only by letter case: ";
  for (std::size_t i = 0; i < note.spellings.size(); ++i) {
    if (i > 0) message += ", ";
    message += spelling_text(note.spellings[i]);
  }
  message += "; ";
  if (note.resolved) {
    message += "rewritten to " + *note.resolved;
  } else if (note.suggested && standard_mode) {
    message += "left as written; the standard spelling is " + *note.suggested;
  } else if (note.suggested) {
    message += "kept as written; the standard spelling is " + *note.suggested +
               ", which on_code_case=standard would apply";
  } else {
    message += "left as written: no single standard code matches them, so name the spelling with recode";
  }
  MergeWarning w = warning(MergeWarningKind::AbbrCodeCase, "ABBR", note.heading, std::move(message));
  w.case_note = note;
  return w;
}

// No heading is attached: this warning concerns the TRAN group as a whole.
MergeWarning tran_not_stamped() {
  return warning(MergeWarningKind::TranNotStamped, "TRAN", std::nullopt,
                 "no merge TRAN stamp supplied; TRAN was reconciled like any other group, so each input's TRAN row "
                 "survives unless another input's TRAN_ISNO collides with it \xE2\x80\x94 more than one surviving row "
                 "fails Rule 14, which requires exactly one");
}

// `places` is printed twice from a single decimal conversion. With 3, the message reads "promoted
// to 3DP" and "asserts 3 decimal places".
MergeWarning type_promoted(std::string_view group, std::string_view heading, std::span<const std::string> declared,
                           std::uint64_t places) {
  const std::string n = std::to_string(places);
  return warning(MergeWarningKind::TypePromoted, std::string(group), std::string(heading),
                 "files disagree on TYPE " + quoted_set(declared) + "; promoted to " + n +
                     "DP (the greatest precision declared) and zero-padded the lower-precision values \xE2\x80\x94 "
                     "no digit is changed, but the merged file asserts " +
                     n + " decimal places");
}

MergeWarning type_widened(std::string_view group, std::string_view heading, std::span<const std::string> declared) {
  return warning(MergeWarningKind::TypeWidened, std::string(group), std::string(heading),
                 "files disagree on TYPE " + quoted_set(declared) + "; widened to X (values kept as raw text)");
}

// Only the group is tagged; the repeated KEY cells appear in the message as a quoted list.
MergeWarning duplicate_key_in_file(std::string_view group, std::size_t input, std::span<const std::string> key) {
  return warning(MergeWarningKind::DuplicateKeyInFile, std::string(group), std::nullopt,
                 "file[" + std::to_string(input) + "] has more than one " + std::string(group) +
                     " row with the same KEY " + quoted_list(key) +
                     " (a data-quality error); later wins, but review the source");
}

MergeWarning ambiguous_key_fold(std::string_view group, std::size_t later, std::span<const std::string> later_key,
                                std::size_t earlier, std::span<const std::string> earlier_key) {
  return warning(MergeWarningKind::AmbiguousKeyFold, std::string(group), std::nullopt,
                 "file[" + std::to_string(later) + "] has a " + std::string(group) + " row with KEY " +
                     quoted_list(later_key) +
                     " that equals more than one earlier row in value (rows kept apart because their KEY texts "
                     "differ); it replaced the first of them, KEY " +
                     quoted_list(earlier_key) + " from file[" + std::to_string(earlier) +
                     "], and left the others as they were");
}

// Writes one clause per entry in `differing`, separated by "; ". Each clause names a heading and
// the files that declare it KEY, for example "LOCA_XX is KEY in file[0] only".
MergeWarning key_headings_differ(std::string_view group, std::span<const DeclaredKey> differing,
                                 std::span<const std::string> paired) {
  std::string message = "the files declare different KEY headings for " + std::string(group) + ": ";
  for (std::size_t i = 0; i < differing.size(); ++i) {
    if (i > 0) message += "; ";
    message += differing[i].heading + " is KEY in ";
    for (std::size_t j = 0; j < differing[i].inputs.size(); ++j) {
      if (j > 0) message += ", ";
      message += "file[" + std::to_string(differing[i].inputs[j]) + "]";
    }
    message += " only";
  }
  // An empty `paired` means no KEY heading is shared by every file, so the message says rows were
  // paired as whole rows. Otherwise it lists the shared headings and warns that rows may have been
  // merged into one.
  message += paired.empty() ? "; rows were paired as whole rows, as no KEY heading is declared by every file"
                            : "; rows were paired on the KEY headings every file declares, " + quoted_list(paired) +
                                  ", so rows that only the others tell apart may have been merged into one";
  message += " \xE2\x80\x94 declare the same KEY headings in every file's DICT group";
  return warning(MergeWarningKind::KeyHeadingsDiffer, std::string(group), std::nullopt, std::move(message));
}

// `times`, `rows` and `first_line` are printed as given; this function does no counting of its
// own.
MergeWarning repeated_heading_in_file(std::string_view group, std::string_view heading, std::size_t input,
                                      std::size_t times, std::uint64_t rows, std::uint32_t first_line) {
  return warning(MergeWarningKind::RepeatedHeadingInFile, std::string(group), std::string(heading),
                 "file[" + std::to_string(input) + "] names " + std::string(heading) + " " + std::to_string(times) +
                     " times in its " + std::string(group) + " HEADING row and the columns differ in " +
                     std::to_string(rows) + " row(s), the first on line " + std::to_string(first_line) +
                     "; the merge keeps the last column, so the other columns' values are not in the merged file "
                     "\xE2\x80\x94 rename the repeated heading at source");
}

// `count` and `places` are printed as given. For example, 2 and 3 give "2 value(s) … promoted TYPE
// 3DP".
MergeWarning promote_value_kept_verbatim(std::string_view group, std::string_view heading, std::uint64_t count,
                                         std::uint64_t places) {
  return warning(MergeWarningKind::PromoteValueKeptVerbatim, std::string(group), std::string(heading),
                 std::to_string(count) + " value(s) could not be zero-padded to the promoted TYPE " +
                     std::to_string(places) +
                     "DP and were kept byte-for-byte (merge never rounds). They were already invalid for the TYPE "
                     "their own file declared, and will trip Rule 8 on the merged file \xE2\x80\x94 fix them at "
                     "source");
}

MergeWarning parent_revised_check_children(std::string_view group, std::span<const std::string> children) {
  return warning(MergeWarningKind::ParentRevisedCheckChildren, std::string(group), std::nullopt,
                 std::string(group) + " was revised; verify child group(s) " + quoted_list(children) +
                     " are still consistent (merge performs no cross-group consistency check)");
}

// `group` and `heading` come straight from `fixes`, so the warning is tagged wherever the fixes
// were.
MergeWarning autofix_applied(const AppliedFixes& fixes) {
  std::string message = "the merged document was autofixed: " + std::to_string(fixes.count) + " " +
                        std::string(fixes.fix_kind) + " fix(es)";
  message += fixes.line ? ", the first on line " + std::to_string(*fixes.line) + ": " : ": ";
  message += fixes.label;
  return warning(MergeWarningKind::AutofixApplied, fixes.group, fixes.heading, std::move(message));
}

MergeWarning merged_invalid(std::uint64_t errors, std::span<const FailedRule> rules, std::optional<std::string> group) {
  // At most this many rules are named with their counts; the rest are only counted.
  constexpr std::size_t kNamed = 3;
  std::string message = "the merged document fails " + std::to_string(errors) + " error finding(s): ";
  for (std::size_t i = 0; i < rules.size() && i < kNamed; ++i) {
    if (i > 0) message += ", ";
    message += rules[i].rule + " (" + std::to_string(rules[i].errors) + ")";
  }
  // With five failed rules, the first three are named and " and 2 more rule(s)" follows.
  if (rules.size() > kNamed) message += " and " + std::to_string(rules.size() - kNamed) + " more rule(s)";
  message +=
      "; the merge did what it was asked, but its output is not valid AGS4 \xE2\x80\x94 check it and reconcile the "
      "inputs";
  return warning(MergeWarningKind::MergedInvalid, std::move(group), std::nullopt, std::move(message));
}

// Writes the warnings as one compact JSON array, in the span's order. Every object has "kind",
// "group", "heading" and "message". "group" and "heading" go through `optional_string` because
// they are optional.
std::string serialize_merge_warnings(std::span<const MergeWarning> warnings) {
  std::string out;
  JsonWriter json(out, JsonLayout::Compact);
  json.begin_array();
  for (const MergeWarning& w : warnings) {
    // `element()` is called before each array item, as it is for every array this file writes.
    json.element();
    json.begin_object();
    json.key("kind");
    json.string(merge_warning_kind_text(w.kind));
    json.key("group");
    json.optional_string(w.group);
    json.key("heading");
    json.optional_string(w.heading);
    json.key("message");
    json.string(w.message);
    // The "case" object appears only on warnings carrying a `case_note`. It mirrors the note's
    // heading, its spellings (each a code with an array of input numbers), and its `suggested` and
    // `resolved` texts.
    if (w.case_note) {
      const CodeCaseNote& note = *w.case_note;
      json.key("case");
      json.begin_object();
      json.key("heading");
      json.string(note.heading);
      json.key("spellings");
      json.begin_array();
      for (const CodeSpelling& s : note.spellings) {
        json.element();
        json.begin_object();
        json.key("code");
        json.string(s.code);
        json.key("inputs");
        json.begin_array();
        for (std::size_t input : s.inputs) {
          json.element();
          json.number(input);
        }
        json.end_array();
        json.end_object();
      }
      json.end_array();
      json.key("suggested");
      json.optional_string(note.suggested);
      json.key("resolved");
      json.optional_string(note.resolved);
      json.end_object();
    }
    json.end_object();
  }
  json.end_array();
  return out;
}

// Writes the revisions as a compact JSON array, one object per revision in span order. Each object
// has "group", "key", "changed" and "winner_filename".
std::string serialize_merge_revisions(std::span<const Revision> revisions) {
  std::string out;
  JsonWriter json(out, JsonLayout::Compact);
  // Writes a list of strings as a JSON array. It is shared by the "key" and "changed" fields, so
  // both use the same layout.
  const auto texts = [&](const std::vector<std::string>& list) {
    json.begin_array();
    for (const std::string& t : list) {
      json.element();
      json.string(t);
    }
    json.end_array();
  };
  json.begin_array();
  for (const Revision& r : revisions) {
    json.element();
    json.begin_object();
    json.key("group");
    json.string(r.group);
    json.key("key");
    texts(r.key);
    json.key("changed");
    texts(r.changed);
    json.key("winner_filename");
    // `winner_filename` is written as a JSON number.
    json.number(r.winner_filename);
    json.end_object();
  }
  json.end_array();
  return out;
}

}  // namespace borelith
