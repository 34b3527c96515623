// One check of one AGS4 source end to end: the verdict comes from a
// certificate that still answers the request, or from parsing and validating
// the bytes; either way the on-disk FILE/ check runs when asked for.
//
// Runs on the calling thread and touches no shared state; the certificate is
// only read.
#pragma once

#include <borelith/check/check_request.h>
#include <borelith/check/engine_identity.h>
#include <borelith/check/revalidate_reason.h>
#include <borelith/core/sidecar.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/edition.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/engine_error.h>
#include <borelith/validator/findings.h>
#include <borelith/validator/validate.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

struct CheckOutcome {
  FindingsMap findings;
  // Only when a certificate was given and did not answer.
  std::optional<RevalidateReason> revalidate_reason;
  EditionResolution resolution = EditionResolution::Fallback;  // how the verdict's edition was chosen
  DictVersion edition = fallback_edition;
  bool certified = false;  // the verdict came from the certificate
};

// The reference a certificate keeps of the options' custom dictionary (which
// must be set): its label and its digest in 64 lower-case hex digits.
CustomDictRef custom_dict_ref(const CheckOptions& options);

// What the options ask of a certificate. check_files without a source path
// fails (WorldCheckRequiresSource) before anything else; without check_files
// the path is dropped.
Expected<CheckRequest, EngineError> build_check_request(const CheckOptions& options,
                                                        std::optional<std::filesystem::path> source_path);

// A certificate that answers carries no findings (every tier asked for was
// measured clean): the outcome then holds only the FILE/ findings, when
// asked, and the bytes are not even parsed without check_files. A
// certificate that does not answer is reported by its reason, never changed.
Expected<CheckOutcome, EngineError> check_with_certificate(std::optional<std::filesystem::path> source_path,
                                                           std::optional<std::string> compat, std::string_view bytes,
                                                           const CheckOptions& options, const Sidecar* certificate);

// The same check of bytes the caller hands over: the parse takes them over
// as the document's text instead of copying them (see parse_ags4_owned).
// `known_sha256`, when given, is their SHA-256 in 64 lower-case hex digits,
// computed by the caller already, so that the certificate's test does not
// digest them a second time. `kept`, when given, receives the parsed
// document once the check succeeds, so that a caller who checks and then
// reads the document parses it once: the document the rules judged, or,
// when a certificate answered, the bytes parsed for the purpose; its table
// of physical records (`lines`) is left out, as a reader of the groups
// needs none.
Expected<CheckOutcome, EngineError> check_owned_bytes(std::optional<std::filesystem::path> source_path,
                                                      std::optional<std::string> compat, std::string&& bytes,
                                                      const CheckOptions& options, const Sidecar* certificate,
                                                      const std::string* known_sha256 = nullptr,
                                                      std::optional<ParsedFile>* kept = nullptr);

}  // namespace borelith
