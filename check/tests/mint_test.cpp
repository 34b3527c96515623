// Minting: the stamp records what the validation found, the index and the
// DICT declarations come from the bytes, and error findings are refused.
#include <borelith/check/check_engine.h>
#include <borelith/check/mint.h>
#include <borelith/core/sidecar_json.h>
#include <borelith/parse/reader.h>
#include <borelith/platform/digest.h>
#include <borelith/reference/custom_dict.h>
#include <gtest/gtest.h>

#include "documents.h"

namespace borelith {
namespace {

using testing::clean_document;
using testing::dict_section;
using testing::loca_group;
using testing::record;

// Wraps mint_certificate, whose argument order is bytes, checked_at, options, compat. The defaults
// are empty options, checked_at "t0" and no compat. On failure it records a test failure with both
// the index text and the engine message, since either may carry the cause. It then returns a
// default Sidecar, so later expectations fail rather than dereference an empty result.
Sidecar mint(const std::string& bytes, const CheckOptions& options = {}, std::string checked_at = "t0",
             std::optional<std::string> compat = std::nullopt) {
  auto s = mint_certificate(bytes, std::move(checked_at), options, std::move(compat));
  EXPECT_TRUE(s.has_value()) << (s.has_value() ? "" : s.error().index_text + s.error().engine.message());
  return s.has_value() ? std::move(*s) : Sidecar{};
}

// What the validator finds with every tier on, per severity.
std::array<std::uint32_t, 3> counts(const std::string& bytes) {
  // Turns on every tier and runs the validator directly, so mint's stamped counts can be checked
  // against an independent tally. Decoding dereferences the default encoding option, so that
  // default must be non-null.
  CheckOptions o;
  o.include_warnings = o.include_fyi = true;
  auto doc = decode_source(bytes, *o.encoding);
  auto v = validate(*doc, o, nullptr);
  // Indexed by severity as the tests below read it: 0 errors, 1 warnings, 2 FYI. Each finding
  // under every key counts once.
  std::array<std::uint32_t, 3> n{};
  for (const auto& [key, fs] : v->findings) {
    for (const auto& f : fs) ++n[static_cast<std::size_t>(f.severity)];
  }
  return n;
}

TEST(Mint, RecordsTheStampSizeDigestAndIndex) {
  const std::string bytes = clean_document("4.1");
  // An empty checked_at is passed to show it is stored as given, not replaced.
  const Sidecar s = mint(bytes, {}, "");
  EXPECT_EQ(s.version, 2u);
  EXPECT_EQ(s.file.size, bytes.size());
  EXPECT_EQ(s.file.sha256, sha256_hex(bytes));
  // Minting from bytes alone leaves the transport fields (etag, last_modified) unset.
  EXPECT_FALSE(s.file.etag || s.file.last_modified);
  EXPECT_EQ(s.validation.validator, "borelith_ags4");
  EXPECT_EQ(s.validation.engine, engine_fingerprint());
  EXPECT_FALSE(s.validation.compat.has_value());
  EXPECT_EQ(s.validation.checked_at, "");
  EXPECT_EQ(s.validation.edition, EditionInput(EditionAuto{"4.1", "exact"}));
  EXPECT_EQ(s.validation.encoding, "UTF-8");
  EXPECT_FALSE(s.validation.custom_dict.has_value());
  // Default options are passed, yet all three tiers come back measured, so minting measures
  // warnings and FYI whatever the request asked.
  EXPECT_EQ(s.validation.errors, TierCoverage::measured(0));
  EXPECT_EQ(s.validation.warnings, TierCoverage::measured(0));
  EXPECT_EQ(s.validation.fyi, TierCoverage::measured(0));
  EXPECT_EQ(s.order, (std::vector<std::string>{"PROJ", "TRAN", "UNIT", "TYPE"}));
  EXPECT_EQ(s.defines, std::vector<std::string>{});  // recorded, nothing declared

  // The spans cover the bytes from the first GROUP row on, in file order.
  std::uint64_t at = 0;
  // Spans must tile the bytes: each starts where the previous ended, and the first at 0. Each
  // opens with the 14 bytes "GROUP","CODE": 9 for "GROUP"," plus 4 for the code plus 1 closing
  // quote.
  for (const auto& code : s.order) {
    ASSERT_EQ(s.groups.at(code).size(), 1u);
    EXPECT_EQ(s.groups.at(code)[0].start, at);
    EXPECT_EQ(bytes.substr(at, 14), "\"GROUP\",\"" + code + "\"");
    at = s.groups.at(code)[0].end;
  }
  // The last span reaching the file's end proves no trailing bytes fall outside the index.
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(s.groups.size(), s.order.size());

  EXPECT_EQ(mint(bytes, {}, "t", "compat-1").validation.compat, "compat-1");
}

TEST(Mint, CountsWarningsAndFyisAndRefusesErrors) {
  // A 4.0.3 document with a LOCA group gives warnings and FYI notices but no errors, so it can
  // still be minted.
  const std::string bytes = clean_document("4.0.3") + loca_group();
  const auto n = counts(bytes);
  ASSERT_EQ(n[0], 0u);
  ASSERT_GT(n[1], 0u);
  ASSERT_GT(n[2], 0u);  // the 4.0.4 upgrade notice among them
  const Sidecar s = mint(bytes);
  EXPECT_EQ(s.validation.errors, TierCoverage::measured(0));
  EXPECT_EQ(s.validation.warnings, TierCoverage::measured(n[1]));
  EXPECT_EQ(s.validation.fyi, TierCoverage::measured(n[2]));
  // The stamp records the resolved edition, 4.0.4 with resolution "guessed", not the 4.0.3 that
  // TRAN_AGS names.
  EXPECT_EQ(s.validation.edition, EditionInput(EditionAuto{"4.0.4", "guessed"}));

  // One error finding (a DATA row before any HEADING), whatever the warnings.
  const std::string bad = bytes + "\r\n" + record({"GROUP", "GEOL"}) + record({"DATA", "x"});
  ASSERT_GT(counts(bad)[0], 0u);
  // Any error finding refuses the mint, and the refusal reports how many there were.
  auto refused = mint_certificate(bad, "t", {}, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, MintError::Kind::ErrorFindings);
  EXPECT_EQ(refused.error().error_findings, counts(bad)[0]);
}

TEST(Mint, EditionIsForcedOrResolved) {
  CheckOptions forced;
  forced.forced_edition = DictVersion::V4_2;
  // A forced edition is stamped as EditionForced even when the document names another one, here
  // 4.1.
  EXPECT_EQ(mint(clean_document("4.1"), forced).validation.edition, EditionInput(EditionForced{"4.2"}));
  // A TRAN_AGS that names no edition falls back (a notice, not an error).
  EXPECT_EQ(mint(clean_document("nonsense")).validation.edition, EditionInput(EditionAuto{"4.1.1", "fallback"}));
}

TEST(Mint, RecordsTheCustomDictionaryAndAnswersOnlyARequestNamingIt) {
  auto dictionary = load_custom_dictionary(R"({"groups":{"XTRA":{"headings":[["XTRA_ID","KEY","ID"]]}}})",
                                           encoding_of(EncodingId::Utf8),
                                           DictPlacement::forced_edition(DictVersion::V4_1), "site.json");
  ASSERT_TRUE(dictionary.has_value());
  CheckOptions options;
  options.custom_dictionary = &*dictionary;
  const std::string bytes = clean_document();
  const Sidecar s = mint(bytes, options);
  ASSERT_TRUE(s.validation.custom_dict.has_value());
  // The stamp names the dictionary by its label and the hex of its digest, 64 hex characters for a
  // 32-byte digest.
  EXPECT_EQ(*s.validation.custom_dict, (CustomDictRef{"site.json", digest_hex(dictionary->digest)}));
  EXPECT_EQ(s.validation.custom_dict->hash.size(), 64u);

  // A check whose options carry the same dictionary is answered by the certificate.
  auto answered = check_with_certificate(std::nullopt, std::nullopt, bytes, options, &s);
  ASSERT_TRUE(answered.has_value());
  EXPECT_TRUE(answered->certified);
  // Without the dictionary the certificate refuses, because dictionary presence is part of the
  // match.
  auto plain = check_with_certificate(std::nullopt, std::nullopt, bytes, {}, &s);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->revalidate_reason->name(), "dictionary_changed");
}

TEST(Mint, DefinesIsTheUnionOfEveryDictSection) {
  const std::string bytes =
      clean_document() + dict_section("ZZZB", "ZZZB", "ZZZB_ID") + dict_section("ABCD", "ABCD", "ABCD_X");
  // DICT sections declare ZZZB then ABCD; defines comes back sorted, with ABCD first.
  const Sidecar s = mint(bytes);
  EXPECT_EQ(s.defines, (std::vector<std::string>{"ABCD", "ZZZB"}));
  EXPECT_EQ(s.groups.at("DICT").size(), 2u);
  // Two DICT spans are kept, but DICT appears once in order.
  EXPECT_EQ(std::count(s.order.begin(), s.order.end(), "DICT"), 1);
}

TEST(Mint, IndexOfBytesTheDecoderChanged) {
  // UTF-8 bytes read as windows-1252: the document is not source-true, but
  // the bytes re-read as UTF-8 give the index.
  CheckOptions latin;
  latin.encoding = &encoding_of(EncodingId::Windows1252);
  const std::string utf8 = clean_document() + loca_group() + record({"DATA", "BH2", "caf\xc3\xa9"});
  // The validator decodes as windows-1252, while span offsets are still counted in the original
  // bytes. That is why LOCA's end equals utf8.size().
  const Sidecar s = mint(utf8, latin);
  EXPECT_EQ(s.validation.encoding, "windows-1252");
  EXPECT_EQ(s.groups.at("LOCA")[0].end, utf8.size());

  // Bytes that are not UTF-8 cannot be indexed.
  auto refused = mint_certificate(clean_document() + loca_group() + record({"DATA", "BH2", "caf\xe9"}), "t",
                                  latin, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, MintError::Kind::IndexFailed);
  EXPECT_EQ(refused.error().index_text, "schema error: input is not valid UTF-8");
}

TEST(Mint, EngineFailuresPassThrough) {
  // Engine errors surface as Kind::Engine with the engine's own error, whether the cause is no
  // GROUP rows or an unsupported edition.
  auto r = mint_certificate("no groups here\r\n", "t", {}, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, MintError::Kind::Engine);
  EXPECT_EQ(r.error().engine.message(), "not a parseable AGS4 file: no GROUP rows found");

  r = mint_certificate(clean_document("3.1"), "t", {}, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().engine, EngineError::unsupported_edition("3.1"));
}

TEST(AssembleSidecar, RefusesDictSpansOutsideTheBytes) {
  const std::string bytes = clean_document();
  // Two rejected shapes: an end one past the file size, and a start (10) after the end (5).
  for (const ByteSpan bad : {ByteSpan{0, bytes.size() + 1}, ByteSpan{10, 5}}) {
    GroupSpanIndex index;
    index.order = {"DICT"};
    index.groups["DICT"] = {bad};
    auto s = assemble_sidecar(bytes, index, ValidationStamp{});
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "schema error: DICT span exceeds the file");
  }
}

// A minted certificate, written and read back, answers a check of its bytes.
TEST(Mint, RoundTripAnswersACheck) {
  const std::string bytes = clean_document();
  // JSON serialisation and parsing must preserve every field that check_with_certificate compares.
  auto text = sidecar_to_json(mint(bytes));
  ASSERT_TRUE(text.has_value());
  auto back = sidecar_from_json(*text);
  ASSERT_TRUE(back.has_value());
  auto outcome = check_with_certificate(std::nullopt, std::nullopt, bytes, {}, &*back);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->certified);
  EXPECT_EQ(outcome->edition, DictVersion::V4_1);
  EXPECT_EQ(outcome->resolution, EditionResolution::Exact);
}

}  // namespace
}  // namespace borelith
