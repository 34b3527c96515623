/*
 * Turns host option values (edition, encoding, emit mode, custom dictionary) into engine values,
 * or into an OptionFailure with a kind and a message. Text options are trimmed before matching,
 * and only the emit mode is case-folded, in ASCII. resolve_custom_dict gets the dictionary bytes
 * from a file or the caller, checks the switches, picks a placement and calls the loader.
 * custom_dict_arg supplies the option names its messages use.
 */
#include "hostopts.h"

#include <borelith/parse/reader.h>
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/platform/whole_file.h>

namespace borelith::py {

namespace {

// Only A to Z change, so every byte of a multi-byte UTF-8 sequence is copied unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Decodes into a scratch string that is then discarded; only decode_append's return value decides
// the answer.
bool is_valid_utf8(std::string_view text) {
  Decoder utf8(encoding_of(EncodingId::Utf8));
  std::string decoded;
  return !utf8.decode_append(text, decoded);
}

// Joins "auto" and the text of each edition, in DictVersion::ALL order, with '|' for the refusal
// message.
std::string edition_list() {
  std::string out = "auto";
  for (DictVersion v : DictVersion::ALL) {
    out += '|';
    out.append(v.text());
  }
  return out;
}

}  // namespace

std::optional<DictVersion> dict_version_from_label(std::string_view label) { return DictVersion::from_text(label); }

Expected<EditionChoice, OptionFailure> parse_edition_arg(std::optional<std::string_view> value) {
  if (!value) return EditionChoice{};
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty() || trimmed == "auto") return EditionChoice{};
  // "auto" is matched exactly: Auto and AUTO are refused like any unknown name.
  if (auto edition = dict_version_from_label(trimmed)) return EditionChoice{*edition};
  // The message shows the trimmed value, not the value as passed.
  return unexpected(OptionFailure{FailureKind::BadArgs, "unknown edition " + quoted_form(trimmed) +
                                                            "; expected " + edition_list()});
}

Expected<const Encoding*, OptionFailure> encoding_arg(std::optional<std::string_view> label) {
  if (const Encoding* encoding = resolve_encoding(label)) return encoding;
  // Reached only for a label resolve_encoding refuses; the message shows the label untrimmed.
  return unexpected(OptionFailure{FailureKind::BadArgs, "unknown encoding " + quoted_form(*label)});
}

Expected<EmitMode, OptionFailure> parse_emit_mode(std::optional<std::string_view> value) {
  if (!value) return EmitMode::Autofix;
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return EmitMode::Autofix;
  // Folding comes after trimming, so " Report " selects Report, and a refusal shows the lowered
  // text: "Fast" is reported as fast.
  const std::string lowered = ascii_lower(trimmed);
  if (lowered == "strict") return EmitMode::Strict;
  if (lowered == "report") return EmitMode::Report;
  if (lowered == "autofix") return EmitMode::Autofix;
  return unexpected(OptionFailure{FailureKind::BadArgs,
                                  "unknown mode " + quoted_form(lowered) + "; expected autofix|report|strict"});
}

std::string custom_dict_label(std::string_view path) {
  // The last component that is neither empty nor "." ("a/./" names "a");
  // ".." and a bare root have no file name.
  std::string_view last;
  std::size_t start = 0;
  // start <= size lets the loop see the empty part after a trailing '/' and take a path with no
  // '/' whole. For "a/./" the parts are "a", "." and "", and only "a" is kept.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // "a/b/.." gets the fallback even though earlier components have names, as does "/" or an empty
  // path.
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return "custom-dict";
  return std::string(last);
}

Expected<std::optional<LoadedCustomDictionary>, OptionFailure> resolve_custom_dict(
    const std::optional<std::string>& dict_path, const std::optional<std::string>& dict_bytes, bool dict_replace,
    EditionChoice forced, const Encoding& encoding, const CustomDictLabels& labels) {
  std::string bytes;
  std::string label;
  if (dict_path) {
    auto read = read_whole_file(*dict_path);
    if (!read) {
      return unexpected(OptionFailure{FailureKind::BadDict, "cannot read " + std::string(labels.option) + " " +
                                                                *dict_path + ": " + read.error().message()});
    }
    bytes = std::move(*read);
    label = custom_dict_label(*dict_path);
  } else if (dict_bytes) {
    bytes = *dict_bytes;
    label = "custom-dict";
  } else {
    // With neither source dict_replace is ignored, so combining it with a forced edition is not
    // refused.
    return std::optional<LoadedCustomDictionary>{};
  }
  // Checked after the read, so an unreadable path is reported before this contradiction.
  if (dict_replace && forced) {
    return unexpected(OptionFailure{FailureKind::BadDict, std::string(labels.replace) + " cannot be combined with " +
                                                              std::string(labels.edition) +
                                                              " (a forced base contradicts a full replacement)"});
  }
  // The forced branch is reached only without dict_replace, which the check above guarantees.
  const DictPlacement placement = dict_replace ? DictPlacement::replacing()
                                  : forced     ? DictPlacement::forced_edition(*forced)
                                               : DictPlacement::automatic();
  auto loaded = load_custom_dictionary(bytes, encoding, placement, label);
  if (!loaded) {
    return unexpected(OptionFailure{FailureKind::BadDict, "bad " + std::string(labels.option) + " " + label + ": " +
                                                              custom_dict_error_message(loaded.error())});
  }
  return std::optional<LoadedCustomDictionary>{std::move(*loaded)};
}

Expected<std::optional<LoadedCustomDictionary>, OptionFailure> custom_dict_arg(
    const std::optional<std::string>& dict_path, const std::optional<std::string>& dict_bytes, bool dict_replace,
    EditionChoice forced, const Encoding& encoding) {
  static constexpr CustomDictLabels kLabels{"--dict", "dict_replace", "dict_version"};
  return resolve_custom_dict(dict_path, dict_bytes, dict_replace, forced, encoding, kLabels);
}

}  // namespace borelith::py
