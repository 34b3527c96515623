/*
 * Turns a refused merge (a `MergeError`) into the text shown to the user. `declarers` writes the
 * clause that names each clashing TYPE or UNIT text along with the inputs that declared it. It
 * takes those names from the caller's `names` span, indexed by input number. `merge_error_message`
 * appends one message chosen by `kind` to a caller-owned string. `merge_error_to_string` wraps it
 * for callers that want a new string.
 */
#include <borelith/merge/merge_error.h>

#include <borelith/merge/merge_report.h>
#include <borelith/platform/unicode.h>

namespace borelith {
namespace {

// "files declared" and the texts of a TYPE or UNIT clash: each in quoted
// form with the inputs that declared it, ""2DP" (day1.ags) and "3DP" (input
// 1, input 3)"; as a quoted list where those are not known.
std::string declarers(const MergeError& e, std::span<const std::string> names) {
  std::string out = "files declared ";
  // `declared_by` must run parallel to `declared`, one list of inputs per text. When the sizes
  // differ, the inputs cannot be matched to texts, so only the plain quoted list is written.
  if (e.declared_by.size() != e.declared.size()) return out + quoted_list(e.declared);
  for (std::size_t i = 0; i < e.declared.size(); ++i) {
    // Separator before each text after the first: " and " before the last, ", " otherwise. Three
    // texts give "A, B and C"; two give "A and B".
    if (i > 0) out += i + 1 < e.declared.size() ? ", " : " and ";
    out += quoted_form(e.declared[i]) + " (";
    for (std::size_t j = 0; j < e.declared_by[i].size(); ++j) {
      const std::uint64_t input = e.declared_by[i][j];
      if (j > 0) out += ", ";
      // The file name is used only when the index is inside `names` and that name is not empty.
      // With `names` = {"day1.ags"}, input 0 prints "day1.ags" and input 3 prints "input 3".
      out += input < names.size() && !names[input].empty() ? names[input] : "input " + std::to_string(input);
    }
    out += ')';
  }
  return out;
}

}  // namespace

// Every display text of a refused merge, in the kinds' declaration order.
void merge_error_message(const MergeError& e, std::string& out, std::span<const std::string> names) {
  using Kind = MergeError::Kind;
  // Every case returns after appending. A `kind` matching no case appends nothing.
  switch (e.kind) {
    case Kind::TypeConflict:
      out += "type conflict in " + e.group + "." + e.heading + ": " + declarers(e, names) +
             ". Resolve it in the source files, or choose how merge should settle it: on_type_clash=promote keeps "
             "the column numeric when every code is nDP (max precision, values zero-padded), on_type_clash=widen "
             "falls back to X (free text, bytes untouched).";
      return;
    case Kind::UnitConflict:
      out += "unit conflict in " + e.group + "." + e.heading + ": " + declarers(e, names) +
             ". Merge will not convert units, and no mode can absorb this \xE2\x80\x94 picking one would silently "
             "mislabel the other file's values. Reconcile the UNIT row in the source files.";
      return;
    case Kind::MissingTran:
      out +=
          "no merge TRAN stamp supplied and on_missing_tran=error: the merged file is a new transmission and needs "
          "its own TRAN row. Reconciling instead keeps each input's TRAN \xE2\x80\x94 TRAN_ISNO is a KEY heading, "
          "so distinct issue numbers do not collide \xE2\x80\x94 and more than one row fails Rule 14, which "
          "requires exactly one. Supply a transmission stamp to synthesise that single row, or pass "
          "on_missing_tran=reconcile to merge TRAN like any other group and be warned instead of refused.";
      return;
    case Kind::Recode:
      // A Recode error carries its whole message in `text`, which is appended unchanged.
      out += e.text;
      return;
    case Kind::KeyCollision: {
      out += "key collision in " + e.group + ": the requested code rewrite gives the rows ";
      for (std::size_t i = 0; i < e.rows.size(); ++i) {
        if (i > 0) out += ", ";
        // Each entry pairs an input index (`first`) with cell texts (`second`). For example, {2,
        // {"BH1"}} prints as the quoted list of "BH1" followed by " (input 2)".
        out += quoted_list(e.rows[i].second) + " (input " + std::to_string(e.rows[i].first) + ")";
      }
      out += " the same KEY " + quoted_list(e.key) +
             ", and merging them would lose a row. Leave that heading's codes as written (on_code_case=keep, no "
             "recode for it), or correct the rows in the source files.";
      return;
    }
    case Kind::Emit:
      out += "emit failed: " + e.text;
      return;
  }
}

// `merge_error_message` appends rather than replaces, so it starts from an empty string here.
std::string merge_error_to_string(const MergeError& error, std::span<const std::string> names) {
  std::string out;
  merge_error_message(error, out, names);
  return out;
}

}  // namespace borelith
