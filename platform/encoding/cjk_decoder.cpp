// The multi-byte decoders of the standard (gb18030, which GBK shares, Big5,
// EUC-JP, ISO-2022-JP, Shift_JIS, EUC-KR), written from its decode
// algorithms over its indexes (cjk_index_tables_internal.h).
//
// Where the standard "prepends" bytes to its input queue, the bytes it
// prepends are always the ones just read, so the decoders step back in the
// input instead: a lead byte whose trail makes no character gives one
// U+FFFD, and an ASCII trail is then read again, exactly once, as itself.
// Every step back leaves at least the lead byte consumed, so each loop ends.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cjk_index_tables_internal.h"
#include "decoder_internal.h"

namespace borelith::detail {
namespace {

constexpr bool within(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// The code point of `pointer` in an index, 0 for none.
template <class T>
std::uint32_t lookup(const T* index, std::size_t size, std::size_t pointer) {
  return pointer < size ? index[pointer] : 0;
}

// The code point of a four-byte gb18030 pointer, 0 for none.
std::uint32_t gb18030_range_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  std::size_t lo = 0, hi = kGb18030RangeCount;  // the last range starting at or before pointer
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (kGb18030Ranges[mid].pointer <= pointer) lo = mid; else hi = mid;
  }
  return kGb18030Ranges[lo].code_point + pointer - kGb18030Ranges[lo].pointer;
}

// What the multi-byte loops share: the output, whether anything was
// replaced, and the ASCII stretches copied whole.
class Output {
 public:
  Output(std::string_view in, std::string& out) : in_(in), sink_(out) {}

  void put(std::uint32_t cp) {
    if (cp < 0x10000) sink_.put_bmp(cp); else sink_.put_supplementary(cp);
  }
  void error() {
    sink_.put_replacement();
    replaced_ = true;
  }
  // Copies the ASCII stretch at i and returns its end.
  std::size_t ascii_run(const unsigned char* s, std::size_t i) {
    const std::size_t k = ascii_prefix(s + i, in_.size() - i);
    sink_.put_bytes(in_.data() + i, k);
    return i + k;
  }
  bool replaced() const { return replaced_; }

 private:
  std::string_view in_;
  Utf8Sink sink_;
  bool replaced_ = false;
};

// Runs `step` over the bytes after the ASCII prefix (appended with one
// copy); `step` takes the position of a byte of 0x80 or above and returns
// the position after what it decoded.
template <class Step>
bool decode_with(std::string_view in, std::string& out, Step step) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const std::size_t ascii = ascii_prefix(s, n);
  if (ascii == n) {
    out.append(in);
    return false;
  }
  Output o(in, out);
  std::size_t i = o.ascii_run(s, 0);
  while (i < n) i = s[i] < 0x80 ? o.ascii_run(s, i) : step(o, s, n, i);
  return o.replaced();
}

// A lead byte at i whose pair with the trail at i + 1 gave code point cp (0:
// none): the character, or U+FFFD with an ASCII trail left to be read again.
std::size_t pair_end(Output& o, const unsigned char* s, std::size_t i, std::uint32_t cp) {
  if (cp != 0) {
    o.put(cp);
    return i + 2;
  }
  o.error();
  return s[i + 1] < 0x80 ? i + 1 : i + 2;
}

}  // namespace

