// Rules 1, 3, 5 and 6: each physical record judged as text, before anything
// looks at groups or the dictionary.
#include "rule_modules_internal.h"

#include <borelith/parse/text.h>

#include <cstring>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule1 = "AGS Format Rule 1";
constexpr std::string_view kRule3 = "AGS Format Rule 3";
constexpr std::string_view kRule5 = "AGS Format Rule 5";
constexpr std::string_view kRule6 = "AGS Format Rule 6";
constexpr std::string_view kFyi1 = "FYI (Related to Rule 1)";

constexpr std::string_view kBomError =
    "Has Non-ASCII character(s) (assuming that file encoding is 'utf-8') and/or a byte-order-mark (BOM).";
constexpr std::string_view kBomFyi =
    "If a BOM is present, then it is highly recommended that the file be saved without BOM encoding to avoid "
    "issues with other software.";
constexpr std::string_view kWideLine1 =
    "Line contains non-ASCII character(s) (code point > 255), or a byte-order mark. Save the file as plain UTF-8 "
    "ASCII.";
constexpr std::string_view kWide = "Line contains non-ASCII character(s) (code point > 255).";
constexpr std::string_view kExtended =
    "Line contains extended-ASCII character(s) (code point 128\u2013255). Permitted but plain ASCII is preferred.";
constexpr std::string_view kBadDescriptor =
    "Row does not start with a valid data descriptor (GROUP / HEADING / UNIT / TYPE / DATA).";
constexpr std::string_view kNotEnclosed = "Row has field(s) not enclosed in double quotes.";
constexpr std::string_view kNotDoubled =
    "Row has an embedded double-quote that is not doubled (\"\") \u2014 a quote inside a data field must be "
    "written as two consecutive quotes.";
constexpr std::string_view kEmbeddedBreak =
    "Row contains an embedded carriage return or line feed (ASCII 13 / 10). CR/LF are not allowed within or "
    "between data variables.";

// True when any byte is 0x80 or above; thirty-two, then eight bytes at a
// time.
bool has_high_byte(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 32) {
    // memcpy reads the bytes with no alignment requirement. The mask keeps bit 7 of each byte, so
    // OR-ing the four words tests all 32 bytes at once.
    std::uint64_t w[4];
    std::memcpy(w, p, 32);
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) return true;
    p += 32;
    n -= 32;
  }
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return true;
    p += 8;
    n -= 8;
  }
  // The last 0 to 7 bytes are tested one at a time.
  while (n > 0) {
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
    ++p;
    --n;
  }
  return false;
}

// A one-character span starting at a code-point index, not a byte offset.
Location span_at(std::uint32_t pos) {
  Location loc;
  loc.char_span = std::make_pair(pos, pos + 1);
  return loc;
}

// Decodes the record as UTF-8, counting code points in index while i advances by each sequence's
// byte length. One Rule 1 error marks the first code point above 255. Otherwise only an FYI marks
// the first above 127. For example, U+00E9 (233) gives the FYI and U+20AC gives the error.
void judge_characters(std::string_view content, std::uint32_t line, const CheckOptions& options,
                      FindingsMap& map) {
  if (!has_high_byte(content)) return;
  char32_t largest = 0;
  std::optional<std::uint32_t> first_wide, first_extended;
  std::uint32_t index = 0;
  for (std::size_t i = 0; i < content.size(); ++index) {
    auto [c, len] = decode_utf8_at(content, i);
    if (c > largest) largest = c;
    if (c > 255 && !first_wide) first_wide = index;
    if (c > 127 && !first_extended) first_extended = index;
    i += len;
  }
  if (largest > 255) {
    push_finding_text(map, kRule1, line, "", line == 1 ? kWideLine1 : kWide, span_at(*first_wide), Severity::Error);
  } else if (options.include_fyi) {
    push_finding_text(map, kFyi1, line, "", kExtended, span_at(*first_extended), Severity::Fyi);
  }
}

