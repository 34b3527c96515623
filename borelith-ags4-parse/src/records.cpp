// Physical records and fields of AGS4 input.
#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include "input_masks.h"
#include "records_internal.h"

#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace borelith {
namespace {

constexpr std::uint32_t kLineMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > kLineMax ? kLineMax : static_cast<std::uint32_t>(s);
}

// Byte classes for the record scan: 1 = comma, 2 = CR or LF, 4 = double quote.
struct ScanTable {
  unsigned char cls[256] = {};
  constexpr ScanTable() {
    cls[static_cast<unsigned char>(',')] = 1;
    cls[static_cast<unsigned char>('\r')] = 2;
    cls[static_cast<unsigned char>('\n')] = 2;
    cls[static_cast<unsigned char>('"')] = 4;
  }
};
constexpr ScanTable kScan;

// Position of the first byte at or after `from` whose class intersects
// `mask`, or the input length. Records are long runs of ordinary bytes, so
// the search looks at sixteen bytes at a time where the CPU allows.
inline std::size_t find_class(std::string_view in, std::size_t from, unsigned char mask) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i third = _mm_set1_epi8((mask & 1) ? ',' : '"');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, third));
    const int bits = _mm_movemask_epi8(hit);
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    i += 16;
  }
#endif
  while (i < n && !(kScan.cls[p[i]] & mask)) ++i;
  return i;
}

// True when the bytes at `p` are a quoted row tag: a line break inside
// quotes that is followed by one ends the record rather than the cell.
bool starts_quoted_tag(std::string_view in, std::size_t p) {
  static constexpr std::string_view kTags[] = {"\"GROUP\"", "\"HEADING\"", "\"UNIT\"", "\"TYPE\"", "\"DATA\""};
  std::string_view rest = in.substr(p);
  for (auto tag : kTags) {
    if (rest.starts_with(tag)) return true;
  }
  return false;
}

// Windows worked out where they are asked for, for a scan that does not
// move through the whole input.
class DirectWindows {
 public:
  explicit DirectWindows(std::string_view input) : input_(input) {}
  detail::Window at(std::size_t pos) const { return detail::window_at(input_, pos); }

 private:
  std::string_view input_;
};

// A record ends just past its closing quote at `q`, where a line break
// follows (the caller knows q + 2 lies within the input).
void end_quoted_record(RecordCursor& cursor, std::size_t start, std::size_t q, RawRecord& rec) {
  const auto* p = reinterpret_cast<const unsigned char*>(cursor.input.data());
  rec.start = start;
  rec.content_end = q + 1;
  if (p[q + 1] == '\r' && p[q + 2] == '\n') {
    rec.terminator = Terminator::CrLf;
    rec.next = q + 3;
  } else {
    rec.terminator = p[q + 1] == '\r' ? Terminator::Cr : Terminator::Lf;
    rec.next = q + 2;
  }
  rec.regular = true;
  rec.line = cursor.line;
  cursor.line = saturating_add(cursor.line, 1);
  cursor.position = rec.next;
}

// A wholly quoted record without a quote inside a cell, found from masks
// alone. Its end is the first line break. It opens with a quote at `start`
// and closes with one before the break; between them every field boundary
// is a '","' joint. That is so exactly when every quote in the record is
// the opening one, the closing one or one of a joint's two, and the joints
// are apart: none at the opening quote, none two bytes after another (they
// would share a quote). A doubled quote inside a cell, a stray quote, or a
// last cell without its closing quote leaves a quote over, or none for the
// closing one. The fields lie between the joints. False, `fields` possibly
// filled, for any other record.
template <bool kFields, class Windows>
bool scan_joined_record(RecordCursor& cursor, Windows& windows, std::vector<FieldSpan>* fields, RawRecord& rec) {
  const std::size_t n = cursor.input.size();
  const std::size_t start = cursor.position;
  std::size_t field_start = start + 1;
  std::size_t closing = 0;  // the one quote not of a joint but the opening one, once seen
  std::uint64_t carry = 0;  // joints in the last two bytes of the previous window
  for (std::size_t at = start;; at += 64) {
    if (at + 66 > n) return false;
    const detail::Window w = windows.at(at);
    const bool last = w.breaks != 0;
    const std::uint64_t in_record = last ? (w.breaks & (0 - w.breaks)) - 1 : ~std::uint64_t{0};
    std::uint64_t joints = w.joints & in_record;
    std::uint64_t others = w.quotes & in_record;
    if (at == start) {
      joints &= ~std::uint64_t{1};
      others &= ~std::uint64_t{1};
    }
    if ((joints & ((joints << 2) | carry)) != 0) return false;
    others &= ~(joints | (joints << 2) | carry);
    carry = joints >> 62;
    if (others != 0) {
      if ((others & (others - 1)) != 0 || closing != 0) return false;
      closing = at + static_cast<std::size_t>(std::countr_zero(others));
    }
    if constexpr (kFields) {
      for (; joints != 0; joints &= joints - 1) {
        const std::size_t q = at + static_cast<std::size_t>(std::countr_zero(joints));
        fields->push_back(FieldSpan{static_cast<std::uint32_t>(field_start - start),
                                    static_cast<std::uint32_t>(q - start), false});
        field_start = q + 3;
      }
    }
    if (!last) continue;
    const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(w.breaks));  // the break
    if (closing == 0 || closing + 1 != end) return false;
    if constexpr (kFields) {
      fields->push_back(FieldSpan{static_cast<std::uint32_t>(field_start - start),
                                  static_cast<std::uint32_t>(closing - start), false});
    }
    end_quoted_record(cursor, start, closing, rec);
    return true;
  }
}