bool decode_gb18030(std::string_view in, std::string& out) {
  return decode_with(in, out, [](Output& o, const unsigned char* s, std::size_t n, std::size_t i) -> std::size_t {
    const unsigned b = s[i];
    if (b == 0x80) {
      o.put(0x20AC);
      return i + 1;
    }
    if (b == 0xFF || i + 1 == n) {  // no lead, or a lead at the end
      o.error();
      return i + 1;
    }
    const unsigned b2 = s[i + 1];
    if (within(b2, 0x30, 0x39)) {  // four bytes: lead, digit, lead, digit
      if (i + 2 == n) {
        o.error();
        return n;
      }
      const unsigned b3 = s[i + 2];
      if (!within(b3, 0x81, 0xFE)) {
        o.error();
        return i + 1;
      }
      if (i + 3 == n) {
        o.error();
        return n;
      }
      const unsigned b4 = s[i + 3];
      if (!within(b4, 0x30, 0x39)) {
        o.error();
        return i + 1;
      }
      const std::uint32_t pointer = (b - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
      if (const std::uint32_t cp = gb18030_range_code_point(pointer); cp != 0) o.put(cp); else o.error();
      return i + 4;
    }
    std::uint32_t cp = 0;
    if (within(b2, 0x40, 0x7E) || within(b2, 0x80, 0xFE))
      cp = lookup(kIndexGb18030, kIndexGb18030Size, (b - 0x81) * 190 + (b2 - (b2 < 0x7F ? 0x40 : 0x41)));
    return pair_end(o, s, i, cp);
  });
}

bool decode_big5(std::string_view in, std::string& out) {
  return decode_with(in, out, [](Output& o, const unsigned char* s, std::size_t n, std::size_t i) -> std::size_t {
    const unsigned b = s[i];
    if (!within(b, 0x81, 0xFE) || i + 1 == n) {
      o.error();
      return i + 1;
    }
    const unsigned b2 = s[i + 1];
    if (!within(b2, 0x40, 0x7E) && !within(b2, 0xA1, 0xFE)) return pair_end(o, s, i, 0);
    const std::size_t pointer = (b - 0x81) * 157 + (b2 - (b2 < 0x7F ? 0x40 : 0x62));
    // Four pointers stand for a letter and a combining mark.
    if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166) {
      o.put(pointer < 1164 ? 0x00CA : 0x00EA);
      o.put(pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);
      return i + 2;
    }
    return pair_end(o, s, i, lookup(kIndexBig5, kIndexBig5Size, pointer));
  });
}

bool decode_euc_jp(std::string_view in, std::string& out) {
  return decode_with(in, out, [](Output& o, const unsigned char* s, std::size_t n, std::size_t i) -> std::size_t {
    const unsigned b = s[i];
    if ((b != 0x8E && b != 0x8F && !within(b, 0xA1, 0xFE)) || i + 1 == n) {
      o.error();
      return i + 1;
    }
    const unsigned b2 = s[i + 1];
    if (b == 0x8E && within(b2, 0xA1, 0xDF)) {  // half-width katakana
      o.put(0xFF61 - 0xA1 + b2);
      return i + 2;
    }
    if (b == 0x8F && within(b2, 0xA1, 0xFE)) {  // JIS X 0212: the pair after 8F
      if (i + 2 == n) {
        o.error();
        return n;
      }
      const unsigned b3 = s[i + 2];
      std::uint32_t cp = 0;
      if (within(b3, 0xA1, 0xFE)) cp = lookup(kIndexJis0212, kIndexJis0212Size, (b2 - 0xA1) * 94 + (b3 - 0xA1));
      return pair_end(o, s, i + 1, cp);
    }
    std::uint32_t cp = 0;
    if (within(b, 0xA1, 0xFE) && within(b2, 0xA1, 0xFE))
      cp = lookup(kIndexJis0208, kIndexJis0208Size, (b - 0xA1) * 94 + (b2 - 0xA1));
    return pair_end(o, s, i, cp);
  });
}

