// The one layout of an AGS4 record in memory, shared by the record writer
// (record_writer.h), the group writer that also notes where each field
// lands and the writer of records whose cells are written in place: every
// field in double quotes with inner quotes doubled, fields joined by ",",
// CR LF at the end, a field holding CR or LF refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <borelith/emit/emit_error.h>
#include <borelith/parse/records.h>
#include <borelith/platform/expected.h>
#include <borelith/platform/short_copy.h>

namespace borelith::detail {

// Bytes that end the plain copy of a field: the quote (doubled) and the two
// line-break characters (refused).
inline constexpr std::array<bool, 256> kRecordSpecial = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

// Whether any of the eight bytes is special (the classic test for a zero
// byte, applied to the word xor each of the three). A shorter word may be
// passed widened: its zero bytes are not special.
inline bool has_record_special(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\r')) | has_zero(word ^ (kOnes * '\n'))) != 0;
}

// Whether `text` holds a special byte: sixteen bytes at a time where the
// CPU allows, else eight.
inline bool holds_record_special(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, cr)),
                                     _mm_cmpeq_epi8(v, lf));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (has_record_special(word)) return true;
  }
  for (; i < n; ++i) {
    if (kRecordSpecial[static_cast<unsigned char>(p[i])]) return true;
  }
  return false;
}

// Copies field[k, ...) to p up to its first special byte, eight bytes at a
// time while none of them is special; the last few bytes are tested and
// copied as one overlapping word when they can be, else byte by byte
// (fields are short, and a library call per piece costs more). Returns the
// index of that byte (the field's size when there is none); p is advanced
// past the copy.
inline std::size_t copy_plain(char*& p, std::string_view field, std::size_t k) {
  const char* text = field.data();
  const std::size_t n = field.size();
  while (k + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, text + k, 8);
    if (has_record_special(word)) break;
    std::memcpy(p, &word, 8);
    p += 8;
    k += 8;
  }
  const std::size_t rest = n - k;
  if (rest > 0 && rest < 8) {
    if (n >= 8) {
      // The field's last eight bytes: those before k were copied as they
      // are unless one of them is special.
      std::uint64_t word;
      std::memcpy(&word, text + n - 8, 8);
      if (!has_record_special(word)) {
        std::memcpy(p + rest - 8, &word, 8);
        p += rest;
        return n;
      }
    } else if (rest >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, text + k, 4);
      std::memcpy(&tail, text + n - 4, 4);
      if (!has_record_special(head) && !has_record_special(tail)) {
        std::memcpy(p, &head, 4);
        std::memcpy(p + rest - 4, &tail, 4);
        p += rest;
        return n;
      }
    }
  }
  for (; k < n; ++k) {
    const char c = text[k];
    if (kRecordSpecial[static_cast<unsigned char>(c)]) return k;
    *p++ = c;
  }
  return k;
}

// Copies `field` to p with every quote doubled; p has room for twice the
// field's size. Returns the end, or nullptr for a field holding CR or LF
// (whatever was copied does not count). `doubled` is set when a quote was
// doubled.
inline char* write_quoted(char* p, std::string_view field, bool& doubled) {
  for (std::size_t k = copy_plain(p, field, 0); k < field.size(); k = copy_plain(p, field, k + 1)) {
    // In UTF-8 the bytes 0x0D and 0x0A occur only as CR and LF.
    if (field[k] != '"') return nullptr;
    *p++ = '"';
    *p++ = '"';
    doubled = true;
  }
  return p;
}

// Records written one after another at the end of `output` through raw
// pointers, for a writer of many records: the string is lengthened ahead in
// steps (each byte zero-filled once, where appending piece by piece would
// check and terminate the string each time) and cut back to what was
// written when the writer goes. Until then the bytes from offset() on are
// not output: readers of `output` read below offset().
//
// The writer asks for room, writes into it and commits what it wrote; a
// position is valid until the next reserve. With `spans`, the span of each
// field after a record's tag is noted as lay_out_record notes it.
class RecordWriter {
 public:
  RecordWriter(std::string& output, std::vector<FieldSpan>* spans)
      : output_(output), spans_(spans), at_(output.size()) {}
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  ~RecordWriter() { output_.resize(at_); }

  std::size_t offset() const { return at_; }
  // Takes back everything written from `offset` on.
  void rewind(std::size_t offset) { at_ = offset; }

  // Room for n bytes at offset(), and where they go.
  char* reserve(std::size_t n) {
    if (output_.size() - at_ < n) output_.resize(at_ + n + kStep);
    return output_.data() + at_;
  }
  // The bytes before `end` (within the last reserve) are written.
  void commit(const char* end) { at_ = static_cast<std::size_t>(end - output_.data()); }

  // Notes the text between a field's quotes, from `start` to `end` (within
  // the last reserve).
  void note_field(const char* start, const char* end, bool doubled) {
    if (spans_ == nullptr) return;
    spans_->push_back(FieldSpan{static_cast<std::uint32_t>(start - output_.data()),
                                static_cast<std::uint32_t>(end - output_.data()), doubled});
  }

  // A field's separator and opening quote, and room for `text` more bytes
  // and its closing quote; where its text goes.
  char* open_field(std::size_t text) {
    char* p = reserve(text + 3);
    p[0] = ',';
    p[1] = '"';
    return p + 2;
  }
  // Closes the field whose text was written from `start` to `end` (within
  // the last reserve), noting it.
  void close_field(char* start, char* end, bool doubled) {
    note_field(start, end, doubled);
    *end++ = '"';
    commit(end);
  }
  // Writes `text` as the record's next field by the quoting rule; false,
  // with an empty field written in its place, when it holds CR or LF.
  bool write_text_field(std::string_view text) {
    char* start = open_field(2 * text.size());
    bool doubled = false;
    char* end = write_quoted(start, text, doubled);
    close_field(start, end != nullptr ? end : start, doubled);
    return end != nullptr;
  }

  // The record's tag, between quotes.
  void begin(std::string_view tag) {
    char* p = reserve(tag.size() + 2);
    *p++ = '"';
    std::memcpy(p, tag.data(), tag.size());
    p[tag.size()] = '"';
    at_ += tag.size() + 2;
    if (spans_ != nullptr) spans_->clear();
  }
  // CR LF; returns the offset just past the record's last quote.
  std::size_t end() {
    const std::size_t last = at_;
    char* p = reserve(2);
    p[0] = '\r';
    p[1] = '\n';
    at_ += 2;
    return last;
  }

 private:
  static constexpr std::size_t kStep = 64 * 1024;

  std::string& output_;
  std::vector<FieldSpan>* spans_;
  std::size_t at_;
};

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
    for (std::size_t k = copy_plain(p, field, 0); k < field.size(); k = copy_plain(p, field, k + 1)) {
      if (field[k] != '"') {
        // In UTF-8 the bytes 0x0D and 0x0A occur only as CR and LF.
        output.resize(start);
        if (spans != nullptr) spans->clear();
        return unexpected(EmitError::embedded_newline(std::string(std::string_view(fields[0])), i));
      }
      ensure(field.size() - k + 4);
      *p++ = '"';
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
