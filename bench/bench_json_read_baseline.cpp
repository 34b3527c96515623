// The baseline commit's readers, which CMake extracts into the build folder,
// with their entry points and error type renamed so that they link beside
// the current ones. The current headers come first, so that the renaming
// leaves their declarations alone.
#include <borelith/core/sidecar_json.h>

#include "bench_json_read_baseline.h"
#include "custom_dict_json_internal.h"

#define sidecar_from_json baseline_sidecar_from_json
#define read_dictionary_json baseline_read_dictionary_json
#define JsonReadError BaselineJsonReadError
#include "json_read_baseline/sidecar_reader.cpp"
#include "json_read_baseline/custom_dict_json.cpp"
#undef sidecar_from_json
#undef read_dictionary_json
#undef JsonReadError

namespace bench {

bool baseline_read_certificate(const std::string& text) {
  return borelith::baseline_sidecar_from_json(text).has_value();
}

bool baseline_read_dictionary(const std::string& text) {
  return borelith::detail::baseline_read_dictionary_json(text).has_value();
}

bool baseline_reads_alike(const std::string& certificate, const std::string& dictionary) {
  const auto old_certificate = borelith::baseline_sidecar_from_json(certificate);
  const auto new_certificate = borelith::sidecar_from_json(certificate);
  const auto old_dictionary = borelith::detail::baseline_read_dictionary_json(dictionary);
  const auto new_dictionary = borelith::detail::read_dictionary_json(dictionary);
  return old_certificate && new_certificate && *old_certificate == *new_certificate && old_dictionary &&
         new_dictionary && *old_dictionary == *new_dictionary;
}

}  // namespace bench
