// Host option helpers: loosely typed host arguments to engine values, with
// one set of rules and one set of messages for every function that takes
// them.
//
// The helpers never raise and touch no Python object, so callers may run
// them with the interpreter lock released. A refused value is an
// OptionFailure (message, kind "bad_args" or "bad_dict", exit code 5); the
// calling function decides whether it becomes a failure dictionary, a
// ValueError or a RuntimeError, and may report it under its own kind.
//
// Option texts are trimmed of Unicode White_Space first; a refusal shows
// the value in quoted form (borelith/platform/unicode.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <borelith/platform/encoding.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/custom_dict.h>
#include <borelith/reference/edition.h>
#include <borelith/reference/option_modes.h>

#include "failure.h"

namespace borelith::py {

using OptionFailure = Failure;

// The edition to use: a built-in edition, or none for automatic (taken
// from the document's TRAN_AGS, as the engines do).
using EditionChoice = std::optional<DictVersion>;

// The edition argument (`dict_version`, `edition`): absent, blank or
// exactly "auto" after trimming is automatic; an edition label after
// trimming is that edition; anything else is refused ("unknown edition
// "<trimmed>"; expected auto|4.0.3|4.0.4|4.1|4.1.1|4.2", "bad_args").
Expected<EditionChoice, OptionFailure> parse_edition_arg(std::optional<std::string_view> value);

// An edition label exactly as written ("4.0.3" ... "4.2"): no trimming, no
// case folding.
std::optional<DictVersion> dict_version_from_label(std::string_view label);

// The encoding argument: absent means UTF-8; a label the reader does not
// know is refused ("unknown encoding "<label as passed>"", "bad_args"). A
// text source ignores the encoding but a bad label is refused all the same.
Expected<const Encoding*, OptionFailure> encoding_arg(std::optional<std::string_view> label);

// The emit mode argument: absent or blank is Autofix; otherwise trimmed and
// ASCII lower-cased, it must be "strict", "report" or "autofix" ("unknown
// mode "<lowered>"; expected autofix|report|strict", "bad_args").
Expected<EmitMode, OptionFailure> parse_emit_mode(std::optional<std::string_view> value);

// A mode option the engine has parsed already (on_code_case, on_type_clash,
// dict_rows, ...): its refusal as a "bad_args" OptionFailure.
template <class Mode>
Expected<Mode, OptionFailure> mode_arg(Expected<Mode, std::string> parsed) {
  if (!parsed) return unexpected(OptionFailure{FailureKind::BadArgs, std::move(parsed).error()});
  return *parsed;
}

// Custom dictionaries: the `dict_path`, `dict_bytes` and `dict_replace`
// arguments of a check.

// The names the messages give the dictionary argument, the replace switch
// and the edition argument.
struct CustomDictLabels {
  std::string_view option;
  std::string_view replace;
  std::string_view edition;
};

// The label of a dictionary read from `path`: its final file-name component
// when there is one and it is valid UTF-8 ("site.json" for "dicts/site.json"),
// else "custom-dict" (also for a path ending in ".." or naming a root).
std::string custom_dict_label(std::string_view path);

// No dictionary without a path and bytes, whatever `dict_replace` says; the
// path wins over the bytes and is read whole (bytes are labelled
// "custom-dict"). The dictionary is layered over the forced edition, or
// placed automatically, or with `dict_replace` replaces the standard tables;
// `encoding` reads a dictionary given in AGS4 form. Refusals, all
// "bad_dict", in this order:
//   "cannot read <option> <path>: <system error>"
//   "<replace> cannot be combined with <edition> (a forced base contradicts
//    a full replacement)"
//   "bad <option> <label>: <the loader's message>"
Expected<std::optional<LoadedCustomDictionary>, OptionFailure> resolve_custom_dict(
    const std::optional<std::string>& dict_path, const std::optional<std::string>& dict_bytes, bool dict_replace,
    EditionChoice forced, const Encoding& encoding, const CustomDictLabels& labels);

// The custom-dictionary step of run_check, fix_file and Sidecar.mint, whose
// messages name "--dict", "dict_replace" and "dict_version".
Expected<std::optional<LoadedCustomDictionary>, OptionFailure> custom_dict_arg(
    const std::optional<std::string>& dict_path, const std::optional<std::string>& dict_bytes, bool dict_replace,
    EditionChoice forced, const Encoding& encoding);

}  // namespace borelith::py
