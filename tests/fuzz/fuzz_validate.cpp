// Any bytes parsed and validated give findings or an engine error, never a
// crash; the findings always render as JSON and NDJSON.
#include <borelith/validator/findings_json.h>
#include <borelith/validator/validate.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options and the edition, the rest is the document.
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  borelith::CheckOptions options;
  options.include_warnings = flags & 1;
  options.include_fyi = flags & 2;
  if (flags & 4) options.forced_edition = borelith::DictVersion::ALL[(flags >> 3) % 5];
  auto doc = borelith::decode_source(input, *options.encoding);
  if (!doc) return 0;
  auto outcome = borelith::validate(*doc, options, nullptr);
  if (!outcome) return 0;
  const std::string json = borelith::findings_to_json("<bytes>", outcome->findings);
  const std::string ndjson = borelith::findings_to_ndjson(outcome->findings);
  const auto counts = borelith::count_by_tier(outcome->findings, flags & 64);
  return json.empty() || ndjson.size() == static_cast<std::size_t>(-1) || counts.total() == ~0ull;
}
