// The multi-byte decoders against the standard's decode algorithms written
// out here as the standard states them: a handler that takes one byte (or
// the end of the queue) at a time from an I/O queue, may prepend bytes to
// it, and returns a code point, an error, "continue" or "finished". Both read
// the same generated indexes; the indexes themselves are checked against
// their source by encoding_tables_test.
#include "borelith/platform/encoding.h"
#include "borelith/platform/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cjk_index_tables_internal.h"

namespace borelith {
namespace {

using namespace detail;

// kEnd lies outside 0..255, so a handler can tell the end of the queue from any byte; kError lies
// above every Unicode code point, so it can never collide with a character that is emitted.
constexpr int kEnd = -1;  // end-of-queue
constexpr std::uint32_t kError = 0xFFFFFFFF;

// A FIFO of bytes. Once it is empty, read keeps returning kEnd, so a handler that has reported an
// error at the end is handed the end again on the next call.
struct Queue {
  std::deque<int> bytes;
  int read() {
    if (bytes.empty()) return kEnd;
    const int b = bytes.front();
    bytes.pop_front();
    return b;
  }
  // Inserts the items in their given order ahead of what remains, so the next read returns the
  // first of them. The decoders use this to have just-read bytes read again.
  void prepend(std::initializer_list<int> items) { bytes.insert(bytes.begin(), items); }
};

// Continue consumes a byte with no output, Emit carries one or more code points, and Finished ends
// reference_decode's loop.
enum class Step { Continue, Finished, Emit };

// code_points holds two entries only for Big5's letter-plus-mark pointers; every other Emit holds
// exactly one.
struct Result {
  Step step;
  std::vector<std::uint32_t> code_points;  // kError for an error
};

Result go_on() { return {Step::Continue, {}}; }
Result finished() { return {Step::Finished, {}}; }
Result error() { return {Step::Emit, {kError}}; }
Result emit(std::uint32_t cp) { return {Step::Emit, {cp}}; }
// The indexes use 0 for "no code point", so a lookup that returns 0 becomes an error.
Result emit_or_error(std::uint32_t cp) { return cp == 0 ? error() : emit(cp); }

// Both bounds are inclusive. ascii(kEnd) is false, so the end of the queue is never prepended as
// an ASCII trail.
bool range(int b, int lo, int hi) { return b >= lo && b <= hi; }
bool ascii(int b) { return range(b, 0x00, 0x7F); }

template <class T>
std::uint32_t index_code_point(const T* index, std::size_t size, long pointer) {
  // Handlers pass -1 as "no pointer". Both -1 and any pointer past the end of the index come back
  // as 0.
  return pointer >= 0 && static_cast<std::size_t>(pointer) < size ? index[pointer] : 0;
}

// This is the same mapping as the decoder's, but it finds the last range starting at or before the
// pointer by a linear scan rather than a binary search, so a search fault would show as a
// disagreement.
std::uint32_t gb18030_ranges_code_point(long pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return static_cast<std::uint32_t>(0x10000 + pointer - 189000);
  std::size_t last = 0;
  for (std::size_t k = 0; k < kGb18030RangeCount; ++k)
    if (kGb18030Ranges[k].pointer <= pointer) last = k;
  return static_cast<std::uint32_t>(kGb18030Ranges[last].code_point + pointer - kGb18030Ranges[last].pointer);
}

// first, second and third hold the pending bytes of a sequence, with 0 meaning empty. This works
// because a held lead is at least 0x81 and a held digit at least 0x30.
struct Gb18030 {
  int first = 0, second = 0, third = 0;
  Result handle(Queue& q, int b) {
    // At the end with nothing pending, decoding finishes. At the end mid-sequence, one error is
    // reported and the state is cleared, so the next kEnd finishes.
    if (b == kEnd && first == 0 && second == 0 && third == 0) return finished();
    if (b == kEnd) {
      first = second = third = 0;
      return error();
    }
    if (third != 0) {
      if (!range(b, 0x30, 0x39)) {
        // A non-digit fourth byte puts the second, third and fourth bytes back. Only the first
        // lead is consumed by the error.
        q.prepend({second, third, b});
        first = second = third = 0;
        return error();
      }
      // Worked example: 84 31 A4 39 gives 3·12600 + 1·1260 + 35·10 + 9 = 39419, the last pointer
      // before the gap that the range lookup rejects.
      const long pointer =
          ((first - 0x81) * (10 * 126 * 10)) + ((second - 0x30) * (10 * 126)) + ((third - 0x81) * 10) + b - 0x30;
      const std::uint32_t cp = gb18030_ranges_code_point(pointer);
      first = second = third = 0;
      return emit_or_error(cp);
    }
    if (second != 0) {
      if (range(b, 0x81, 0xFE)) {
        third = b;
        return go_on();
      }
      // The second byte is a digit but the third is not a lead, so both are read again after the
      // error.
      q.prepend({second, b});
      first = second = 0;
      return error();
    }
    if (first != 0) {
      if (range(b, 0x30, 0x39)) {
        second = b;
        return go_on();
      }
      const int lead = first;
      long pointer = -1;
      first = 0;
      // The offset skips 0x7F, giving 190 trails per lead. For example, lead 81 with trail 80
      // gives pointer 0x80 − 0x41 = 63.
      const int offset = b < 0x7F ? 0x40 : 0x41;
      if (range(b, 0x40, 0x7E) || range(b, 0x80, 0xFE)) pointer = (lead - 0x81) * 190 + (b - offset);
      const std::uint32_t cp = index_code_point(kIndexGb18030, kIndexGb18030Size, pointer);
      if (cp != 0) return emit(cp);
      // Only an ASCII trail goes back to be read again; a trail of 0x80 or above is swallowed with
      // its lead.
      if (ascii(b)) q.prepend({b});
      return error();
    }
    if (ascii(b)) return emit(static_cast<std::uint32_t>(b));
    // A lone 0x80 is the euro sign, 0x81..FE open a sequence, and 0xFF is always an error.
    if (b == 0x80) return emit(0x20AC);
    if (range(b, 0x81, 0xFE)) {
      first = b;
      return go_on();
    }
    return error();
  }
};

struct Big5 {
  int lead = 0;
  Result handle(Queue& q, int b) {
    // The end check comes before the trail logic, so a lead at the end yields exactly one error
    // before finishing.
    if (b == kEnd && lead != 0) {
      lead = 0;
      return error();
    }
    if (b == kEnd) return finished();
    if (lead != 0) {
      const int l = lead;
      long pointer = -1;
      lead = 0;
      // Trails 40..7E give 0..62 and A1..FE give 63..156, which makes 157 per lead. For example,
      // 88 62 gives 7·157 + 34 = 1133.
      const int offset = b < 0x7F ? 0x40 : 0x62;
      if (range(b, 0x40, 0x7E) || range(b, 0xA1, 0xFE)) pointer = (l - 0x81) * 157 + (b - offset);
      // These four pointers each emit two code points in one Result, which is why Result carries a
      // vector.
      switch (pointer) {
        case 1133: return {Step::Emit, {0x00CA, 0x0304}};
        case 1135: return {Step::Emit, {0x00CA, 0x030C}};
        case 1164: return {Step::Emit, {0x00EA, 0x0304}};
        case 1166: return {Step::Emit, {0x00EA, 0x030C}};
        default: break;
      }
      const std::uint32_t cp = index_code_point(kIndexBig5, kIndexBig5Size, pointer);
      if (cp != 0) return emit(cp);
      if (ascii(b)) q.prepend({b});
      return error();
    }
    if (ascii(b)) return emit(static_cast<std::uint32_t>(b));
    if (range(b, 0x81, 0xFE)) {
      lead = b;
      return go_on();
    }
    return error();
  }
};

struct EucJp {
  // After 8F, the byte that follows becomes the lead and jis0212 is set, so the third byte is
  // looked up in the JIS X 0212 index rather than JIS X 0208.
  bool jis0212 = false;
  int lead = 0;
  Result handle(Queue& q, int b) {
    if (b == kEnd && lead != 0) {
      lead = 0;
      return error();
    }
    if (b == kEnd) return finished();
    // For example, 8E A1 gives U+FF61, the first half-width katakana.
    if (lead == 0x8E && range(b, 0xA1, 0xDF)) {
      lead = 0;
      return emit(static_cast<std::uint32_t>(0xFF61 - 0xA1 + b));
    }
    if (lead == 0x8F && range(b, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = b;
      return go_on();
    }
    // This branch also catches an 8F lead with an out-of-range second byte: 0x8F is not in A1..FE,
    // so cp stays 0 and an error follows.
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      std::uint32_t cp = 0;
      if (range(l, 0xA1, 0xFE) && range(b, 0xA1, 0xFE)) {
        const long pointer = (l - 0xA1) * 94 + b - 0xA1;
        cp = jis0212 ? index_code_point(kIndexJis0212, kIndexJis0212Size, pointer)
                     : index_code_point(kIndexJis0208, kIndexJis0208Size, pointer);
      }
      // The flag is cleared whatever the outcome, so the next character reverts to JIS X 0208.
      jis0212 = false;
      if (cp != 0) return emit(cp);
      if (ascii(b)) q.prepend({b});
      return error();
    }
    if (ascii(b)) return emit(static_cast<std::uint32_t>(b));
    if (b == 0x8E || b == 0x8F || range(b, 0xA1, 0xFE)) {
      lead = b;
      return go_on();
    }
    return error();
  }
};

struct ShiftJis {
  int lead = 0;
  Result handle(Queue& q, int b) {
    if (b == kEnd && lead != 0) {
      lead = 0;
      return error();
    }
    if (b == kEnd) return finished();
    if (lead != 0) {
      const int l = lead;
      long pointer = -1;
      lead = 0;
      const int offset = b < 0x7F ? 0x40 : 0x41;
      // Leads E0..FC continue where 81..9F stop: 0xE0 − 0xC1 = 31 = 0x9F − 0x81 + 1. Each lead has
      // 188 trails (63 below 0x7F, 125 above).
      const int lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      if (range(b, 0x40, 0x7E) || range(b, 0x80, 0xFC)) pointer = (l - lead_offset) * 188 + b - offset;
      // Pointers 8836..10715 map to U+E000..U+E757. A pointer of -1 fails the range test and falls
      // through to an error.
      if (range(pointer, 8836, 10715)) return emit(static_cast<std::uint32_t>(0xE000 - 8836 + pointer));
      const std::uint32_t cp = index_code_point(kIndexJis0208, kIndexJis0208Size, pointer);
      if (cp != 0) return emit(cp);
      if (ascii(b)) q.prepend({b});
      return error();
    }
    // A lone 0x80 emits U+0080.
    if (ascii(b) || b == 0x80) return emit(static_cast<std::uint32_t>(b));
    if (range(b, 0xA1, 0xDF)) return emit(static_cast<std::uint32_t>(0xFF61 - 0xA1 + b));
    if (range(b, 0x81, 0x9F) || range(b, 0xE0, 0xFC)) {
      lead = b;
      return go_on();
    }
    return error();
  }
};

struct EucKr {
  int lead = 0;
  Result handle(Queue& q, int b) {
    if (b == kEnd && lead != 0) {
      lead = 0;
      return error();
    }
    if (b == kEnd) return finished();
    if (lead != 0) {
      const int l = lead;
      long pointer = -1;
      lead = 0;
      // Trails 41..FE give 190 pointers per lead.
      if (range(b, 0x41, 0xFE)) pointer = (l - 0x81) * 190 + (b - 0x41);
      const std::uint32_t cp = index_code_point(kIndexEucKr, kIndexEucKrSize, pointer);
      if (cp != 0) return emit(cp);
      if (ascii(b)) q.prepend({b});
      return error();
    }
    if (ascii(b)) return emit(static_cast<std::uint32_t>(b));
    if (range(b, 0x81, 0xFE)) {
      lead = b;
      return go_on();
    }
    return error();
  }
};

struct Iso2022Jp {
  enum State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  State state = Ascii, output_state = Ascii;
  int lead = 0;
  // This flag is true right after an escape switched the state. A second switching escape before
  // any other byte reports an error.
  bool output = false;
  Result handle(Queue& q, int b) {
    switch (state) {
      case Ascii:
        // The comma expressions set the state, then return the result.
        if (b == 0x1B) return state = EscapeStart, go_on();
        if (range(b, 0x00, 0x7F) && b != 0x0E && b != 0x0F) return output = false, emit(static_cast<std::uint32_t>(b));
        if (b == kEnd) return finished();
        return output = false, error();
      case Roman:
        if (b == 0x1B) return state = EscapeStart, go_on();
        if (b == 0x5C) return output = false, emit(0x00A5);
        if (b == 0x7E) return output = false, emit(0x203E);
        if (range(b, 0x00, 0x7F) && b != 0x0E && b != 0x0F) return output = false, emit(static_cast<std::uint32_t>(b));
        if (b == kEnd) return finished();
        return output = false, error();
      case Katakana:
        if (b == 0x1B) return state = EscapeStart, go_on();
        if (range(b, 0x21, 0x5F)) return output = false, emit(static_cast<std::uint32_t>(0xFF61 - 0x21 + b));
        if (b == kEnd) return finished();
        return output = false, error();
      case LeadByte:
        if (b == 0x1B) return state = EscapeStart, go_on();
        if (range(b, 0x21, 0x7E)) {
          output = false;
          lead = b;
          state = TrailByte;
          return go_on();
        }
        if (b == kEnd) return finished();
        return output = false, error();
      case TrailByte:
        // ESC in the middle of a pair abandons the lead with an error, and the ESC starts an
        // escape sequence.
        if (b == 0x1B) return state = EscapeStart, error();
        if (range(b, 0x21, 0x7E)) {
          state = LeadByte;
          const long pointer = (lead - 0x21) * 94 + b - 0x21;
          return emit_or_error(index_code_point(kIndexJis0208, kIndexJis0208Size, pointer));
        }
        state = LeadByte;
        // The error comes first; the end is then read again in LeadByte, where it finishes.
        if (b == kEnd) q.prepend({kEnd});
        return error();
      case EscapeStart:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = Escape;
          return go_on();
        }
        // The byte after a bare ESC, or the end, is read again in the state that was active before
        // the ESC.
        q.prepend({b});
        output = false;
        state = output_state;
        return error();
      case Escape: {
        const int l = lead;
        lead = 0;
        // -1 means no known escape; every State value is non-negative.
        int next = -1;
        if (l == 0x28 && b == 0x42) next = Ascii;
        if (l == 0x28 && b == 0x4A) next = Roman;
        if (l == 0x28 && b == 0x49) next = Katakana;
        if (l == 0x24 && (b == 0x40 || b == 0x42)) next = LeadByte;
        if (next >= 0) {
          state = output_state = static_cast<State>(next);
          const bool was = output;
          output = true;
          return was ? error() : go_on();
        }
        // For an unknown escape, the ESC is consumed, and its second and third bytes are read
        // again in the previous state.
        q.prepend({l, b});
        output = false;
        state = output_state;
        return error();
      }
    }
    // Every state returns inside the switch, so this line is not reached.
    return error();
  }
};

// Runs a handler over the input as the standard's "decode" does; U+FFFD for
// every error.
template <class Handler>
std::string reference_decode(std::string_view input, bool& replaced) {
  // This pulls one read per call until the handler reports Finished. Every kError becomes U+FFFD
  // and sets replaced.
  Handler h;
  Queue q;
  for (unsigned char c : input) q.bytes.push_back(c);
  std::string out;
  replaced = false;
  for (;;) {
    const Result r = h.handle(q, q.read());
    if (r.step == Step::Finished) break;
    for (std::uint32_t cp : r.code_points) {
      if (cp == kError) replaced = true;
      append_utf8(out, cp == kError ? 0xFFFD : static_cast<char32_t>(cp));
    }
  }
  return out;
}

using ReferenceFn = std::string (*)(std::string_view, bool&);

struct Label {
  std::string_view label;
  ReferenceFn reference;
};

// gbk and gb18030 share a decode algorithm. The tests below pick entries by position ([1] gb18030,
// [3] euc-jp, [4] iso-2022-jp), so reordering this table would change what they test.
const Label kLabels[] = {
    {"gbk", reference_decode<Gb18030>},       {"gb18030", reference_decode<Gb18030>},
    {"big5", reference_decode<Big5>},         {"euc-jp", reference_decode<EucJp>},
    {"iso-2022-jp", reference_decode<Iso2022Jp>}, {"shift_jis", reference_decode<ShiftJis>},
    {"euc-kr", reference_decode<EucKr>},
};

// Prints bytes as uppercase hex, each followed by a space, so the failure message reads naturally
// around "as ".
std::string hex(std::string_view s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

// Decodes each input with the label's decoder and its reference; stops at
// the first difference.
class Agreement {
 public:
  // The result of encoding_for_label is dereferenced without a check, so every label here must be
  // one it recognizes.
  explicit Agreement(const Label& l) : label_(l), decoder_(*encoding_for_label(l.label)) {}

  bool check(std::string_view in) {
    bool want_replaced = false;
    const std::string want = label_.reference(in, want_replaced);
    // The "kept" prefix verifies that decode_append appends and leaves existing content in place;
    // substr(4) strips the prefix for the message.
    std::string got = "kept";
    const bool replaced = decoder_.decode_append(in, got);
    // Both the text and the replaced flag must match the reference.
    if (got == "kept" + want && replaced == want_replaced) return true;
    ADD_FAILURE() << label_.label << " decodes " << hex(in) << "as " << hex(got.substr(4)) << "(replaced "
                  << replaced << "), the standard as " << hex(want) << "(replaced " << want_replaced << ")";
    return false;
  }

 private:
  const Label& label_;
  Decoder decoder_;
};

// Every byte alone, every pair of bytes, and every pair before a quote and
// a comma (a trail read twice would swallow the quote that closes a field).
TEST(CjkDecoders, EveryPairAgreesWithTheStandard) {
  // Each label gets 256 single bytes plus 256·256 pairs, each with and without the quote-comma
  // tail. The test returns at the first failure.
  for (const Label& l : kLabels) {
    Agreement a(l);
    for (int x = 0; x < 256; ++x) {
      std::string in(1, static_cast<char>(x));
      if (!a.check(in)) return;
      for (int y = 0; y < 256; ++y) {
        in.resize(1);
        in += static_cast<char>(y);
        if (!a.check(in)) return;
        in += "\",";
        if (!a.check(in)) return;
      }
    }
  }
}

// Sequences longer than a pair: the JIS X 0212 triples of EUC-JP, the
// four-byte gb18030 sequences (every pointer of the ranges, and every
// third byte after a lead and a digit), and each pair in every mode that
// ISO-2022-JP's escape sequences switch to.
TEST(CjkDecoders, LongerSequencesAgreeWithTheStandard) {
  // The trailing 'A' checks that ASCII after a bad or truncated triple is read exactly once.
  Agreement euc_jp(kLabels[3]);
  for (int y = 0; y < 256; ++y)
    for (int z = 0; z < 256; ++z)
      if (!euc_jp.check(std::string{'\x8F', static_cast<char>(y), static_cast<char>(z), 'A'})) return;

  Agreement gb18030(kLabels[1]);
  // This inverts the pointer formula, with digits in base 10 and third bytes in base 126. For
  // example, p = 0 gives 81 30 81 30.
  const auto four = [](long pointer) {
    std::string s(4, '\0');
    s[3] = static_cast<char>(0x30 + pointer % 10);
    pointer /= 10;
    s[2] = static_cast<char>(0x81 + pointer % 126);
    pointer /= 126;
    s[1] = static_cast<char>(0x30 + pointer % 10);
    pointer /= 10;
    s[0] = static_cast<char>(0x81 + pointer);
    return s;
  };
  // This covers every range pointer through 39419, plus ten pointers into the gap.
  for (long p = 0; p < 39420 + 10; ++p)
    if (!gb18030.check(four(p))) return;
  // Samples every 997th pointer, from ten below 189000 to past 1237575, so both ends of the
  // supplementary area and invalid pointers beyond it are exercised.
  for (long p = 189000 - 10; p <= 1237575 + 10; p += 997)
    if (!gb18030.check(four(p))) return;
  for (int lead : {0x81, 0x84, 0x85, 0x90, 0xE3, 0xFE})
    for (int digit : {0x30, 0x39})
      for (int third = 0; third < 256; ++third)
        for (int fourth : {0x30, 0x39, 0x22, 0x81, 0xFF})
          for (std::string_view tail : {"", "\","})
            if (!gb18030.check(std::string{static_cast<char>(lead), static_cast<char>(digit),
                                           static_cast<char>(third), static_cast<char>(fourth)} +
                               std::string(tail)))
              return;

  Agreement iso(kLabels[4]);
  // The escapes include the four that switch modes, three truncated ones and two switches in a
  // row.
  for (std::string_view escape : {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B", "\x1B$", "\x1B(",
                                  "\x1B$B\x1B(B"})
    for (int x = 0; x < 256; ++x)
      for (int y = 0; y < 256; ++y)
        if (!iso.check(std::string(escape) + static_cast<char>(x) + static_cast<char>(y))) return;
}

// Random mixtures of valid characters, stray and truncated sequences and
// ASCII runs, so that errors land at varied places around the ASCII fast
// path and across ISO-2022-JP's modes.
TEST(CjkDecoders, RandomInputsAgreeWithTheStandard) {
  const std::string_view pieces[] = {
      "abc", "\",\"", "\x1B$B", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B", "\x8E", "\x8F", "\xA4\xA4",
      "\x81\x30\x81\x30", "\x95\x32\x82\x36", "\xC7\xD1", "\x93\xFA", "\x88\x62", "\x80", "\xFF",
  };
  // A fixed seed makes every failure reproducible.
  std::mt19937 rng(20250131);
  for (const Label& l : kLabels) {
    Agreement a(l);
    for (int round = 0; round < 4000; ++round) {
      std::string in;
      // Zero parts is allowed, so the empty input is also checked.
      const int parts = static_cast<int>(rng() % 10);
      for (int p = 0; p < parts; ++p) {
        // About one part in three is an arbitrary byte; the rest are pieces that start or break
        // sequences.
        if (rng() % 3 == 0) {
          in += static_cast<char>(rng() % 256);
        } else {
          in += pieces[rng() % std::size(pieces)];
        }
      }
      if (!a.check(in)) return;
    }
  }
}

}  // namespace
}  // namespace borelith
