/*
 * Settles which dictionary edition a parsed AGS4 document is judged under, then runs the rules
 * with it. validate reads TRAN_AGS from the first TRAN row, and resolve_edition turns that into an
 * edition and a resolution; a 4.0.3 document that uses a heading listed in kIntroducedIn404 is
 * moved to 4.0.4, with an FYI saying so. judge runs run_rules and then the file and folder check
 * into one findings map. With a custom dictionary, its overlay supplies the edition and
 * resolution, and notices about its changes to standard groups and headings follow the rules.
 * read_source and the decode helpers parse bytes in a given encoding, replacing malformed
 * sequences.
 */
#include <borelith/validator/validate.h>

#include <borelith/parse/reader.h>
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>
#include <borelith/platform/whole_file.h>
#include <borelith/validator/file_folder.h>
#include <borelith/validator/rule_runner.h>

#include <sys/stat.h>

namespace borelith {
namespace {

// A number as an edition part: ASCII digits with at most one leading "+",
// fitting 32 bits.
std::optional<std::uint32_t> edition_number(std::string_view s) {
  // Only a single leading plus is dropped, so "+07" reads as 7; "+" alone and "" give none, and so
  // does "++1", whose second plus is not a digit.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit: v is at most 2^32−1 before the next multiply, so v*10+9 cannot
    // overflow 64 bits, and "4294967296" is refused at its last digit.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Headings that 4.0.4 introduced: a document declaring 4.0.3 that uses one
// is judged against 4.0.4.
struct IntroducedHeading {
  std::string_view group, heading;
};
// Searched in this order, so when a document uses several of these headings, the first one in the
// table is the one named in the FYI.
constexpr IntroducedHeading kIntroducedIn404[] = {
    {"GCHM", "GCHM_DLM"},  {"GCHM", "GCHM_RTXT"}, {"LOCA", "LOCA_NATD"}, {"LOCA", "LOCA_ORCO"},
    {"LOCA", "LOCA_ORID"}, {"LOCA", "LOCA_ORJO"}, {"RDEN", "RDEN_IDEN"}, {"SAMP", "SAMP_RECL"},
};

// A heading counts only in the group it is listed under; LOCA_ORID in some other group does not
// count. Names are compared byte for byte.
std::optional<std::string_view> heading_introduced_in_404(const ParsedFile& doc) {
  for (const auto& [group, heading] : kIntroducedIn404) {
    const ParsedGroup* g = doc.group(group);
    if (g == nullptr) continue;
    for (const std::string& h : g->headings) {
      if (h == heading) return heading;
    }
  }
  return std::nullopt;
}

Expected<ValidateOutcome, EngineError> judge(const ParsedFile& doc, const CheckOptions& options, const DictView& view,
                                             EditionResolution resolution, const std::filesystem::path* source) {
  // Refused before any rule runs when check_files is set and no source path is given, so no
  // partial findings come back.
  if (options.check_files && source == nullptr) return unexpected(EngineError::world_check_requires_source());
  ValidateOutcome out{FindingsMap{}, view.edition, resolution};
  run_rules(doc, view, options, out.findings);
  check_file_folder(doc, source, out.findings);
  return out;
}

void custom_dictionary_notices(const CustomDictOverlay& overlay, const CheckOptions& options, FindingsMap& map) {
  // Nothing is reported unless the overlay is layered and warnings, FYIs or both are wanted.
  if (!overlay.layered || (!options.include_warnings && !options.include_fyi)) return;
  const DictView standard{overlay.edition};
  for (const auto& [code, def] : overlay.groups) {
    const std::optional<GroupDef> std_def = group_def(standard, code);
    // Groups the standard edition lacks, and groups whose parent is unchanged, are skipped.
    // Re-parenting is reported only as a warning, so nothing more happens for groups when warnings
    // are off.
    if (!std_def || std_def->parent == def.parent || !options.include_warnings) continue;
    push_finding(map, "DICT", std::nullopt, code,
                 "custom dictionary re-parents standard group " + code + " from " + quoted_form(std_def->parent) +
                     " to " + quoted_form(def.parent) + " \u2014 honoured, but it reshapes the standard tree.",
                 Location{}, Severity::Warning);
  }
  for (const auto& [key, def] : overlay.headings) {
    const std::size_t sep = key.find(kKeySeparator);
    // Heading keys join group and heading with kKeySeparator; a key without it is skipped.
    if (sep == std::string::npos) continue;
    const std::string_view group = std::string_view(key).substr(0, sep);
    const std::string_view heading = std::string_view(key).substr(sep + 1);
    const std::optional<HeadingDef> std_def = heading_def(standard, group, heading);
    if (!std_def) continue;
    const std::string where = std::string(group) + "/" + std::string(heading);
    // KEY is found by a substring search of the status texts, so any status containing KEY counts.
    // The continue below keeps a demoted KEY heading from also getting the FYI, even when warnings
    // are off.
    if (std_def->status.find("KEY") != std::string_view::npos && def.status.find("KEY") == std::string::npos) {
      if (options.include_warnings) {
        push_finding(map, "DICT", std::nullopt, group,
                     "custom dictionary demotes standard KEY heading " + where + " to status " +
                         quoted_form(def.status) + " \u2014 honoured, but it changes row identity.",
                     Location{}, Severity::Warning);
      }
      continue;
    }
    // Example: a standard X/OTHER heading overridden as 2DP/OTHER is reported as "(X/OTHER →
    // 2DP/OTHER)".
    if ((std_def->type != def.type || std_def->status != def.status) && options.include_fyi) {
      push_finding(map, "FYI (Related to DICT)", std::nullopt, group,
                   "custom dictionary overrides standard heading " + where + " (" + std::string(std_def->type) + "/" +
                       std::string(std_def->status) + " \u2192 " + def.type + "/" + def.status + ") \u2014 honoured.",
                   Location{}, Severity::Fyi);
    }
  }
}

}  // namespace

std::string_view resolution_text(EditionResolution resolution) {
  static constexpr std::string_view kTexts[] = {"forced", "exact", "guessed", "fallback", "structural", "replacement"};
  // Indexed by the enumerator's underlying value, so these texts must follow the order of the
  // enumeration.
  return kTexts[static_cast<std::size_t>(resolution)];
}

std::optional<std::string> tran_ags_value(const ParsedFile& doc) {
  const ParsedGroup* tran = doc.group("TRAN");
  // Only the first TRAN row is read. A missing group, no rows, no TRAN_AGS heading, a row without
  // that cell, or a cell that is blank after trimming all give none.
  if (tran == nullptr || tran->rows.empty()) return std::nullopt;
  for (std::uint32_t i = 0; i < tran->headings.size(); ++i) {
    if (tran->headings[i] != "TRAN_AGS") continue;
    const auto cell = cell_text(*tran, tran->rows.front(), i);
    if (!cell) return std::nullopt;
    const std::string_view t = trim_white_space(*cell);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

Expected<std::pair<DictVersion, EditionResolution>, EngineError> resolve_edition(
    std::optional<DictVersion> forced, std::optional<std::string_view> declared) {
  using R = EditionResolution;
  // Precedence is a forced edition first, then the fallback for an empty declaration, then text
  // that DictVersion::from_text accepts exactly, and last a guess from the major and minor
  // numbers.
  if (forced) return std::make_pair(*forced, R::Forced);
  const std::string_view t = declared ? trim_white_space(*declared) : std::string_view();
  if (t.empty()) return std::make_pair(fallback_edition, R::Fallback);
  if (auto exact = DictVersion::from_text(t)) return std::make_pair(*exact, R::Exact);
  const std::size_t dot = t.find('.');
  // When there is no dot, substr(0, npos) takes the whole text as the major number; the minor
  // number is read only up to a second dot.
  const auto major = edition_number(t.substr(0, dot));
  std::optional<std::uint32_t> minor;
  if (dot != std::string_view::npos) {
    const std::string_view rest = t.substr(dot + 1);
    minor = edition_number(rest.substr(0, rest.find('.')));
  }
  // Worked cases: "4" or "4.0.9" give 4.0.4, guessed; "4.1.7" gives 4.1.1, guessed, when from_text
  // does not take it; "4.5" gives the fallback; "3.1" gives an unsupported-edition error; "v4" has
  // no major number and gives the fallback.
  if (major == 4u) {
    if (!minor || *minor == 0) return std::make_pair(DictVersion::V4_0_4, R::Guessed);
    if (*minor == 1) return std::make_pair(DictVersion::V4_1_1, R::Guessed);
    if (*minor == 2) return std::make_pair(DictVersion::V4_2, R::Guessed);
    return std::make_pair(fallback_edition, R::Fallback);
  }
  if (major == 3u) return unexpected(EngineError::unsupported_edition(std::string(t)));
  return std::make_pair(fallback_edition, R::Fallback);
}

namespace {

// How a check reads a source: any encoding, malformed sequences replaced.
ParseOptions source_options(const Encoding& encoding, LineTable lines = LineTable::Kept) {
  // The options keep a pointer to encoding, so that Encoding must stay alive through the parse.
  ParseOptions o;
  o.encoding = &encoding;
  o.allow_replacement = true;
  o.keep_lines = lines == LineTable::Kept;
  return o;
}

Expected<ParsedFile, EngineError> source_or_error(Expected<ParsedFile, ParseError> parsed) {
  if (!parsed) return unexpected(engine_error_from_parse(std::move(parsed).error()));
  return std::move(*parsed);
}

}  // namespace

Expected<ParsedFile, EngineError> decode_source(std::string_view bytes, const Encoding& encoding) {
  return source_or_error(parse_ags4(bytes, source_options(encoding)));
}

Expected<ParsedFile, EngineError> decode_owned_source(std::string&& bytes, const Encoding& encoding,
                                                      LineTable lines) {
  return source_or_error(parse_ags4_owned(std::move(bytes), source_options(encoding, lines)));
}

Expected<ParsedFile, EngineError> read_source(const std::filesystem::path& path, const Encoding& encoding,
                                              LineTable lines) {
  // A NUL byte names no file: the system would look up the path before it.
  if (path.native().find('\0') != std::string::npos) return unexpected(EngineError::io(path, "path contains a NUL byte"));
  struct stat st;
  // A stat failure of any kind is reported as not found; a failure while reading is reported as an
  // I/O error with the reader's text.
  if (::stat(path.c_str(), &st) != 0) return unexpected(EngineError::not_found(path));
  auto bytes = read_whole_file(path, kOwnedInputSparePerKib);
  if (!bytes) return unexpected(EngineError::io(path, std::move(bytes.error().text)));
  return decode_owned_source(std::move(*bytes), encoding, lines);
}

Expected<ValidateOutcome, EngineError> validate(const ParsedFile& doc, const CheckOptions& options,
                                                const std::filesystem::path* source) {
  // With a custom dictionary the document's TRAN_AGS is not read and no 4.0.3 to 4.0.4 upgrade
  // happens; the edition and resolution come from the loaded dictionary.
  if (const LoadedCustomDictionary* dict = options.custom_dictionary) {
    // The dictionary's own edition rules: TRAN_AGS and a forced edition were
    // settled when it was loaded.
    auto overlay = assemble_custom_overlay(*dict);
    if (!overlay) return unexpected(EngineError::bad_dict(dict->name, custom_dict_error_message(overlay.error())));
    return validate_with_custom_overlay(doc, options, *overlay, dict->resolution, source);
  }
  const std::optional<std::string> declared = tran_ags_value(doc);
  auto resolved = resolve_edition(options.forced_edition,
                                  declared ? std::optional<std::string_view>(*declared) : std::nullopt);
  if (!resolved) return unexpected(std::move(resolved).error());
  auto [edition, resolution] = *resolved;
  std::optional<std::string_view> upgraded_by;
  // Only an edition the caller did not force is upgraded. For example, a 4.0.3 document with
  // LOCA_ORID in LOCA is judged under 4.0.4 and marked as guessed.
  if (edition == DictVersion::V4_0_3 && resolution != EditionResolution::Forced) {
    upgraded_by = heading_introduced_in_404(doc);
    if (upgraded_by) {
      edition = DictVersion::V4_0_4;
      resolution = EditionResolution::Guessed;
    }
  }
  auto outcome = judge(doc, options, DictView{edition}, resolution, source);
  // The notice is added only when judging succeeded, and it comes after the rules' findings.
  if (outcome && upgraded_by) {
    push_finding(outcome->findings, "FYI", std::nullopt, "TRAN",
                 "TRAN_AGS declares 4.0.3 but the file uses " + quoted_form(*upgraded_by) +
                     ", a heading introduced in 4.0.4 \u2014 validated against 4.0.4. Set TRAN_AGS to 4.0.4 (or "
                     "remove the heading) to make the file self-consistent.",
                 Location{}, Severity::Fyi);
  }
  return outcome;
}

Expected<ValidateOutcome, EngineError> validate_with_custom_overlay(const ParsedFile& doc,
                                                                    const CheckOptions& options,
                                                                    const CustomDictOverlay& overlay,
                                                                    EditionResolution resolution,
                                                                    const std::filesystem::path* source) {
  DictView view{overlay.edition};
  // The view points at overlay, so overlay must outlive judge. The dictionary notices are added
  // only when judging succeeds.
  view.custom = &overlay;
  auto outcome = judge(doc, options, view, resolution, source);
  if (outcome) custom_dictionary_notices(overlay, options, outcome->findings);
  return outcome;
}

}  // namespace borelith