// The scan of the records nearly every file is made of: every field quoted,
// the fields joined by '","', a quote inside a field written twice, a line
// break right after the last closing quote. Without a quote inside a cell
// the record is read from masks of 64 bytes at a time (scan_joined_record);
// with one it steps from quote to quote. Anything else (a break inside
// quotes, a byte other than a comma or a break after a closing quote, the
// input's last bytes) makes it give up, false and the cursor untouched, and
// the record is scanned by the general states below; where it succeeds it
// gives exactly what they would.
template <bool kFields, class Windows>
bool scan_quoted_record(RecordCursor& cursor, Windows& windows, std::vector<FieldSpan>* fields, RawRecord& rec) {
  const std::string_view in = cursor.input;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const std::size_t base = cursor.position;
  if (p[base] != '"') return false;
  if (scan_joined_record<kFields>(cursor, windows, fields, rec)) return true;
  if constexpr (kFields) fields->clear();
  std::size_t pos = base + 1, field_start = pos;
  bool doubled = false;
  if (pos + 66 > n) return false;
  detail::Window w = windows.at(pos);
  while (true) {
    // The bits of the window from `pos` on.
    const std::size_t skip = pos - w.base;
    const std::uint64_t ahead = ~std::uint64_t{0} << skip;
    const std::uint64_t quotes = w.quotes & ahead;
    if (quotes == 0) {
      if ((w.breaks & ahead) != 0) return false;  // a break inside quotes
      pos = w.base + 64;
      if (pos + 66 > n) return false;
      w = windows.at(pos);
      continue;
    }
    const int bit = std::countr_zero(quotes);
    const std::size_t q = w.base + static_cast<std::size_t>(bit);
    if ((w.breaks & ahead & ((std::uint64_t{1} << bit) - 1)) != 0) return false;
    if (q + 2 >= n) return false;
    const unsigned char next = p[q + 1];
    if (next == '"') {
      doubled = true;
      pos = q + 2;
    } else if (next == ',' && p[q + 2] == '"') {
      if constexpr (kFields) {
        fields->push_back(FieldSpan{static_cast<std::uint32_t>(field_start - base),
                                    static_cast<std::uint32_t>(q - base), doubled});
      }
      pos = field_start = q + 3;
      doubled = false;
    } else if (next == '\r' || next == '\n') {
      if constexpr (kFields) {
        fields->push_back(FieldSpan{static_cast<std::uint32_t>(field_start - base),
                                    static_cast<std::uint32_t>(q - base), doubled});
      }
      end_quoted_record(cursor, base, q, rec);
      return true;
    } else {
      return false;
    }
    if (pos - w.base >= 64) {
      if (pos + 66 > n) return false;
      w = windows.at(pos);
    }
  }
}

}  // namespace

