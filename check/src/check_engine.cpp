/*
 * Answers one check: build_check_request turns the options into what a certificate must match,
 * compute_revalidate_reason tests a given certificate against it, and check_bytes then either
 * takes the verdict from an answering certificate or decodes the bytes and runs validate. On the
 * certificate path the bytes are decoded only when the FILE/ check or a caller keeping the
 * document needs them, so bytes that do not parse can still be certified. check_with_certificate
 * lends a view; check_owned_bytes also hands over the string, a known digest and a slot for the
 * kept document.
 */
#include <borelith/check/check_engine.h>
#include <borelith/platform/digest.h>
#include <borelith/validator/file_folder.h>

namespace borelith {
namespace {

// The resolution an automatic certificate records, as the enumeration.
std::optional<EditionResolution> resolution_from_text(std::string_view text) {
  // Tries each enumerator value from 0 up to Replacement's and returns the first whose text equals
  // the stored one; text matching none gives no value.
  for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(EditionResolution::Replacement); ++i) {
    const auto r = static_cast<EditionResolution>(i);
    if (resolution_text(r) == text) return r;
  }
  return std::nullopt;
}

// The verdict an answering certificate gives: its edition and how it was
// chosen. Only the five bundled editions are accepted.
Expected<std::pair<DictVersion, EditionResolution>, EngineError> certified_edition(const Sidecar& certificate) {
  const EditionInput& input = certificate.validation.edition;
  const std::string& text = edition_text(input);
  // The name must match a bundled edition exactly: "4.3" and "4.1 " both fail here.
  const auto edition = DictVersion::from_text(text);
  if (!edition) {
    return unexpected(EngineError::not_ags4("certificate names an edition this build does not bundle: " + text));
  }
  if (edition_is_forced(input)) return std::pair{*edition, EditionResolution::Forced};
  const auto resolution = resolution_from_text(std::get<EditionAuto>(input).resolution);
  if (!resolution) {
    // Only a certificate built in code can get here: the reader refuses it.
    return unexpected(EngineError::not_ags4("certificate names an edition resolution this build does not know: " +
                                            std::get<EditionAuto>(input).resolution));
  }
  return std::pair{*edition, *resolution};
}

}  // namespace

// Requires a loaded custom dictionary; records its name and hex digest in the form the stamp
// stores, so compute_revalidate_reason can compare the two with ==.
CustomDictRef custom_dict_ref(const CheckOptions& options) {
  const LoadedCustomDictionary& dictionary = *options.custom_dictionary;
  return CustomDictRef{dictionary.name, digest_hex(dictionary.digest)};
}

Expected<CheckRequest, EngineError> build_check_request(const CheckOptions& options,
                                                        std::optional<std::filesystem::path> source_path) {
  // Refused before any certificate is read, since a FILE/ check needs the source whose folder is
  // checked.
  if (options.check_files && !source_path) return unexpected(EngineError::world_check_requires_source());
  CheckRequest request;
  // No edition means automatic, and then only a certificate stamped automatic can answer.
  if (options.forced_edition) request.edition = std::string(options.forced_edition->text());
  request.encoding = std::string(options.encoding->name);
  if (options.custom_dictionary != nullptr) request.custom_dict = custom_dict_ref(options);
  request.include_warnings = options.include_warnings;
  request.include_fyi = options.include_fyi;
  // Without check_files a given path is dropped, so no FILE/ check runs on either path.
  if (options.check_files) request.source_path = std::move(source_path);
  return request;
}

namespace {

// The document handed to a caller that keeps it: without its table of
// physical records, which only the rules read.
void keep(ParsedFile&& doc, std::optional<ParsedFile>* kept) {
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<LineRecord>().swap(doc.lines);
  kept->emplace(std::move(doc));
}

// Both checks: `owned`, when given, holds the bytes `bytes` views and may be
// taken over by the parse; `kept`, when given, receives the document.
Expected<CheckOutcome, EngineError> check_bytes(std::optional<std::filesystem::path> source_path,
                                                std::optional<std::string> compat, std::string_view bytes,
                                                std::string* owned, const CheckOptions& options,
                                                const Sidecar* certificate, const std::string* known_sha256,
                                                std::optional<ParsedFile>* kept) {
  auto request = build_check_request(options, std::move(source_path));
  if (!request) return unexpected(std::move(request).error());
  const EngineIdentity identity = engine_identity(std::move(compat));
  std::optional<RevalidateReason> reason;
  // Must run before decode(): decoding owned bytes moves away the string that `bytes` views, so
  // the size and digest tests read it while it is still whole.
  if (certificate != nullptr) reason = compute_revalidate_reason(*certificate, bytes, *request, identity, known_sha256);
  auto decode = [&] { return owned ? decode_owned_source(std::move(*owned), *options.encoding)
                                   : decode_source(bytes, *options.encoding); };

  if (certificate != nullptr && !reason) {
    CheckOutcome outcome;
    // Decoded only when something reads the document; a decode error here fails the check even
    // though the certificate answered.
    if (request->source_path || kept != nullptr) {
      auto doc = decode();
      if (!doc) return unexpected(std::move(doc).error());
      if (request->source_path) check_file_folder(*doc, &*request->source_path, outcome.findings);
      if (kept != nullptr) keep(std::move(*doc), kept);
    }
    // Read after the FILE/ check, so a decode error is reported ahead of an unbundled edition.
    auto edition = certified_edition(*certificate);
    if (!edition) return unexpected(std::move(edition).error());
    outcome.edition = edition->first;
    outcome.resolution = edition->second;
    outcome.certified = true;
    return outcome;
  }

  // No certificate, or one that does not answer: the rules run, and `reason` travels in the
  // outcome so the caller learns why.
  auto doc = decode();
  if (!doc) return unexpected(std::move(doc).error());
  const std::filesystem::path* source = request->source_path ? &*request->source_path : nullptr;
  auto verdict = validate(*doc, options, source);
  if (!verdict) return unexpected(std::move(verdict).error());
  // Kept only after validate, whose rules read the line table that keep discards.
  if (kept != nullptr) keep(std::move(*doc), kept);
  return CheckOutcome{std::move(verdict->findings), reason, verdict->resolution, verdict->edition, false};
}

}  // namespace

// A borrowed view: no owned string for the decoder, the digest computed when needed, no document
// kept.
Expected<CheckOutcome, EngineError> check_with_certificate(std::optional<std::filesystem::path> source_path,
                                                           std::optional<std::string> compat, std::string_view bytes,
                                                           const CheckOptions& options, const Sidecar* certificate) {
  return check_bytes(std::move(source_path), std::move(compat), bytes, nullptr, options, certificate, nullptr,
                     nullptr);
}

// The string is passed both as the view and as the owned bytes; once decode takes it over, only
// the document is read.
Expected<CheckOutcome, EngineError> check_owned_bytes(std::optional<std::filesystem::path> source_path,
                                                      std::optional<std::string> compat, std::string&& bytes,
                                                      const CheckOptions& options, const Sidecar* certificate,
                                                      const std::string* known_sha256,
                                                      std::optional<ParsedFile>* kept) {
  return check_bytes(std::move(source_path), std::move(compat), bytes, &bytes, options, certificate, known_sha256,
                     kept);
}

}  // namespace borelith
