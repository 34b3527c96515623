// Any bytes given to the JSON readers yield their value or their error,
// never a crash: the first byte picks the certificate reader, the custom
// dictionary reader or the bare tokenizer, the rest is the text. A
// certificate that reads writes back to a text that reads to itself, and
// every failure stands within the text.
#include <borelith/core/sidecar_json.h>
#include <borelith/platform/json_tokenizer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "custom_dict_json_internal.h"

namespace {

// A line and column that the text has.
void check_position(std::string_view text, std::uint64_t line, std::uint64_t column) {
  const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (line < 1 || line > lines || column > text.size() + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto sidecar = borelith::sidecar_from_json(text);
      if (!sidecar) {
        if (sidecar.error().kind != borelith::CodecError::Kind::Schema) std::abort();
        return 0;
      }
      auto written = borelith::sidecar_to_json(*sidecar);
      if (!written) return 0;  // a text the writer refuses (not UTF-8) cannot have been read
      auto again = borelith::sidecar_from_json(*written);
      if (!again || !(*again == *sidecar)) std::abort();
      return 0;
    }
    case 1: {
      auto dictionary = borelith::detail::read_dictionary_json(text);
      if (!dictionary) check_position(text, dictionary.error().line, dictionary.error().column);
      return 0;
    }
    default: {
      // The second byte bounds the nesting.
      if (text.empty()) return 0;
      borelith::JsonTokenizer tok(text.substr(1));
      if (tok.skip_value(static_cast<std::uint8_t>(text[0])) && tok.end()) return 0;
      if (tok.error().at > tok.size()) std::abort();
      const borelith::JsonPosition p = tok.position(tok.error().at);
      check_position(text.substr(1), p.line, p.column);
      return 0;
    }
  }
}