namespace {

// The record scan. With `fields` it also lays out the record's fields exactly
// as field_spans would (offsets from the record's start), so the reader can
// cut a record once instead of twice.
// False, `rec` untouched, at the end of the input. (The record is written
// where the caller keeps it: returned as a whole, it would be read back
// wider than it was written, which stalls the CPU once a record.)
template <bool kFields, bool kShortcut, class Windows>
bool scan_record(RecordCursor& cursor, Windows& windows, std::vector<FieldSpan>* fields, RawRecord& rec) {
  const std::string_view in = cursor.input;
  const std::size_t n = in.size();
  if (cursor.finished || cursor.position > n) return false;
  if (cursor.position == n) {
    cursor.finished = true;
    return false;
  }
  if constexpr (kFields) fields->clear();
  if constexpr (kShortcut) {
    if (scan_quoted_record<kFields>(cursor, windows, fields, rec)) return true;
    if constexpr (kFields) fields->clear();
  }
  rec.start = cursor.position;
  const std::size_t base = rec.start;
  std::uint64_t inner_breaks = 0;
  std::size_t pos = cursor.position;
  std::size_t brk = n;  // where the record's content ends
  bool at_break = false;
  // The field being scanned: where it starts, whether it is one (a plain
  // scan after a closing quote only drops bytes), and whether quoted.
  std::size_t field_start = 0;
  bool in_field = false;
  bool doubled = false;
  auto close_field = [&](std::size_t end) {
    if constexpr (kFields) {
      if (in_field) {
        fields->push_back(FieldSpan{static_cast<std::uint32_t>(field_start - base),
                                    static_cast<std::uint32_t>(end - base), doubled});
      }
    }
    in_field = false;
  };

  bool regular = true;
  enum class State { FieldStart, Plain, Quoted } state = State::FieldStart;
  while (true) {
    if (state == State::FieldStart) {
      // pos < n here: every path that reaches a field start checks it.
      const char c = in[pos];
      if (c != '"') regular = false;
      if (c == '"') {
        ++pos;
        field_start = pos;
        in_field = true;
        doubled = false;
        state = State::Quoted;
      } else if (c == '\r' || c == '\n') {
        brk = pos;
        at_break = true;
        break;
      } else {
        field_start = pos;
        in_field = true;
        doubled = false;
        state = State::Plain;
      }
    } else if (state == State::Plain) {
      const std::size_t i = find_class(in, pos, 1 | 2);
      if (i == n) {
        close_field(n);
        break;
      }
      close_field(i);
      if (in[i] == ',') {
        pos = i + 1;
        if (pos == n) break;
        state = State::FieldStart;
      } else {
        brk = i;
        at_break = true;
        break;
      }
    } else {
      const std::size_t i = find_class(in, pos, 2 | 4);
      if (i == n) {
        regular = false;
        close_field(n);
        break;
      }
      if (in[i] == '"') {
        if (i + 1 < n && in[i + 1] == '"') {
          doubled = true;
          pos = i + 2;
        } else if (i + 2 < n && in[i + 1] == ',' && in[i + 2] == '"') {
          // The common case: a comma and the next quoted field follow.
          close_field(i);
          pos = i + 3;
          field_start = pos;
          in_field = true;
          doubled = false;
        } else {
          // Only a line break or the end may follow the last closing quote.
          if (i + 1 < n && in[i + 1] != '\r' && in[i + 1] != '\n') regular = false;
          close_field(i);
          pos = i + 1;
          state = State::Plain;
        }
        continue;
      }
      regular = false;  // a break inside quotes, or none closing them
      std::size_t after = i + 1;
      if (in[i] == '\r' && after < n && in[after] == '\n') ++after;
      if (starts_quoted_tag(in, after)) {
        close_field(i);
        brk = i;
        at_break = true;
        break;
      }
      ++inner_breaks;
      pos = after;
      if (pos >= n) {
        close_field(n);
        break;
      }
    }
  }

  if (at_break) {
    rec.content_end = brk;
    if (in[brk] == '\r') {
      if (brk + 1 < n && in[brk + 1] == '\n') {
        rec.terminator = Terminator::CrLf;
        rec.next = brk + 2;
      } else {
        rec.terminator = Terminator::Cr;
        rec.next = brk + 1;
      }
    } else {
      rec.terminator = Terminator::Lf;
      rec.next = brk + 1;
    }
  } else {
    rec.content_end = n;
    rec.next = n;
    rec.terminator = Terminator::EndOfInput;
  }
  rec.regular = regular;
  rec.line = cursor.line;
  cursor.line = saturating_add(saturating_add(cursor.line, 1), inner_breaks);
  cursor.position = rec.next;
  return true;
}

// One record cut at the cursor on its own, its windows worked out where
// the scan asks for them; none at the end of the input.
template <bool kFields, bool kShortcut>
std::optional<RawRecord> scan_record_at(RecordCursor& cursor, std::vector<FieldSpan>* fields) {
  DirectWindows windows(cursor.input);
  RawRecord rec;
  if (!scan_record<kFields, kShortcut>(cursor, windows, fields, rec)) return std::nullopt;
  return rec;
}

}  // namespace

