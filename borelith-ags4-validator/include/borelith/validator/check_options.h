// What one validation is asked. Built by the caller (module surface,
// certificate engine, emitter); only read by the validation.
#pragma once

#include <borelith/platform/encoding.h>
#include <borelith/reference/custom_dict.h>
#include <borelith/reference/edition.h>

#include <optional>

namespace borelith {

struct CheckOptions {
  // The decoder callers parse the source with; the validation does not read it.
  const Encoding* encoding = &encoding_of(EncodingId::Utf8);
  bool include_warnings = false;  // produce warning-tier findings
  bool include_fyi = false;       // produce FYI-tier findings
  bool check_files = false;       // look for the FILE/ folder beside the source
  // The edition the caller forces; none: automatic, from TRAN_AGS.
  std::optional<DictVersion> forced_edition;
  // A custom dictionary loaded by the caller, borrowed for the validation;
  // every validation assembles its overlay again. Null: the standard tables.
  const LoadedCustomDictionary* custom_dictionary = nullptr;
};

}  // namespace borelith
