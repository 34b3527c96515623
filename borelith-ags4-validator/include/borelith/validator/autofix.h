// The AutoFix driver: one AGS4 document validated, mechanically fixed by the
// repairs the caller's filters allow, and validated again. Also the
// abbreviation recode fix it runs when the caller asks for a recode.
//
// Everything here is a pure function of its arguments: it reads no file,
// keeps nothing between calls and changes nothing it is given. Runs on the
// caller's thread.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/edition.h>
#include <borelith/reference/recode.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/engine_error.h>
#include <borelith/validator/findings.h>
#include <borelith/validator/fixes.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace borelith {

// Requested abbreviation rewrites set aside because they would give rows of
// a group the same key.
struct RecodeSkip {
  std::string heading;             // the PA heading
  std::vector<std::string> codes;  // every code sent to `target`, in byte order
  std::string target;              // the new code they led to
  std::string group;               // the group whose rows would collide
  std::vector<std::string> key;    // the key those rows would share

  bool operator==(const RecodeSkip&) const = default;
};

// The compact JSON array of the skips: objects with "heading", "codes",
// "target", "group", "key" in this order; "[]" for none.
std::string recode_skips_json(std::span<const RecodeSkip> skips);

struct AbbrFixOutcome {
  std::vector<RecodeSkip> skipped;  // in the order they were made
  std::optional<FixRecord> record;  // none when no edit was made
};

// The `recode` and `on_code_case` request carried out on one document as
// the edits of one recode_abbreviation fix, setting aside the rewrites that
// would make rows of a group share a key. Fails only when the request
// cannot be planned.
Expected<AbbrFixOutcome, RecodeError> fix_abbr_codes(const ParsedFile& doc, const DictView& view,
                                                     const RecodeMap& recode, CodeCaseMode mode);

// What the caller asks of one fix pass beyond the validation options.
struct AutoFixRequest {
  bool include_risky = false;
  // Rule ids ("2a", "16") whose fixes may apply; none: every rule. A
  // present, empty list admits nothing.
  std::optional<std::vector<std::string>> only;
  std::vector<std::string> exclude;  // rule ids whose fixes never apply
  RecodeMap recode;                  // empty: no rewrite asked for
  CodeCaseMode on_code_case = CodeCaseMode::Keep;
};

struct AutoFixOutcome {
  std::string fixed;  // the output document, UTF-8
  // The fixes that changed the document, in planning order, the recode fix
  // last.
  std::vector<FixRecord> applied;
  std::vector<RecodeSkip> skipped;
  FindingsMap findings;  // the findings of the output
  // Risky fixes that passed the rule filters but were held back.
  std::uint64_t risky_available = 0;
  DictVersion edition = fallback_edition;  // of the validation `findings` came from
  EditionResolution resolution = EditionResolution::Fallback;
  // Chosen fixes none of whose edits could be made (the text no longer read
  // as planned, or an earlier fix had changed it): neither applied nor
  // counted as applied.
  std::vector<FixRecord> not_applied;
};

// The source's edition resolved, but the fixed text's TRAN_AGS names one
// that is not supported: the fixes would turn a document that can be
// checked into one that is refused, so none is made.
struct EditionLostByFixes {
  std::string found;           // the fixed text's TRAN_AGS
  DictVersion source_edition;  // the edition the source was checked under
  // Rule ids of the applied fixes that edited the source's TRAN HEADING row
  // or first DATA row, in ledger order, each once.
  std::vector<std::string> rules;

  bool operator==(const EditionLostByFixes&) const = default;
};

struct AutoFixError {
  std::variant<EngineError, RecodeError, EditionLostByFixes> error;

  // The engine error's kind, "bad_args" for a refused recode,
  // "unsupported_edition" for an edition the fixes lost.
  std::string_view error_kind() const;
  int exit_code() const;
  std::string message() const;
};

// Validates `source` (decoded with options.encoding, the edition forced or
// read from TRAN_AGS, against the standard tables whatever custom
// dictionary the options name), plans the fixes and the recode fix when
// asked, keeps those the request admits, renders them into the text the
// reader decoded and validates the result. The output is UTF-8 whatever the
// source's encoding.
Expected<AutoFixOutcome, AutoFixError> autofix_document(std::string_view source, const CheckOptions& options,
                                                        const AutoFixRequest& request);

}  // namespace borelith