// The text inside the last quotes opened before the first comma outside
// quotes, or the text before that comma when no quote opened.
std::string_view row_tag(std::string_view rec) {
  const std::size_t n = rec.size();
  std::size_t tag_start = 0;
  std::size_t tag_end = std::string_view::npos;
  bool in_quotes = false;
  bool opened = false;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const char c = rec[i];
    if (!in_quotes) {
      if (c == ',') break;
      if (c == '"') {
        in_quotes = true;
        opened = true;
        tag_start = i + 1;
        tag_end = std::string_view::npos;
      }
    } else if (c == '"') {
      if (i + 1 < n && rec[i + 1] == '"') {
        ++i;
      } else {
        in_quotes = false;
        tag_end = i;
      }
    }
  }
  if (!opened) return rec.substr(0, i);
  const std::size_t end = tag_end == std::string_view::npos ? i : tag_end;
  return rec.substr(tag_start, end - tag_start);
}

std::optional<RawRecord> next_record(RecordCursor& cursor) { return scan_record_at<false, true>(cursor, nullptr); }

bool RecordScanner::next(RawRecord& rec, std::vector<FieldSpan>& fields) {
  return scan_record<true, true>(cursor_, masks_, &fields, rec);
}

std::optional<RawRecord> detail::next_record_by_states(RecordCursor& cursor, std::vector<FieldSpan>& fields) {
  return scan_record_at<true, false>(cursor, &fields);
}

void field_spans(std::string_view rec, std::vector<FieldSpan>& out) {
  out.clear();
  const std::size_t n = rec.size();
  const char* p = rec.data();
  std::size_t pos = 0;
  while (pos < n) {
    if (p[pos] == '"') {
      FieldSpan f;
      f.start = static_cast<std::uint32_t>(pos + 1);
      std::size_t i = pos + 1;
      while (true) {
        const void* q = i < n ? std::memchr(p + i, '"', n - i) : nullptr;
        if (q == nullptr) {
          f.end = static_cast<std::uint32_t>(n);
          out.push_back(f);
          return;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(q) - p);
        if (i + 1 < n && p[i + 1] == '"') {
          f.doubled = true;
          i += 2;
          continue;
        }
        break;
      }
      f.end = static_cast<std::uint32_t>(i);
      out.push_back(f);
      std::size_t after = i + 1;
      if (after < n && p[after] == ',') {
        pos = after + 1;
      } else {
        const void* c = after < n ? std::memchr(p + after, ',', n - after) : nullptr;
        pos = c == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(c) - p) + 1;
      }
    } else {
      const void* c = std::memchr(p + pos, ',', n - pos);
      std::size_t end = c == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(c) - p);
      out.push_back(FieldSpan{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(end), false});
      pos = end + 1;
    }
  }
}

void unescape_append(std::string_view text, std::string& out) {
  while (!text.empty()) {
    const std::size_t q = text.find('"');
    if (q == std::string_view::npos) {
      out += text;
      return;
    }
    out.append(text.data(), q + 1);
    // The quote is kept; its double, when there is one, is dropped.
    text.remove_prefix(q + 1 < text.size() && text[q + 1] == '"' ? q + 2 : q + 1);
  }
}

std::string unescape_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  unescape_append(text, out);
  return out;
}

std::string field_text(std::string_view record, const FieldSpan& span) {
  std::string_view raw = record.substr(span.start, span.end - span.start);
  return span.doubled ? unescape_field(raw) : std::string(raw);
}

std::vector<std::string> fields_after_tag(std::string_view record, const std::vector<FieldSpan>& spans) {
  std::vector<std::string> out;
  if (spans.size() < 2) return out;
  out.reserve(spans.size() - 1);
  for (std::size_t i = 1; i < spans.size(); ++i) out.push_back(field_text(record, spans[i]));
  return out;
}

std::vector<std::string> split_fields(std::string_view line) {
  std::vector<FieldSpan> spans;
  field_spans(line, spans);
  std::vector<std::string> out;
  out.reserve(spans.size());
  for (const auto& s : spans) out.push_back(field_text(line, s));
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> line_field_positions(std::string_view line,
                                                                            std::uint32_t column) {
  std::vector<FieldSpan> spans;
  field_spans(line, spans);
  const std::uint64_t wanted = static_cast<std::uint64_t>(column) + 1;
  if (wanted >= spans.size()) return std::nullopt;
  const FieldSpan& f = spans[wanted];
  const auto start = static_cast<std::uint32_t>(char_count(line.substr(0, f.start)));
  const auto len = static_cast<std::uint32_t>(char_count(line.substr(f.start, f.end - f.start)));
  return std::make_pair(start, start + len);
}

std::string escape_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

}  // namespace borelith
