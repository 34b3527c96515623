// A validity certificate: the statement that one exact byte sequence (an
// AGS4 file) was judged by a named engine build under stated conditions,
// with a result per finding tier, together with a byte-offset index of the
// file's group sections. Its on-disk form is the `.ags.idx` file beside the
// AGS4 file (sidecar_json.h).
//
// A certificate is a cache of a verdict, not a proof: it lets a later check
// skip the rules only when it names the same bytes, engine and conditions.
//
// Certificates come only from minting (which validates the bytes itself) and
// from reading an `.ags.idx` text; both build one whole, and every user then
// takes it read-only. Nothing here needs the rule engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace borelith {

// The one certificate format version this engine mints and accepts.
inline constexpr std::uint32_t kSidecarVersion = 2;

// A section of the certified bytes: [start, end).
struct ByteSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// Group code -> one span per GROUP row of that code, in file order. The
// iteration order of the map means nothing; `Sidecar::order` is the file
// order.
using GroupSpanMap = std::unordered_map<std::string, std::vector<ByteSpan>>;

struct FileMeta {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits when minted; as read otherwise
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  friend bool operator==(const FileMeta&, const FileMeta&) = default;
};

// The custom dictionary a validation used. Equal only when both texts are
// equal byte for byte: a hash in upper-case digits is another hash.
struct CustomDictRef {
  std::string name;
  std::string hash;
  friend bool operator==(const CustomDictRef&, const CustomDictRef&) = default;
};

// The edition was resolved from the document. `resolution` is one of the
// texts of kEditionResolutionTexts (the reader refuses any other).
struct EditionAuto {
  std::string resolved;
  std::string resolution;
  friend bool operator==(const EditionAuto&, const EditionAuto&) = default;
};

// The caller forced the edition.
struct EditionForced {
  std::string edition;
  friend bool operator==(const EditionForced&, const EditionForced&) = default;
};

// One fact, not two: a forced and a resolved edition of the same name are
// different values, since they may have applied different dictionaries.
using EditionInput = std::variant<EditionAuto, EditionForced>;

// The texts an automatic resolution is recorded with, in the order of the
// system's edition-resolution enumeration (ordinal 0 to 5).
inline constexpr const char* kEditionResolutionTexts[] = {"forced",     "exact",      "guessed",
                                                          "fallback",   "structural", "replacement"};

// The edition named: `resolved` of Auto, `edition` of Forced.
const std::string& edition_text(const EditionInput& edition);
inline bool edition_is_forced(const EditionInput& edition) {
  return std::holds_alternative<EditionForced>(edition);
}

// A tier never run and a tier run clean are different values: none means
// not measured, a count means measured (0 included).
struct TierCoverage {
  std::optional<std::uint32_t> count;

  static TierCoverage not_measured() { return {}; }
  static TierCoverage measured(std::uint32_t n) { return {n}; }
  bool is_measured() const { return count.has_value(); }
  friend bool operator==(const TierCoverage&, const TierCoverage&) = default;
};

struct ValidationStamp {
  std::string validator;
  std::string engine;  // the engine build fingerprint
  std::optional<std::string> compat;
  std::string checked_at;  // as the minting caller gave it; no format imposed
  EditionInput edition;
  std::string encoding;  // canonical decoder name; part of the verdict
  std::optional<CustomDictRef> custom_dict;
  TierCoverage errors;
  TierCoverage warnings;
  TierCoverage fyi;
  friend bool operator==(const ValidationStamp&, const ValidationStamp&) = default;
};

struct Sidecar {
  std::uint32_t version = kSidecarVersion;
  FileMeta file;
  ValidationStamp validation;
  // A code with more than one span was opened by more than one GROUP row:
  // a reader must parse the whole file for it rather than pick a span.
  GroupSpanMap groups;
  std::vector<std::string> order;  // codes in order of their first GROUP row
  // Codes the file's own DICT group declares, ascending by bytes. None: not
  // recorded (an older certificate); empty: recorded, nothing declared.
  std::optional<std::vector<std::string>> defines;
  friend bool operator==(const Sidecar&, const Sidecar&) = default;
};

}  // namespace borelith
