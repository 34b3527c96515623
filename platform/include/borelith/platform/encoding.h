// Text encodings as the WHATWG Encoding Standard defines them: the label
// table and the decoders, reached only through this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borelith {

// The encodings of the standard, by their standard names.
enum class EncodingId : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

struct Encoding {
  EncodingId id;
  std::string_view name;  // the standard name, e.g. "UTF-8", "windows-1252"
};

const Encoding& encoding_of(EncodingId id);

// Looks a label up in the standard's label table. The label is matched as
// given (callers trim it and fold ASCII case first); none when unknown.
const Encoding* encoding_for_label(std::string_view label);

// True for encodings in which CR and LF are not the single bytes 0D and 0A
// (UTF-16LE and UTF-16BE): such input must be decoded whole before it can be
// cut into records.
bool encoding_is_wide(const Encoding& enc);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// A decoder for one encoding, reusable across independent inputs. Each call
// decodes one complete input with the standard's decode step and no
// byte-order-mark handling (a byte-order mark decodes to U+FEFF like any
// other character); malformed sequences become U+FFFD. Calls share no state: a sequence cut at
// the end of one input is malformed there, not continued by the next.
//
// A Decoder is used by one thread at a time; it allocates nothing per call
// beyond growing `out`, and holds no state between calls.
class Decoder {
 public:
  explicit Decoder(const Encoding& enc);
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The encoding's entry in the standard's table (not a copy of the argument).
  const Encoding& encoding() const { return *enc_; }

  // Appends the UTF-8 decoding of `in` to `out`; returns true when any
  // malformed sequence was replaced. Valid UTF-8 under the UTF-8 encoding,
  // and ASCII under the single-byte encodings, are appended with one copy.
  bool decode_append(std::string_view in, std::string& out);

 private:
  const Encoding* enc_;
  const std::uint16_t* table_ = nullptr;  // bytes 80..FF of a single-byte encoding
};

}  // namespace borelith
