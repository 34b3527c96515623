#include "borelith/platform/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace borelith {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr std::size_t kEncodingCount = static_cast<std::size_t>(EncodingId::XUserDefined) + 1;

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// Appends the UTF-8 form of code point cp.
std::string u8(char32_t cp) {
  std::string r;
  if (cp < 0x80) {
    r += static_cast<char>(cp);
  } else if (cp < 0x800) {
    r += static_cast<char>(0xC0 | (cp >> 6));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    r += static_cast<char>(0xE0 | (cp >> 12));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (cp >> 18));
    r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return r;
}

TEST(EncodingLabel, LooksUpTheStandardTable) {
  struct Case {
    std::string_view label;
    std::string_view name;  // empty: unknown label
  };
  const Case cases[] = {
      {"utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"latin1", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"cp1252", "windows-1252"},
      {"csisolatin9", "ISO-8859-15"},
      {"l9", "ISO-8859-15"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"utf-16", "UTF-16LE"},
      {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"gb2312", "GBK"},
      {"sjis", "Shift_JIS"},
      {"big5-hkscs", "Big5"},
      {"x-user-defined", "x-user-defined"},
      // Unknown, and labels the caller has not yet trimmed or folded.
      {"cp1252x", ""},
      {"latin-1", ""},
      {"latin9", ""},
      {"", ""},
      {"Latin1", ""},
      {" utf-8", ""},
      {"utf-8\0"sv, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    const Encoding* enc = encoding_for_label(c.label);
    if (c.name.empty()) {
      EXPECT_EQ(enc, nullptr);
    } else {
      ASSERT_NE(enc, nullptr);
      EXPECT_EQ(enc->name, c.name);
    }
  }
}

TEST(EncodingLabel, EveryEncodingIsItsOwnEntry) {
  for (std::size_t i = 0; i < kEncodingCount; ++i) {
    const auto id = static_cast<EncodingId>(i);
    const Encoding& enc = encoding_of(id);
    SCOPED_TRACE(std::string(enc.name));
    EXPECT_EQ(enc.id, id);
    // Every name is also a label, once lower-cased.
    EXPECT_EQ(encoding_for_label(lower_ascii(enc.name)), &enc);
    EXPECT_EQ(encoding_is_wide(enc), id == EncodingId::Utf16Le || id == EncodingId::Utf16Be);
  }
}

struct DecodeCase {
  EncodingId id;
  std::string in;
  std::string expected;
  bool replaced;
};

void expect_decodes(const DecodeCase& c) {
  SCOPED_TRACE(std::string(encoding_of(c.id).name) + " input of " + std::to_string(c.in.size()) +
               " bytes");
  Decoder dec(encoding_of(c.id));
  std::string out = "kept|";
  EXPECT_EQ(dec.decode_append(c.in, out), c.replaced);
  EXPECT_EQ(out, "kept|" + c.expected);
}

TEST(Decoder, Utf8MalformedSequences) {
  const std::string f(kFffd);
  const std::string ascii40(40, 'x');
  const DecodeCase cases[] = {
      {EncodingId::Utf8, "", "", false},
      {EncodingId::Utf8, "AGS4, plain", "AGS4, plain", false},
      {EncodingId::Utf8, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false},
      // A byte-order mark is text like any other.
      {EncodingId::Utf8, "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a", false},
      // Overlong forms: the lead byte and each continuation are separate errors.
      {EncodingId::Utf8, "\xC0\xAF", f + f, true},
      {EncodingId::Utf8, "\xC1\xBF", f + f, true},
      {EncodingId::Utf8, "\xE0\x80\xAF", f + f + f, true},
      {EncodingId::Utf8, "\xF0\x80\x80\xAF", f + f + f + f, true},
      // Surrogates and code points past U+10FFFF.
      {EncodingId::Utf8, "\xED\xA0\x80", f + f + f, true},
      {EncodingId::Utf8, "\xED\xBF\xBF", f + f + f, true},
      {EncodingId::Utf8, "\xF4\x90\x80\x80", f + f + f + f, true},
      // Truncated sequences are one error each: at the end, before ASCII,
      // before another lead byte.
      {EncodingId::Utf8, "\xE2\x82", f, true},
      {EncodingId::Utf8, "\xF0\x9F\x98", f, true},
      {EncodingId::Utf8, "\xE2\x82" "A", f + "A", true},
      {EncodingId::Utf8, "\xF0\x9F\xC3\xA9", f + "\xC3\xA9", true},
      // Bytes that never occur in UTF-8, and lone continuation bytes.
      {EncodingId::Utf8, "\xF5", f, true},
      {EncodingId::Utf8, "\xFE\xFF", f + f, true},
      {EncodingId::Utf8, "\x80\xBF", f + f, true},
      // The Unicode Standard's example of maximal subparts.
      {EncodingId::Utf8, "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + f + f + f + "b" + f + "c" + f + f + "d", true},
      // Errors between long ASCII runs (the word-at-a-time path).
      {EncodingId::Utf8, ascii40 + "\xE9" + ascii40, ascii40 + f + ascii40, true},
      {EncodingId::Utf8, ascii40 + "\xC3\xA9" + ascii40, ascii40 + "\xC3\xA9" + ascii40, false},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(Decoder, SingleByteEncodings) {
  const std::string f(kFffd);
  const std::string ascii100(100, 'a');
  const DecodeCase cases[] = {
      {EncodingId::Windows1252, "", "", false},
      {EncodingId::Windows1252, ascii100, ascii100, false},
      {EncodingId::Windows1252, "\x80", u8(0x20AC), false},
      {EncodingId::Windows1252, "\x81", u8(0x0081), false},  // mapped, not an error
      {EncodingId::Windows1252, "\x9F\xFF", u8(0x0178) + u8(0x00FF), false},
      {EncodingId::Windows1252, "caf\xE9,\"12\"", "caf\xC3\xA9,\"12\"", false},
      {EncodingId::Iso8859_15, "\xA4\xBC", u8(0x20AC) + u8(0x0152), false},
      {EncodingId::Iso8859_3, "a\xA5z", "a" + f + "z", true},  // unmapped byte
      {EncodingId::Iso8859_8I, "\xE0", u8(0x05D0), false},
      {EncodingId::Windows1251, "\xC0\xFF", u8(0x0410) + u8(0x044F), false},
      {EncodingId::Koi8R, "\xC1", u8(0x0430), false},
      {EncodingId::Windows874, "\xA1", u8(0x0E01), false},
      {EncodingId::XUserDefined, "a\x80\xFF", "a" + u8(0xF780) + u8(0xF7FF), false},
      // Longer than the decoder's local buffer, non-ASCII throughout.
      {EncodingId::Windows1252, std::string(5000, '\xE9'), [] {
         std::string r;
         for (int i = 0; i < 5000; ++i) r += "\xC3\xA9";
         return r;
       }(), false},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(Decoder, Utf16AndReplacement) {
  const std::string f(kFffd);
  const DecodeCase cases[] = {
      {EncodingId::Utf16Le, "A\0B\0"s, "AB", false},
      {EncodingId::Utf16Le, "\xFF\xFE" "A\0"s, u8(0xFEFF) + "A", false},  // no BOM handling
      {EncodingId::Utf16Le, "\x3D\xD8\x00\xDE"s, u8(0x1F600), false},
      {EncodingId::Utf16Le, "\xE9\x00\xAC\x20"s, u8(0xE9) + u8(0x20AC), false},
      {EncodingId::Utf16Le, "\x3D\xD8" "A\0"s, f + "A", true},  // lead without trail
      {EncodingId::Utf16Le, "\x3D\xD8\x3D\xD8\x00\xDE"s, f + u8(0x1F600), true},
      {EncodingId::Utf16Le, "\x00\xDE" "A\0"s, f + "A", true},  // lone trail
      {EncodingId::Utf16Le, "\x3D\xD8"s, f, true},              // lead at the end
      {EncodingId::Utf16Le, "A\0B"s, "A" + f, true},            // odd trailing byte
      {EncodingId::Utf16Le, "\x3D\xD8" "B"s, f, true},          // both: one error
      {EncodingId::Utf16Be, "\0A\0B"s, "AB", false},
      {EncodingId::Utf16Be, "\xD8\x3D\xDE\x00"s, u8(0x1F600), false},
      {EncodingId::Utf16Be, "\xDC\x00"s, f, true},
      {EncodingId::Replacement, "", "", false},
      {EncodingId::Replacement, "GROUP,PROJ", f, true},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(Decoder, CjkEncodings) {
  const std::string f(kFffd);
  const std::string nihon = u8(0x65E5) + u8(0x672C);  // 日本
  const DecodeCase cases[] = {
      {EncodingId::ShiftJis, "\x93\xFA\x96\x7B,A", nihon + ",A", false},
      {EncodingId::ShiftJis, "\xB1", u8(0xFF71), false},  // half-width katakana
      {EncodingId::ShiftJis, "\x80", u8(0x0080), false},
      {EncodingId::ShiftJis, "\xA0" "A", f + "A", true},  // not a lead byte
      {EncodingId::ShiftJis, "\x93\x41", u8(0x912D), false},  // 41 is a trail byte
      {EncodingId::ShiftJis, "\x93,", f + ",", true},         // 2C is not, and stays
      {EncodingId::ShiftJis, "A\x93", "A" + f, true},     // truncated at the end
      {EncodingId::ShiftJis, "\x85\x40", f + "@", true},  // unmapped pair: "@" is kept
      {EncodingId::Gbk, "\xD6\xD0\xCE\xC4", u8(0x4E2D) + u8(0x6587), false},  // 中文
      {EncodingId::Gbk, "\x80", u8(0x20AC), false},
      {EncodingId::Gbk, "\xD6\xD0\xFF", u8(0x4E2D) + f, true},
      {EncodingId::Gbk, "\xD6", f, true},
      {EncodingId::Gbk, "\x81\x7F", f + "\x7F", true},
      {EncodingId::Gbk, "\xA3\xA0", u8(0x3000), false},
      {EncodingId::Gb18030, "\x81\x30\x81\x30", u8(0x0080), false},
      {EncodingId::Gb18030, "\x95\x32\x82\x36", u8(0x20000), false},
      {EncodingId::Big5, "\xA4\xA4", u8(0x4E2D), false},
      {EncodingId::Big5, "\x81\x40\xA4", f + "@" + f, true},  // user-defined area
      {EncodingId::EucJp, "\xC6\xFC\x8E\xB1", u8(0x65E5) + u8(0xFF71), false},
      {EncodingId::Iso2022Jp, "a\x1B$B\x46\x7C\x4B\x5C\x1B(Bb", "a" + nihon + "b", false},
      {EncodingId::EucKr, "\xC7\xD1", u8(0xD55C), false},  // 한
      {EncodingId::EucKr, "\xC7", f, true},
      {EncodingId::EucKr, "\xC9\xA1", f, true},  // user-defined area
      {EncodingId::EucKr, "\xC9\x41", f + "A", true},
      // A byte that leads nothing is one error; the quote after it is read
      // once, as itself, and still closes its field.
      {EncodingId::EucKr, "\"\xFF\",\"b\"", "\"" + f + "\",\"b\"", true},
      {EncodingId::EucKr, "\x80,", f + ",", true},
      {EncodingId::EucJp, "\x80,", f + ",", true},
  };
  for (const DecodeCase& c : cases) expect_decodes(c);
}

TEST(Decoder, CallsAreIndependent) {
  // The reader reuses one decoder per parse: nothing may leak from one record
  // into the next, neither a shift state, a pending byte nor the error flag.
  struct Step {
    std::string_view in;
    std::string_view out;
    bool replaced;
  };
  struct Case {
    EncodingId id;
    Step first, second;
  };
  const Case cases[] = {
      {EncodingId::Iso2022Jp, {"\x1B$B\x46\x7C", "\xE6\x97\xA5", false}, {"\x46\x7C", "F|", false}},
      {EncodingId::ShiftJis, {"\x93", kFffd, true}, {"A", "A", false}},
      {EncodingId::Gbk, {"\xFF", kFffd, true}, {"\xD6\xD0", "\xE4\xB8\xAD", false}},
      {EncodingId::Utf16Le, {"\x3D\xD8"sv, kFffd, true}, {"\x00\xDE"sv, kFffd, true}},
      {EncodingId::Utf8, {"\xE2\x82", kFffd, true}, {"\xAC", kFffd, true}},
      {EncodingId::Utf8, {"\xFF", kFffd, true}, {"ok", "ok", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(encoding_of(c.id).name));
    Decoder dec(encoding_of(c.id));
    std::string out;
    EXPECT_EQ(dec.decode_append(c.first.in, out), c.first.replaced);
    EXPECT_EQ(dec.decode_append(c.second.in, out), c.second.replaced);
    EXPECT_EQ(out, std::string(c.first.out) + std::string(c.second.out));
  }
}

TEST(Decoder, CjkOutputLongerThanTheSinkBuffer) {
  // Four-byte characters at an odd offset, so that some straddle the
  // output buffer's flushes.
  std::string in = "x";
  std::string expected = "x";
  for (int i = 0; i < 1500; ++i) {
    in += "\x95\x32\x82\x36" "a";
    expected += u8(0x20000) + "a";
  }
  expect_decodes({EncodingId::Gb18030, in, expected, false});
}

// The standard's UTF-8 decoder, one byte at a time, as written there.
std::string reference_utf8(std::string_view in, bool& replaced) {
  std::string out;
  replaced = false;
  char32_t cp = 0;
  int needed = 0, seen = 0;
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i <= in.size();) {
    if (i == in.size()) {
      if (needed != 0) {
        out += kFffd;
        replaced = true;
      }
      break;
    }
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        out += kFffd;
        replaced = true;
      }
      continue;
    }
    if (b < lower || b > upper) {  // error; the byte is read again
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kFffd;
      replaced = true;
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      out += u8(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  return out;
}

TEST(Decoder, Utf8AgreesWithByteAtATimeDecoder) {
  // Random mixtures of ASCII runs, valid characters and stray bytes, so that
  // every error lands at varied offsets from the word-at-a-time fast path.
  const std::string_view pieces[] = {
      "abcdefgh", "0123456789,\"\"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xED\x9F\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF",
  };
  std::mt19937 rng(20240611);
  Decoder dec(encoding_of(EncodingId::Utf8));
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    const int parts = static_cast<int>(rng() % 12);
    for (int p = 0; p < parts; ++p) {
      if (rng() % 4 == 0) {
        in += static_cast<char>(0x80 + rng() % 0x80);
      } else {
        std::string_view piece = pieces[rng() % std::size(pieces)];
        if (rng() % 8 == 0) piece = piece.substr(0, rng() % (piece.size() + 1));
        in += piece;
      }
    }
    bool want_replaced;
    const std::string want = reference_utf8(in, want_replaced);
    std::string got;
    const bool replaced = dec.decode_append(in, got);
    ASSERT_EQ(got, want) << "round " << round;
    ASSERT_EQ(replaced, want_replaced) << "round " << round;
  }
}

}  // namespace
}  // namespace borelith
