// Whether a certificate still answers a check request, and if not, the first
// reason why. A certificate carries counts, never findings, so it stands in
// for a validation only when it names the same bytes, judge and conditions
// and measured clean every tier the request asks for.
#pragma once

#include <borelith/check/check_request.h>
#include <borelith/check/engine_identity.h>
#include <borelith/core/sidecar.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

enum class Tier : std::uint8_t { Errors = 0, Warnings = 1, Fyi = 2 };

struct RevalidateReason {
  // Codes are fixed; the order of the tests is not the order of the codes.
  enum class Kind : std::uint8_t {
    FormatVersion = 0,
    SizeChanged = 1,
    ContentChanged = 2,
    DifferentValidator = 3,
    DifferentEngine = 4,
    EditionDiffers = 5,
    EncodingDiffers = 6,
    TierNotMeasured = 7,  // carries a tier
    TierNotClean = 8,     // carries a tier
    DictionaryChanged = 9,
  };
  Kind kind;
  Tier tier = Tier::Errors;  // only for the two tier reasons

  // What users see: "size_changed", "tier_not_clean_warnings", ...
  std::string name() const;
  friend bool operator==(const RevalidateReason&, const RevalidateReason&) = default;
};

// None when the certificate answers the request. The bytes are digested only
// once the version and size tests pass, and not at all when the caller gives
// their digest (`known_sha256`, 64 lower-case hex digits); nothing else grows
// with the input.
std::optional<RevalidateReason> compute_revalidate_reason(const Sidecar& sidecar, std::string_view bytes,
                                                          const CheckRequest& request,
                                                          const EngineIdentity& identity,
                                                          const std::string* known_sha256 = nullptr);

}  // namespace borelith
