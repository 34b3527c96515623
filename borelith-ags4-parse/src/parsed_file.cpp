/*
 * Helpers that reach into a parsed document. A row's cells are a run of `count` spans starting at
 * index `first` in its group's shared span array. A line record is an offset range into the
 * document's decoded text.
 */
#include <borelith/parse/parsed_file.h>

#include <stdexcept>

namespace borelith {

const Span* row_spans(const ParsedGroup& g, const ParsedRow& row) {
  // The sum is taken in 64 bits so first + count cannot wrap; e.g. first 3 with count 2 needs at
  // least 5 spans in the group.
  if (static_cast<std::uint64_t>(row.first) + row.count > g.spans.size()) {
    throw std::logic_error("a row's spans lie within its group");
  }
  return g.spans.data() + row.first;
}

// The result always holds n entries; any cell that cell_text gives nothing for stays an empty
// string.
std::vector<std::string> row_texts(const ParsedGroup& g, const ParsedRow& row, std::uint32_t n) {
  std::vector<std::string> out(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (auto t = cell_text(g, row, i)) out[i] = *t;
  }
  return out;
}

std::string_view record_text(const ParsedFile& doc, const LineRecord& rec) {
  // The record's start and end are offsets into the shared text, with end expected to be no less
  // than start.
  return std::string_view(*doc.text).substr(rec.start, rec.end - rec.start);
}

}  // namespace borelith
