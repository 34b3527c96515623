// Which reason, in which order, keeps a certificate from answering a check.
#include <borelith/check/revalidate_reason.h>
#include <borelith/core/group_span_index.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace borelith {
namespace {

// A minimal one-group document of 50 bytes. Index 10 is the R of PROJ, which the "one byte
// changed" case overwrites without changing the size.
const std::string kBytes = "\"GROUP\",\"PROJ\"\r\n\"HEADING\",\"PROJ_ID\"\r\n\"DATA\",\"P1\"\r\n";

// Matches certificate()'s validator and engine exactly, with no compat, so identity never blocks
// the base case.
EngineIdentity identity() { return EngineIdentity{"borelith_ags4", "0123456789abcdef", std::nullopt}; }

// A certificate of kBytes that answers request(): errors measured 0,
// warnings measured 2, FYI not measured.
Sidecar certificate() {
  // Only fields the reason check reads are set. FYI is left not measured, so the certificate
  // answers only requests that don't ask for FYI.
  Sidecar s;
  s.file.size = kBytes.size();
  s.file.sha256 = sha256_hex(kBytes);
  s.validation.validator = "borelith_ags4";
  s.validation.engine = "0123456789abcdef";
  s.validation.edition = EditionAuto{"4.1.1", "exact"};
  s.validation.encoding = "UTF-8";
  s.validation.errors = TierCoverage::measured(0);
  s.validation.warnings = TierCoverage::measured(2);
  s.validation.fyi = TierCoverage::not_measured();
  return s;
}

// Only the encoding is set: no forced edition, no dictionary, and warnings and FYI not asked.
CheckRequest request() {
  CheckRequest r;
  r.encoding = "UTF-8";
  return r;
}

TEST(RevalidateReason, NamesByCodeAndTier) {
  using K = RevalidateReason::Kind;
  const std::pair<RevalidateReason, const char*> cases[] = {
      {{K::FormatVersion}, "format_version"},
      {{K::SizeChanged}, "size_changed"},
      {{K::ContentChanged}, "content_changed"},
      {{K::DifferentValidator}, "different_validator"},
      {{K::DifferentEngine}, "different_engine"},
      {{K::EditionDiffers}, "edition_differs"},
      {{K::EncodingDiffers}, "encoding_differs"},
      {{K::TierNotMeasured, Tier::Errors}, "tier_not_measured_errors"},
      {{K::TierNotMeasured, Tier::Warnings}, "tier_not_measured_warnings"},
      {{K::TierNotMeasured, Tier::Fyi}, "tier_not_measured_fyi"},
      {{K::TierNotClean, Tier::Errors}, "tier_not_clean_errors"},
      {{K::TierNotClean, Tier::Warnings}, "tier_not_clean_warnings"},
      {{K::TierNotClean, Tier::Fyi}, "tier_not_clean_fyi"},
      {{K::DictionaryChanged}, "dictionary_changed"},
  };
  // Tier-specific kinds append the tier name; other kinds name themselves alone.
  for (const auto& [reason, name] : cases) EXPECT_EQ(reason.name(), name);
}

TEST(RevalidateReason, FirstFailingTestDecides) {
  struct Case {
    const char* name;
    // Each case mutates one or more of the four inputs from a fresh baseline. Cases with several
    // mutations show which test comes first.
    std::function<void(Sidecar&, std::string&, CheckRequest&, EngineIdentity&)> change;
    const char* expected;  // null: the certificate answers
  };
  const Case cases[] = {
      {"unchanged, no tier beyond errors asked", [](auto&, auto&, auto&, auto&) {}, nullptr},
      {"another format version", [](Sidecar& s, auto&, auto&, auto&) { s.version = 1; }, "format_version"},
      {"one byte more", [](auto&, std::string& b, auto&, auto&) { b += "\n"; }, "size_changed"},
      {"one byte changed", [](auto&, std::string& b, auto&, auto&) { b[10] = 'X'; }, "content_changed"},
      {"digest in upper case",
       [](Sidecar& s, auto&, auto&, auto&) {
         // An upper-case digest counts as changed content, so the stored digest is compared
         // case-sensitively.
         for (char& c : s.file.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "content_changed"},
      {"another validator", [](Sidecar& s, auto&, auto&, auto&) { s.validation.validator = "other"; },
       "different_validator"},
      {"compat on the certificate only", [](Sidecar& s, auto&, auto&, auto&) { s.validation.compat = "c1"; },
       "different_validator"},
      {"compat on the identity only", [](auto&, auto&, auto&, EngineIdentity& id) { id.compat = "c1"; },
       "different_validator"},
      {"same compat on both",
       [](Sidecar& s, auto&, auto&, EngineIdentity& id) { s.validation.compat = id.compat = "c1"; }, nullptr},
      {"another engine build", [](Sidecar& s, auto&, auto&, auto&) { s.validation.engine = "fedcba9876543210"; },
       "different_engine"},
      {"another decoder", [](auto&, auto&, CheckRequest& r, auto&) { r.encoding = "windows-1252"; },
       "encoding_differs"},
      {"another decoder and another edition choice",
       [](auto&, auto&, CheckRequest& r, auto&) {
         // Encoding and edition both differ, yet the encoding reason wins, so encoding is tested
         // before edition.
         r.encoding = "windows-1252";
         r.edition = "4.1.1";
       },
       "encoding_differs"},
      {"forced certificate, automatic request",
       [](Sidecar& s, auto&, auto&, auto&) { s.validation.edition = EditionForced{"4.1.1"}; }, "edition_differs"},
      {"automatic certificate, forced request", [](auto&, auto&, CheckRequest& r, auto&) { r.edition = "4.1.1"; },
       "edition_differs"},
      {"forced both, other editions",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         // Forced editions must be equal strings. An automatic certificate matches an automatic
         // request whatever edition it resolved to.
         s.validation.edition = EditionForced{"4.1"};
         r.edition = "4.1.1";
       },
       "edition_differs"},
      {"forced both, same edition",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         s.validation.edition = EditionForced{"4.2"};
         r.edition = "4.2";
       },
       nullptr},
      {"automatic both, another resolved edition",
       [](Sidecar& s, auto&, auto&, auto&) { s.validation.edition = EditionAuto{"4.0.3", "guessed"}; }, nullptr},
      {"custom dictionary on the request only",
       [](auto&, auto&, CheckRequest& r, auto&) { r.custom_dict = CustomDictRef{"d", "h"}; }, "dictionary_changed"},
      {"custom dictionary on the certificate only",
       [](Sidecar& s, auto&, auto&, auto&) { s.validation.custom_dict = CustomDictRef{"d", "h"}; },
       "dictionary_changed"},
      {"same digest, other names",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         // The dictionary matches only when the label and the digest are both equal, compared
         // case-sensitively.
         s.validation.custom_dict = CustomDictRef{"a.json", "h"};
         r.custom_dict = CustomDictRef{"b.json", "h"};
       },
       "dictionary_changed"},
      {"same name, digest in another case",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         s.validation.custom_dict = CustomDictRef{"d", "ab"};
         r.custom_dict = CustomDictRef{"d", "AB"};
       },
       "dictionary_changed"},
      {"same custom dictionary",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) { s.validation.custom_dict = r.custom_dict = CustomDictRef{"d", "h"}; },
       nullptr},
      {"errors not measured, nothing else asked",
       [](Sidecar& s, auto&, auto&, auto&) { s.validation.errors = TierCoverage::not_measured(); },
       "tier_not_measured_errors"},
      {"errors counted", [](Sidecar& s, auto&, auto&, auto&) { s.validation.errors = TierCoverage::measured(1); },
       "tier_not_clean_errors"},
      {"warnings asked, two counted", [](auto&, auto&, CheckRequest& r, auto&) { r.include_warnings = true; },
       "tier_not_clean_warnings"},
      {"warnings asked, not measured",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         // Within a tier, not measured is reported rather than a count. The errors tier is tested
         // even when nothing else is asked.
         r.include_warnings = true;
         s.validation.warnings = TierCoverage::not_measured();
       },
       "tier_not_measured_warnings"},
      {"FYI asked, not measured", [](auto&, auto&, CheckRequest& r, auto&) { r.include_fyi = true; },
       "tier_not_measured_fyi"},
      {"FYI asked, one counted",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         r.include_fyi = true;
         s.validation.fyi = TierCoverage::measured(1);
       },
       "tier_not_clean_fyi"},
      {"every tier asked and clean",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         r.include_warnings = r.include_fyi = true;
         s.validation.warnings = s.validation.fyi = TierCoverage::measured(0);
       },
       nullptr},
      {"another size and another validator",
       [](Sidecar& s, std::string& b, auto&, auto&) {
         // Size and validator both differ, and size is reported, so file checks come before
         // validator checks.
         b.pop_back();
         s.validation.validator = "other";
       },
       "size_changed"},
      {"another dictionary and an unclean tier",
       [](Sidecar& s, auto&, CheckRequest& r, auto&) {
         // Dictionary and unclean errors both fail, and dictionary is reported, so the dictionary
         // test precedes the tier tests.
         r.custom_dict = CustomDictRef{"d", "h"};
         s.validation.errors = TierCoverage::measured(3);
       },
       "dictionary_changed"},
  };
  for (const auto& c : cases) {
    Sidecar s = certificate();
    std::string bytes = kBytes;
    CheckRequest r = request();
    EngineIdentity id = identity();
    c.change(s, bytes, r, id);
    const auto reason = compute_revalidate_reason(s, bytes, r, id);
    if (c.expected == nullptr) {
      // gtest evaluates the streamed message only on failure, so reason->name() is reached only
      // when a reason exists.
      EXPECT_FALSE(reason.has_value()) << c.name << ": " << reason->name();
    } else {
      ASSERT_TRUE(reason.has_value()) << c.name;
      EXPECT_EQ(reason->name(), c.expected) << c.name;
    }
  }
}

// A digest the caller took already stands for the bytes: they are not
// digested again, so a digest of other bytes is believed.
TEST(RevalidateReason, KnownDigestStandsForTheBytes) {
  const Sidecar s = certificate();
  const std::string right = s.file.sha256;
  const std::string wrong(64, '0');
  // With a caller-supplied digest the bytes are not hashed again, so a matching digest answers.
  EXPECT_FALSE(compute_revalidate_reason(s, kBytes, request(), identity(), &right).has_value());
  const auto reason = compute_revalidate_reason(s, kBytes, request(), identity(), &wrong);
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(reason->name(), "content_changed");
}

}  // namespace
}  // namespace borelith
