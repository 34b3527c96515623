/*
 * Tests a certificate against a request in a fixed order, cheapest first, and returns the first
 * failure; name() spells each reason from the code-indexed table.
 */
#include <borelith/check/revalidate_reason.h>
#include <borelith/core/group_span_index.h>

namespace borelith {
namespace {

using Kind = RevalidateReason::Kind;

// Each reason's name, by code; the tier reasons add the tier's suffix.
constexpr std::string_view kNames[] = {
    "format_version",  "size_changed",     "content_changed",   "different_validator", "different_engine",
    "edition_differs", "encoding_differs", "tier_not_measured", "tier_not_clean",      "dictionary_changed",
};
constexpr std::string_view kTierSuffixes[] = {"_errors", "_warnings", "_fyi"};

RevalidateReason reason(Kind kind) { return RevalidateReason{kind}; }

// Unmeasured is reported before unclean: a tier with no count gives TierNotMeasured, a count above
// zero TierNotClean.
std::optional<RevalidateReason> tier_reason(const TierCoverage& coverage, Tier tier) {
  if (!coverage.is_measured()) return RevalidateReason{Kind::TierNotMeasured, tier};
  if (*coverage.count > 0) return RevalidateReason{Kind::TierNotClean, tier};
  return std::nullopt;
}

}  // namespace

std::string RevalidateReason::name() const {
  // For example TierNotClean with Warnings: kNames[8] "tier_not_clean" plus kTierSuffixes[1] gives
  // "tier_not_clean_warnings".
  std::string out(kNames[static_cast<std::size_t>(kind)]);
  if (kind == Kind::TierNotMeasured || kind == Kind::TierNotClean) {
    out += kTierSuffixes[static_cast<std::size_t>(tier)];
  }
  return out;
}

std::optional<RevalidateReason> compute_revalidate_reason(const Sidecar& sidecar, std::string_view bytes,
                                                          const CheckRequest& request,
                                                          const EngineIdentity& identity,
                                                          const std::string* known_sha256) {
  const ValidationStamp& v = sidecar.validation;
  if (sidecar.version != kSidecarVersion) return reason(Kind::FormatVersion);
  // Size before digest, so a changed length is found without hashing.
  if (sidecar.file.size != bytes.size()) return reason(Kind::SizeChanged);
  // A supplied digest is compared as text, so it must match the stored lower-case form.
  if ((known_sha256 ? *known_sha256 : sha256_hex(bytes)) != sidecar.file.sha256) return reason(Kind::ContentChanged);
  // A compat mismatch, including one side having none, counts as a different validator.
  if (v.validator != identity.validator || v.compat != identity.compat) return reason(Kind::DifferentValidator);
  if (v.engine != identity.engine) return reason(Kind::DifferentEngine);
  // The decoder before the edition: one file can reach two verdicts under
  // two decoders.
  if (v.encoding != request.encoding) return reason(Kind::EncodingDiffers);
  // A forced request needs a forced stamp of the same name; an automatic request accepts any
  // automatic stamp, whatever edition it chose.
  if (request.edition) {
    const auto* forced = std::get_if<EditionForced>(&v.edition);
    if (forced == nullptr || forced->edition != *request.edition) return reason(Kind::EditionDiffers);
  } else if (edition_is_forced(v.edition)) {
    return reason(Kind::EditionDiffers);
  }
  if (v.custom_dict != request.custom_dict) return reason(Kind::DictionaryChanged);
  // Errors must always be clean; a stamp with two warnings still answers a request that leaves
  // warnings out.
  if (auto r = tier_reason(v.errors, Tier::Errors)) return r;
  if (request.include_warnings) {
    if (auto r = tier_reason(v.warnings, Tier::Warnings)) return r;
  }
  if (request.include_fyi) {
    if (auto r = tier_reason(v.fyi, Tier::Fyi)) return r;
  }
  return std::nullopt;
}

}  // namespace borelith