// The first field's descriptor: the last quoted part it opens (to its
// closing quote, or the end of the record), else the raw field.
std::string_view descriptor_of(std::string_view s) {
  // For example, "GR""OUP",… yields GR""OUP, since doubled quotes are skipped and not unescaped,
  // so it fails is_descriptor. x"DATA",… yields DATA, because a quote outside quotes opens a new
  // part.
  std::size_t i = 0;
  bool in_quotes = false;
  bool quoted = false;
  std::size_t part_start = 0, part_end = s.size();
  while (i < s.size()) {
    const char c = s[i];
    if (!in_quotes) {
      if (c == ',') break;
      if (c == '"') {
        in_quotes = quoted = true;
        part_start = i + 1;
        part_end = s.size();
      }
      ++i;
    } else if (c == '"') {
      if (i + 1 < s.size() && s[i + 1] == '"') {
        i += 2;
      } else {
        in_quotes = false;
        part_end = i;
        ++i;
      }
    } else {
      ++i;
    }
  }
  if (quoted) return s.substr(part_start, part_end - part_start);
  return s.substr(0, i);
}

bool is_descriptor(std::string_view d) {
  return d == "GROUP" || d == "HEADING" || d == "UNIT" || d == "TYPE" || d == "DATA";
}

// The Rule 5 text for a record, or none when every field is quoted.
std::optional<std::string_view> quoting_fault(std::string_view s) {
  // Each field must open with a quote and close with a quote that skips doubled ones. The closing
  // quote must end the record or be followed by a comma. For example, "A"B,"C" gives kNotDoubled,
  // while "A","B and a trailing "A", give kNotEnclosed.
  std::size_t pos = 0;
  while (true) {
    if (pos >= s.size() || s[pos] != '"') return kNotEnclosed;
    std::size_t i = pos + 1;
    while (true) {
      const void* q = i < s.size() ? std::memchr(s.data() + i, '"', s.size() - i) : nullptr;
      if (q == nullptr) return kNotEnclosed;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - s.data());
      if (i + 1 < s.size() && s[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    if (i + 1 == s.size()) return std::nullopt;
    if (s[i + 1] != ',') return kNotDoubled;
    pos = i + 2;
  }
}

// The byte offset of the earliest CR or LF, whichever comes first.
std::optional<std::size_t> first_break(std::string_view s) {
  const void* cr = std::memchr(s.data(), '\r', s.size());
  const void* lf = std::memchr(s.data(), '\n', s.size());
  if (!cr && !lf) return std::nullopt;
  const char* p = static_cast<const char*>(!cr ? lf : !lf ? cr : (cr < lf ? cr : lf));
  return static_cast<std::size_t>(p - s.data());
}

}  // namespace

void check_line_format(const ParsedFile& doc, const CheckOptions& options, FindingsMap& map) {
  if (doc.had_bom) {
    push_error_text(map, kRule1, 1, "", kBomError);
    if (options.include_fyi) push_finding_text(map, kFyi1, 1, "", kBomFyi, Location{}, Severity::Fyi);
  }
  // A text without a byte above 0x7F has no line to judge for its characters.
  const bool ascii = doc.ascii_text || doc.text == nullptr || !has_high_byte(*doc.text);
  for (const LineRecord& rec : doc.lines) {
    const std::string_view content = record_text(doc, rec);
    // The per-record decode runs only when the text holds some byte above 0x7F.
    if (!ascii) judge_characters(content, rec.line, options, map);
    // What the reader saw of a plain record answers Rules 3, 5 and 6.
    if (rec.plain || is_blank(content)) continue;
    if (!is_descriptor(descriptor_of(content))) push_error_text(map, kRule3, rec.line, "", kBadDescriptor);
    if (auto fault = quoting_fault(content)) push_error_text(map, kRule5, rec.line, "", *fault);
    if (auto at = first_break(content)) {
      // The byte offset is turned into a character count so the span uses the same code-point
      // indexing as judge_characters.
      const auto start = static_cast<std::uint32_t>(char_count(content.substr(0, *at)));
      push_finding_text(map, kRule6, rec.line, "", kEmbeddedBreak, span_at(start), Severity::Error);
    }
  }
}

}  // namespace borelith::detail
