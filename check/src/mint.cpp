/*
 * Mints certificates: mint_certificate validates the bytes itself with warnings and FYIs on and
 * FILE/ off, refuses any error finding, and stamps the identity, edition, encoding, custom
 * dictionary and per-tier counts. build_sidecar then gets a group span index, from the validated
 * document when its offsets are the input's or else from an outline re-parse, and assemble_sidecar
 * adds the codes DICT sections declare, the size and the SHA-256 digest.
 */
#include <borelith/check/check_engine.h>
#include <borelith/check/engine_identity.h>
#include <borelith/check/mint.h>
#include <borelith/core/ags4_codec.h>
#include <borelith/parse/reader.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/validator/validate.h>

#include <limits>
#include <set>

namespace borelith {
namespace {

// Clamps a count to the stamp's 32-bit field: 5,000,000,000 becomes 4,294,967,295.
std::uint32_t saturated(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace

Expected<Sidecar, MintError> mint_certificate(std::string_view bytes, std::string checked_at,
                                              const CheckOptions& options, std::optional<std::string> compat) {
  CheckOptions judged = options;
  judged.include_warnings = true;
  judged.include_fyi = true;
  // FILE/ results depend on the disk, not the bytes, so they stay out of the certificate and
  // check_bytes reruns them on every check.
  judged.check_files = false;

  auto doc = decode_source(bytes, *judged.encoding);
  if (!doc) return unexpected(MintError::from_engine(std::move(doc).error()));
  auto verdict = validate(*doc, judged, nullptr);
  if (!verdict) return unexpected(MintError::from_engine(std::move(verdict).error()));

  // Indexed by the severity's numeric value; slot 0 is treated as errors, 1 as warnings and 2 as
  // FYIs.
  std::uint64_t counts[3] = {};
  for (const auto& [key, findings] : verdict->findings) {
    for (const Finding& f : findings) ++counts[static_cast<std::size_t>(f.severity)];
  }
  if (counts[0] > 0) return unexpected(MintError::from_error_findings(saturated(counts[0])));

  EngineIdentity identity = engine_identity(std::move(compat));
  ValidationStamp stamp;
  stamp.validator = std::move(identity.validator);
  stamp.engine = std::move(identity.engine);
  stamp.compat = std::move(identity.compat);
  stamp.checked_at = std::move(checked_at);
  // A forced edition is recorded by name only; an automatic one with the edition the validator
  // chose and how it chose it.
  if (judged.forced_edition) {
    stamp.edition = EditionForced{std::string(judged.forced_edition->text())};
  } else {
    stamp.edition =
        EditionAuto{std::string(verdict->edition.text()), std::string(resolution_text(verdict->resolution))};
  }
  stamp.encoding = std::string(judged.encoding->name);
  if (judged.custom_dictionary != nullptr) stamp.custom_dict = custom_dict_ref(judged);
  // Zero by construction: any error finding returned above.
  stamp.errors = TierCoverage::measured(0);
  stamp.warnings = TierCoverage::measured(saturated(counts[1]));
  stamp.fyi = TierCoverage::measured(saturated(counts[2]));

  auto sidecar = build_sidecar(bytes, *doc, std::move(stamp));
  if (!sidecar) return unexpected(MintError::from_index(sidecar.error()));
  return std::move(*sidecar);
}

Expected<Sidecar, CodecError> build_sidecar(std::string_view bytes, const ParsedFile& validated,
                                            ValidationStamp stamp) {
  if (validated.source_true) {
    auto index = group_spans(validated);
    if (!index) return unexpected(std::move(index).error());
    return assemble_sidecar(bytes, std::move(*index), std::move(stamp));
  }
  // The decoder changed bytes, so the document's offsets are not the
  // input's: split only the GROUP rows of the raw bytes.
  ParseOptions outline;
  // Only the GROUP rows are split, keeping each row's byte offsets for the spans.
  outline.outline_only = true;
  outline.keep_row_offsets = true;
  auto reread = parse_ags4(bytes, outline);
  if (!reread) return unexpected(parse_error_message(reread.error()));
  auto index = group_spans(*reread);
  if (!index) return unexpected(std::move(index).error());
  return assemble_sidecar(bytes, std::move(*index), std::move(stamp));
}

Expected<Sidecar, CodecError> assemble_sidecar(std::string_view bytes, GroupSpanIndex index, ValidationStamp stamp) {
  // A set, so a code declared in several DICT sections, or as both heading and parent, appears
  // once, in sorted order.
  std::set<std::string, std::less<>> defines;
  for (const ByteSpan& span : find_group(index, "DICT")) {
    const auto section = span_bytes(bytes, span);
    // A span past the end of the bytes means the index does not fit them.
    if (!section) return unexpected(CodecError::schema("DICT span exceeds the file"));
    ParseOptions options;
    options.keep_row_offsets = true;
    auto doc = parse_ags4(*section, options);
    if (!doc) return unexpected(parse_error_message(doc.error()));
    const FileDictOverlay overlay = file_dict_overlay(*doc);
    for (const auto& entry : overlay.headings) defines.insert(entry.first);
    for (const auto& entry : overlay.parents) defines.insert(entry.first);
  }

  Sidecar sidecar;
  sidecar.file.size = bytes.size();
  sidecar.file.sha256 = sha256_hex(bytes);
  sidecar.validation = std::move(stamp);
  sidecar.groups = std::move(index.groups);
  sidecar.order = std::move(index.order);
  // Set even when no DICT group exists, then as an empty list.
  sidecar.defines.emplace(defines.begin(), defines.end());
  return sidecar;
}

}  // namespace borelith
