// The one layout of an AGS4 record in memory, shared by the record writer
// (record_writer.h) and the group writer that also notes where each field
// lands: every field in double quotes with inner quotes doubled, fields
// joined by ",", CR LF at the end, a field holding CR or LF refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <borelith/emit/emit_error.h>
#include <borelith/parse/records.h>
#include <borelith/platform/expected.h>

namespace borelith::detail {

// Bytes that end the plain copy of a field: the quote (doubled) and the two
// line-break characters (refused).
inline constexpr std::array<bool, 256> kRecordSpecial = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

// Whether any of the eight bytes is special (the classic test for a zero
// byte, applied to the word xor each of the three).
inline bool has_record_special(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\r')) | has_zero(word ^ (kOnes * '\n'))) != 0;
}

// Appends one record to `output`; with `spans`, fills it with the span of
// each field after the tag (the text between its quotes, doubled quotes
// included). Returns the record's start and the offset just past its last
// quote. A refused record is taken back out: `output` is as it was.
template <class Text>
Expected<std::pair<std::size_t, std::size_t>, EmitError> lay_out_record(std::string& output,
                                                                        std::span<const Text> fields,
                                                                        std::vector<FieldSpan>* spans) {
  // Written straight into the buffer in one pass per field.
  if (spans != nullptr) spans->clear();
  const std::size_t start = output.size();
  std::size_t room = 2;
  for (const Text& f : fields) room += std::string_view(f).size() + 3;
  output.resize(start + room);
  char* base = output.data();
  char* p = base + start;
  char* limit = base + output.size();
  // Makes room for n more bytes. Each field asks for itself, its separator,
  // quotes and the record's CR LF; each quote doubled asks again for what
  // is left of its field.
  auto ensure = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - p) >= n) return;
    const std::size_t at = static_cast<std::size_t>(p - base);
    output.resize(output.size() + n + 64);
    base = output.data();
    p = base + at;
    limit = base + output.size();
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field(fields[i]);
    ensure(field.size() + 5);
    if (i > 0) *p++ = ',';
    *p++ = '"';
    const std::size_t field_start = static_cast<std::size_t>(p - base);
    bool doubled = false;
    // Eight bytes at a time while none of them is special, then byte by
    // byte: fields are short, and a library call per piece costs more.
    std::size_t k = 0;
    while (k + 8 <= field.size()) {
      std::uint64_t word;
      std::memcpy(&word, field.data() + k, 8);
      if (has_record_special(word)) break;
      std::memcpy(p, &word, 8);
      p += 8;
      k += 8;
    }
    for (; k < field.size(); ++k) {
      const char c = field[k];
      *p++ = c;
      if (!kRecordSpecial[static_cast<unsigned char>(c)]) continue;
      if (c != '"') {
        // In UTF-8 the bytes 0x0D and 0x0A occur only as CR and LF.
        output.resize(start);
        if (spans != nullptr) spans->clear();
        return unexpected(EmitError::embedded_newline(std::string(std::string_view(fields[0])), i));
      }
      ensure(field.size() - k + 3);
      *p++ = '"';
      doubled = true;
    }
    if (i > 0 && spans != nullptr) {
      spans->push_back(
          FieldSpan{static_cast<std::uint32_t>(field_start), static_cast<std::uint32_t>(p - base), doubled});
    }
    *p++ = '"';
  }
  const std::size_t end = static_cast<std::size_t>(p - base);
  *p++ = '\r';
  *p++ = '\n';
  output.resize(static_cast<std::size_t>(p - base));
  return std::pair{start, end};
}

}  // namespace borelith::detail
