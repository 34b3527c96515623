// Any bytes go through the fix engine, safe fixes alone or risky ones too,
// with either letter-case mode for abbreviation codes, without a crash: a
// refusal has a message, a fixed document reads back as AGS4, no risky fix
// is applied unless asked for, no fix is listed both as made and as not
// made, and a UTF-8 text changes only through the fixes applied. (A refusal
// can come after the fixes: a fix that takes a line break or a full-width
// digit out of TRAN_AGS can make it name an edition that is not supported,
// and the refusal says so.)
#include <borelith/parse/reader.h>
#include <borelith/platform/encoding.h>  // is_valid_utf8
#include <borelith/validator/autofix.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace borelith;
  if (size == 0) return 0;
  // The first byte picks the request and the edition, the rest is the document.
  const std::uint8_t flags = data[0];
  const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckOptions options;
  options.include_warnings = flags & 1;
  if (flags & 2) options.forced_edition = DictVersion::ALL[(flags >> 5) % 5];
  AutoFixRequest request;
  request.include_risky = flags & 4;
  request.on_code_case = static_cast<CodeCaseMode>((flags >> 3) & 1);
  if (flags & 16) request.exclude = {"4", "16"};

  auto fixed = autofix_document(source, options, request);
  if (!fixed) {
    if (fixed.error().message().empty()) __builtin_trap();
    return 0;
  }
  if (!parse_ags4(fixed->fixed, ParseOptions{})) __builtin_trap();
  for (const FixRecord& record : fixed->applied) {
    if (record.risk && !request.include_risky) __builtin_trap();
  }
  // Each change is planned once: none is both made and listed as not made.
  for (const FixRecord& record : fixed->not_applied) {
    if (std::find(fixed->applied.begin(), fixed->applied.end(), record) != fixed->applied.end()) __builtin_trap();
  }
  // Nothing applied to a UTF-8 text: it comes back byte for byte.
  if (fixed->applied.empty() && is_valid_utf8(source) && fixed->fixed != source) __builtin_trap();
  return 0;
}
