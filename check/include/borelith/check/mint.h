// Minting: a certificate for one byte string, made by validating the bytes
// here with every tier on. No caller can assert a verdict, and bytes with any
// error finding get no certificate; warnings and FYIs are recorded as counts.
#pragma once

#include <borelith/core/codec_error.h>
#include <borelith/core/group_span_index.h>
#include <borelith/core/sidecar.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>
#include <borelith/validator/check_options.h>
#include <borelith/validator/engine_error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

struct MintError {
  enum class Kind {
    Engine,         // the bytes did not parse, or the validator failed: `engine`
    ErrorFindings,  // the validation found `error_findings` (>= 1) errors
    IndexFailed,    // the index could not be built: `index_text`
  };
  Kind kind;
  EngineError engine{};
  std::uint32_t error_findings = 0;
  std::string index_text;  // the codec error's display text

  static MintError from_engine(EngineError e) { return {Kind::Engine, std::move(e)}; }
  static MintError from_error_findings(std::uint32_t n) { return {Kind::ErrorFindings, {}, n}; }
  static MintError from_index(const CodecError& e) { return {Kind::IndexFailed, {}, 0, e.message()}; }
};

// Validates the bytes under a copy of `options` with warnings and FYIs on and
// no FILE/ check, then builds the certificate. `checked_at` and `compat` are
// stored as given.
Expected<Sidecar, MintError> mint_certificate(std::string_view bytes, std::string checked_at,
                                              const CheckOptions& options, std::optional<std::string> compat);

// The certificate of validated bytes: the index from the document when its
// offsets are the input's, otherwise from a UTF-8 outline re-reading.
Expected<Sidecar, CodecError> build_sidecar(std::string_view bytes, const ParsedFile& validated,
                                            ValidationStamp stamp);

// The certificate from an index: the codes its DICT sections declare (each
// section read on its own), the size and digest of the bytes.
Expected<Sidecar, CodecError> assemble_sidecar(std::string_view bytes, GroupSpanIndex index, ValidationStamp stamp);

}  // namespace borelith
