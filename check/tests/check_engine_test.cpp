// One check end to end: when a certificate gives the verdict, when the rules
// run, and the FILE/ check either way.
#include <borelith/check/check_engine.h>
#include <borelith/core/group_span_index.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "documents.h"

namespace borelith {
namespace {

namespace fs = std::filesystem;
using testing::clean_document;
using testing::record;

// A certificate of `bytes` as this build would mint it, every tier measured
// clean unless changed.
Sidecar certificate_of(std::string_view bytes) {
  // Built field by field rather than minted, so it can certify bytes that do not parse.
  Sidecar s;
  s.file.size = bytes.size();
  s.file.sha256 = sha256_hex(bytes);
  s.validation.validator = "borelith_ags4";
  s.validation.engine = std::string(engine_fingerprint());
  // Texts that certified_edition turns into V4_1 and Exact.
  s.validation.edition = EditionAuto{"4.1", "exact"};
  s.validation.encoding = "UTF-8";
  s.validation.errors = s.validation.warnings = s.validation.fyi = TierCoverage::measured(0);
  // Present but empty, as assemble_sidecar leaves it when no DICT group exists.
  s.defines.emplace();
  return s;
}

// Always borrowed bytes and no compat text, matching a certificate with none.
Expected<CheckOutcome, EngineError> check(std::string_view bytes, const CheckOptions& options,
                                          const Sidecar* certificate,
                                          std::optional<fs::path> source = std::nullopt) {
  return check_with_certificate(std::move(source), std::nullopt, bytes, options, certificate);
}

// resolution_from_text reads certificates by these texts, so each enumerator's text must equal the
// table entry at its index.
TEST(CheckEngine, ResolutionTextsAreTheCertificateFormats) {
  for (std::size_t i = 0; i < std::size(kEditionResolutionTexts); ++i) {
    EXPECT_EQ(resolution_text(static_cast<EditionResolution>(i)), kEditionResolutionTexts[i]);
  }
}

TEST(CheckEngine, AnsweringCertificateGivesTheVerdictWithoutParsing) {
  // Bytes that do not parse: only a certificate can answer for them.
  const std::string bytes = "these bytes hold no GROUP row\r\n";
  // Without a certificate the decoder refuses the bytes as not_ags4.
  const auto plain = check(bytes, {}, nullptr);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().error_kind(), "not_ags4");

  Sidecar s = certificate_of(bytes);
  // Size, digest, identity, UTF-8 and an automatic stamp match a default request, and nothing asks
  // for the document, so it is never parsed.
  auto outcome = check(bytes, {}, &s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->certified);
  EXPECT_TRUE(outcome->findings.empty());
  EXPECT_FALSE(outcome->revalidate_reason.has_value());
  EXPECT_EQ(outcome->edition, DictVersion::V4_1);
  EXPECT_EQ(outcome->resolution, EditionResolution::Exact);

  // Any automatic stamp answers an automatic request; its edition and resolution are returned as
  // stored.
  s.validation.edition = EditionAuto{"4.0.4", "guessed"};
  outcome = check(bytes, {}, &s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->edition, DictVersion::V4_0_4);
  EXPECT_EQ(outcome->resolution, EditionResolution::Guessed);

  s.validation.edition = EditionForced{"4.2"};
  CheckOptions forced;
  forced.forced_edition = DictVersion::V4_2;
  // A forced stamp answers only a request forcing the same edition name.
  outcome = check(bytes, forced, &s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->edition, DictVersion::V4_2);
  EXPECT_EQ(outcome->resolution, EditionResolution::Forced);
}

TEST(CheckEngine, AnsweringCertificateMustNameABundledEdition) {
  const std::string bytes = clean_document();
  // Neither name is bundled, the second for its trailing space; an automatic request never
  // compares edition names, so the failure comes from certified_edition.
  for (const char* edition : {"4.3", "4.1 "}) {
    Sidecar s = certificate_of(bytes);
    s.validation.edition = EditionAuto{edition, "exact"};
    const auto outcome = check(bytes, {}, &s);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(),
              std::string("not a parseable AGS4 file: certificate names an edition this build does not bundle: ") +
                  edition);
  }
}

TEST(CheckEngine, CertificateThatDoesNotAnswerIsReportedAndTheRulesRun) {
  // The LOCA group yields a warning, so real findings exist.
  const std::string bytes = clean_document() + testing::loca_group();
  Sidecar s = certificate_of(bytes);
  s.validation.warnings = TierCoverage::measured(2);
  CheckOptions options;
  options.include_warnings = true;
  // Two warnings on the stamp matter only because this request includes warnings.
  const auto outcome = check(bytes, options, &s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->certified);
  ASSERT_TRUE(outcome->revalidate_reason.has_value());
  EXPECT_EQ(outcome->revalidate_reason->name(), "tier_not_clean_warnings");
  // The rules ran: this key comes from them, not from the certificate.
  EXPECT_TRUE(outcome->findings.contains("Warning (Related to Rule 8)"));

  // A certificate minted with a compat text never answers a plain check.
  s = certificate_of(bytes);
  s.validation.compat = "compat-1";
  // The helper passes no compat, so the stamp's compat text fails before the engine test.
  EXPECT_EQ(check(bytes, {}, &s)->revalidate_reason->name(), "different_validator");

  const auto none = check(bytes, options, nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->certified);
  EXPECT_FALSE(none->revalidate_reason.has_value());
  // A certificate that does not answer changes nothing the rules report.
  EXPECT_EQ(none->findings, outcome->findings);
  EXPECT_EQ(none->edition, DictVersion::V4_1);
  EXPECT_EQ(none->resolution, EditionResolution::Exact);
}

