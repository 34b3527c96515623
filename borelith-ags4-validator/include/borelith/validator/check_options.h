// What one validation is asked. Built by the caller (module surface,
// certificate engine, emitter); only read by the validation.
#pragma once

#include <borelith/platform/encoding.h>

namespace borelith {

struct CheckOptions {
  // The decoder callers parse the source with; the validation does not read it.
  const Encoding* encoding = &encoding_of(EncodingId::Utf8);
  bool include_warnings = false;  // produce warning-tier findings
  bool include_fyi = false;       // produce FYI-tier findings
  bool check_files = false;       // look for the FILE/ folder beside the source
};

}  // namespace borelith