bool decode_shift_jis(std::string_view in, std::string& out) {
  return decode_with(in, out, [](Output& o, const unsigned char* s, std::size_t n, std::size_t i) -> std::size_t {
    const unsigned b = s[i];
    if (b == 0x80) {
      o.put(0x80);
      return i + 1;
    }
    if (within(b, 0xA1, 0xDF)) {  // half-width katakana
      o.put(0xFF61 - 0xA1 + b);
      return i + 1;
    }
    if ((!within(b, 0x81, 0x9F) && !within(b, 0xE0, 0xFC)) || i + 1 == n) {
      o.error();
      return i + 1;
    }
    const unsigned b2 = s[i + 1];
    if (!within(b2, 0x40, 0x7E) && !within(b2, 0x80, 0xFC)) return pair_end(o, s, i, 0);
    const std::size_t pointer = (b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + (b2 - (b2 < 0x7F ? 0x40 : 0x41));
    if (pointer >= 8836 && pointer <= 10715) {  // the user-defined area maps to private use
      o.put(0xE000 - 8836 + static_cast<std::uint32_t>(pointer));
      return i + 2;
    }
    return pair_end(o, s, i, lookup(kIndexJis0208, kIndexJis0208Size, pointer));
  });
}

bool decode_euc_kr(std::string_view in, std::string& out) {
  return decode_with(in, out, [](Output& o, const unsigned char* s, std::size_t n, std::size_t i) -> std::size_t {
    const unsigned b = s[i];
    if (!within(b, 0x81, 0xFE) || i + 1 == n) {
      o.error();
      return i + 1;
    }
    const unsigned b2 = s[i + 1];
    std::uint32_t cp = 0;
    if (within(b2, 0x41, 0xFE)) cp = lookup(kIndexEucKr, kIndexEucKrSize, (b - 0x81) * 190 + (b2 - 0x41));
    return pair_end(o, s, i, cp);
  });
}

// ISO-2022-JP switches between character sets with escape sequences, so an
// ASCII byte is not always itself: it runs the standard's state machine
// byte by byte.
bool decode_iso_2022_jp(std::string_view in, std::string& out) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  Output o(in, out);
  State state = State::Ascii;
  State output_state = State::Ascii;
  unsigned lead = 0;
  bool output_flag = false;  // an escape sequence was the last thing read
  std::size_t i = 0;
  for (;;) {
    const bool end = i == n;
    const unsigned b = end ? 0 : s[i];
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        if (end) return o.replaced();
        ++i;
        if (b == 0x1B) {
          state = State::EscapeStart;
          break;
        }
        output_flag = false;
        if (state == State::LeadByte) {
          if (within(b, 0x21, 0x7E)) {
            lead = b;
            state = State::TrailByte;
          } else {
            o.error();
          }
        } else if (state == State::Katakana) {
          if (within(b, 0x21, 0x5F)) o.put(0xFF61 - 0x21 + b); else o.error();
        } else if (b >= 0x80 || b == 0x0E || b == 0x0F) {
          o.error();
        } else if (state == State::Roman && b == 0x5C) {
          o.put(0x00A5);
        } else if (state == State::Roman && b == 0x7E) {
          o.put(0x203E);
        } else {
          o.put(b);
        }
        break;
      case State::TrailByte:
        state = State::LeadByte;
        if (end) {  // the end is read again in the lead state
          o.error();
          break;
        }
        ++i;
        if (b == 0x1B) {
          state = State::EscapeStart;
          o.error();
        } else if (within(b, 0x21, 0x7E)) {
          const std::uint32_t cp = lookup(kIndexJis0208, kIndexJis0208Size, (lead - 0x21) * 94 + (b - 0x21));
          if (cp != 0) o.put(cp); else o.error();
        } else {
          o.error();
        }
        break;
      case State::EscapeStart:
        if (!end && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = State::Escape;
          ++i;
          break;
        }
        // Not an escape: the byte is read again in the state before it.
        output_flag = false;
        state = output_state;
        o.error();
        break;
      case State::Escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        if (!end && l == 0x28 && b == 0x42) next = State::Ascii;
        if (!end && l == 0x28 && b == 0x4A) next = State::Roman;
        if (!end && l == 0x28 && b == 0x49) next = State::Katakana;
        if (!end && l == 0x24 && (b == 0x40 || b == 0x42)) next = State::LeadByte;
        if (next) {
          ++i;
          state = output_state = *next;
          // Two escapes in a row put nothing between them: an error.
          if (output_flag) o.error();
          output_flag = true;
          break;
        }
        // Not a known escape: its second and third bytes are read again.
        --i;
        output_flag = false;
        state = output_state;
        o.error();
        break;
      }
    }
  }
}

}  // namespace borelith::detail