TEST(CheckEngine, CheckedDocumentIsHandedToACallerWhoKeepsIt) {
  const std::string bytes = clean_document() + testing::loca_group();
  // A fresh decode to compare the kept documents against.
  const auto reread = decode_source(bytes, encoding_of(EncodingId::Utf8));
  ASSERT_TRUE(reread.has_value());
  const auto same_groups = [&](const ParsedFile& kept) {
    EXPECT_EQ(kept.group_order, reread->group_order);
    ASSERT_NE(kept.group("LOCA"), nullptr);
    EXPECT_EQ(kept.group("LOCA")->rows.size(), reread->group("LOCA")->rows.size());
    EXPECT_EQ(*kept.text, *reread->text);
    EXPECT_TRUE(kept.lines.empty());  // only the rules read them
  };

  // Checked by the rules: the document they judged.
  std::optional<ParsedFile> kept;
  // Owned bytes and no certificate: validated by the rules, then kept.
  auto outcome = check_owned_bytes(std::nullopt, std::nullopt, std::string(bytes), {}, nullptr, nullptr, &kept);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->certified);
  ASSERT_TRUE(kept.has_value());
  same_groups(*kept);

  // Answered by a certificate: parsed for the caller all the same.
  const Sidecar s = certificate_of(bytes);
  kept.reset();
  outcome = check_owned_bytes(std::nullopt, std::nullopt, std::string(bytes), {}, &s, nullptr, &kept);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->certified);
  ASSERT_TRUE(kept.has_value());
  same_groups(*kept);

  // A check that fails hands nothing over.
  kept.reset();
  // The decode fails, so check_bytes returns before keep and the slot stays empty.
  EXPECT_FALSE(check_owned_bytes(std::nullopt, std::nullopt, "no groups\r\n", {}, nullptr, nullptr, &kept));
  EXPECT_FALSE(kept.has_value());
}

TEST(CheckEngine, FileFolderCheck) {
  // Named by process id so concurrent runs use different folders.
  const fs::path dir = fs::temp_directory_path() / ("borelith-check-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "site.ags";
  // The FILE row names log.pdf under FS1, which is never written to the folder.
  const std::string bytes = clean_document() + "\r\n" + record({"GROUP", "FILE"}) +
                            record({"HEADING", "FILE_FSET", "FILE_NAME"}) + record({"UNIT", "", ""}) +
                            record({"TYPE", "X", "X"}) + record({"DATA", "FS1", "log.pdf"});
  std::ofstream(source, std::ios::binary) << bytes;
  const Sidecar s = certificate_of(bytes);
  CheckOptions files;
  files.check_files = true;

  // Asked for a source given as text or bytes: refused before the
  // certificate is looked at.
  auto outcome = check(bytes, files, &s);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), EngineError::world_check_requires_source());

  // An answering certificate still reports the missing files on disk.
  outcome = check(bytes, files, &s, source);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->certified);
  ASSERT_TRUE(outcome->findings.contains("AGS Format Rule 20"));
  // Only the FILE/ finding: the certified path adds no rule findings.
  EXPECT_EQ(outcome->findings.size(), 1u);

  // Without check_files the path is dropped: no FILE/ findings.
  outcome = check(bytes, {}, &s, source);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->findings.empty());

  // On the certificate path the bytes must still parse for the FILE/ check.
  const std::string junk = "no groups\r\n";
  const Sidecar junk_cert = certificate_of(junk);
  // The junk certificate answers, but the FILE/ check must decode the bytes, which fails.
  outcome = check(junk, files, &junk_cert, source);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().error_kind(), "not_ags4");
  fs::remove_all(dir);
}

TEST(CheckEngine, RequestCarriesWhatACertificateMustMatch) {
  CheckOptions options;
  // The request records the decoder's canonical name, checked below.
  options.encoding = &encoding_of(EncodingId::Windows1252);
  options.forced_edition = DictVersion::V4_0_3;
  options.include_fyi = true;
  auto request = build_check_request(options, fs::path("a.ags"));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoding, "windows-1252");
  EXPECT_EQ(request->edition, "4.0.3");
  EXPECT_FALSE(request->include_warnings);
  EXPECT_TRUE(request->include_fyi);
  // Without check_files the path given is dropped.
  EXPECT_FALSE(request->source_path.has_value());

  options.check_files = true;
  request = build_check_request(options, fs::path("a.ags"));
  ASSERT_TRUE(request.has_value());
  // With check_files the path is kept as given.
  EXPECT_EQ(request->source_path, fs::path("a.ags"));
}

}  // namespace
}  // namespace borelith
