// Any bytes given to the reader give a document or a ParseError, never a
// crash; the accessors stay within the text on whatever document comes back.
#include <borelith/parse/reader.h>
#include <borelith/parse/records.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options, the rest is the document.
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  borelith::ParseOptions options;
  options.allow_replacement = flags & 1;
  options.strict_preamble = flags & 2;
  options.outline_only = flags & 4;
  options.keep_row_offsets = flags & 8;
  if (flags & 16) options.encoding = borelith::resolve_encoding(std::string_view("windows-1252"));
  if (flags & 32) options.encoding = borelith::resolve_encoding(std::string_view("utf-16le"));
  auto doc = borelith::parse_ags4(input, options);
  if (!doc) return 0;
  std::size_t total = 0;
  for (const auto& rec : doc->lines) total += borelith::record_text(*doc, rec).size();
  for (const auto& [code, g] : doc->groups) {
    for (const auto& row : g.rows) {
      for (std::uint32_t c = 0; c <= row.count; ++c) {
        if (auto t = borelith::cell_text(g, row, c)) total += t->size();
      }
      total += borelith::row_texts(g, row, 3).size();
    }
  }
  return total == static_cast<std::size_t>(-1);
}
