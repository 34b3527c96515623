#include "hostopts.h"

#include <borelith/parse/reader.h>
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

namespace borelith::py {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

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
  return unexpected(OptionFailure{FailureKind::BadArgs, "unknown edition " + quoted_form(trimmed) +
                                                            "; expected " + edition_list()});
}

Expected<const Encoding*, OptionFailure> encoding_arg(std::optional<std::string_view> label) {
  if (const Encoding* encoding = resolve_encoding(label)) return encoding;
  return unexpected(OptionFailure{FailureKind::BadArgs, "unknown encoding " + quoted_form(*label)});
}

Expected<EmitMode, OptionFailure> parse_emit_mode(std::optional<std::string_view> value) {
  if (!value) return EmitMode::Autofix;
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return EmitMode::Autofix;
  const std::string lowered = ascii_lower(trimmed);
  if (lowered == "strict") return EmitMode::Strict;
  if (lowered == "report") return EmitMode::Report;
  if (lowered == "autofix") return EmitMode::Autofix;
  return unexpected(OptionFailure{FailureKind::BadArgs,
                                  "unknown mode " + quoted_form(lowered) + "; expected autofix|report|strict"});
}

}  // namespace borelith::py
