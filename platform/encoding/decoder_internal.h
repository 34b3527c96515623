// The decoders behind Decoder, and the buffered UTF-8 writer they share.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace borelith::detail {

// Collects UTF-8 in a small local buffer and appends it to the caller's
// string in blocks, so that a decoder writing one character at a time does not
// pay for a string append per character. Long ASCII runs bypass the buffer.
class Utf8Sink {
 public:
  explicit Utf8Sink(std::string& out) : out_(out) {}
  Utf8Sink(const Utf8Sink&) = delete;
  Utf8Sink& operator=(const Utf8Sink&) = delete;
  ~Utf8Sink() { flush(); }

  // Bytes that are already UTF-8 (ASCII runs, valid stretches).
  void put_bytes(const char* p, std::size_t n) {
    if (len_ == 0 || n >= kDirect) {
      flush();
      out_.append(p, n);
      return;
    }
    room(n);
    std::memcpy(buf_ + len_, p, n);
    len_ += n;
  }

  void put_bmp(std::uint32_t cp) {  // cp <= 0xFFFF, not a surrogate
    room(3);
    char* d = buf_ + len_;
    if (cp < 0x80) {
      d[0] = static_cast<char>(cp);
      len_ += 1;
    } else if (cp < 0x800) {
      d[0] = static_cast<char>(0xC0 | (cp >> 6));
      d[1] = static_cast<char>(0x80 | (cp & 0x3F));
      len_ += 2;
    } else {
      d[0] = static_cast<char>(0xE0 | (cp >> 12));
      d[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      d[2] = static_cast<char>(0x80 | (cp & 0x3F));
      len_ += 3;
    }
  }

  void put_supplementary(std::uint32_t cp) {  // 0x10000 <= cp <= 0x10FFFF
    room(4);
    char* d = buf_ + len_;
    d[0] = static_cast<char>(0xF0 | (cp >> 18));
    d[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    d[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    d[3] = static_cast<char>(0x80 | (cp & 0x3F));
    len_ += 4;
  }

  void put_replacement() { put_bmp(0xFFFD); }

  void flush() {
    if (len_ != 0) {
      out_.append(buf_, len_);
      len_ = 0;
    }
  }

 private:
  static constexpr std::size_t kDirect = 64;
  void room(std::size_t n) {
    if (len_ + n > sizeof buf_) flush();
  }

  std::string& out_;
  std::size_t len_ = 0;
  char buf_[1024];
};

// Joins UTF-16 code units into characters: a lead surrogate followed by a
// trail surrogate is one character, any other surrogate is an error that
// becomes U+FFFD (a lead surrogate's follower is then taken on its own).
class Utf16Joiner {
 public:
  explicit Utf16Joiner(Utf8Sink& sink) : sink_(sink) {}

  void push(std::uint32_t cu) {
    if (lead_ != 0) {
      if (cu >= 0xDC00 && cu <= 0xDFFF) {
        sink_.put_supplementary(0x10000 + ((lead_ - 0xD800) << 10) + (cu - 0xDC00));
        lead_ = 0;
        return;
      }
      lead_ = 0;
      error();
    }
    if (cu >= 0xD800 && cu <= 0xDBFF) {
      lead_ = cu;
    } else if (cu >= 0xDC00 && cu <= 0xDFFF) {
      error();
    } else {
      sink_.put_bmp(cu);
    }
  }

  // Ends the input; `dangling` is true when a partial code unit is left over
  // (an odd trailing byte). A pending lead surrogate and a dangling byte
  // together are one error.
  void finish(bool dangling) {
    if (lead_ != 0 || dangling) error();
    lead_ = 0;
  }

  bool replaced() const { return replaced_; }

 private:
  void error() {
    sink_.put_replacement();
    replaced_ = true;
  }

  Utf8Sink& sink_;
  std::uint32_t lead_ = 0;
  bool replaced_ = false;
};

// Length of the ASCII prefix of p[0, n), eight bytes per step.
inline std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    if (((a | b) & kHigh) != 0) break;
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a;
    std::memcpy(&a, p + i, 8);
    if (const std::uint64_t m = a & kHigh; m != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(m)) / 8;
      } else {
        return i + static_cast<std::size_t>(std::countl_zero(m)) / 8;
      }
    }
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Hand-written decoders; each appends to `out` and returns true when a
// malformed sequence was replaced by U+FFFD.
bool decode_utf8(std::string_view in, std::string& out);
bool decode_single_byte(const std::uint16_t* upper, std::string_view in, std::string& out);
bool decode_utf16(bool big_endian, std::string_view in, std::string& out);
bool decode_gb18030(std::string_view in, std::string& out);  // GBK too
bool decode_big5(std::string_view in, std::string& out);
bool decode_euc_jp(std::string_view in, std::string& out);
bool decode_iso_2022_jp(std::string_view in, std::string& out);
bool decode_shift_jis(std::string_view in, std::string& out);
bool decode_euc_kr(std::string_view in, std::string& out);

// Bytes 80..FF of x-user-defined: U+F780..U+F7FF.
extern const std::array<std::uint16_t, 128> kXUserDefinedUpper;

}  // namespace borelith::detail
