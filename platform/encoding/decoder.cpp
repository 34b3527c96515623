// Decoder: picks the decoder of its encoding once and reuses it per call.
// The CJK multi-byte encodings go through ICU converters; everything else is
// decoded by hand (decoder_internal.h).
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <cstddef>
#include <iterator>

#include "borelith/platform/encoding.h"
#include "decoder_internal.h"
#include "encoding_tables_internal.h"

namespace borelith {
namespace {

// The ICU converter behind each CJK encoding, named exactly (not by alias)
// so that a change in ICU's alias table cannot swap the mapping under us,
// and what it takes to make ICU's answers the standard's.
struct IcuConverter {
  EncodingId id;
  const char* name;
  // What a lone byte 80 decodes to where the standard maps it (0: error).
  UChar lone_80;
  // The standard reads an ASCII byte after a lead byte again when the pair
  // has no mapping; ICU swallows it. Not for ISO-2022-JP, whose bytes in a
  // two-byte mode mean nothing on their own.
  bool keep_ascii_trail;
  // The standard's GB18030 index maps A3A0 to U+3000, ICU to U+E5E5.
  bool ideographic_space;
  // The standard's Big5 and EUC-KR indexes have no private-use mappings;
  // ICU's tables map the user-defined areas to them. Those pairs are errors.
  bool reject_private_use;
};

constexpr IcuConverter kIcuConverters[] = {
    // The standard decodes GBK with the gb18030 decoder.
    {EncodingId::Gbk, "gb18030", 0x20AC, true, true, false},
    {EncodingId::Gb18030, "gb18030", 0x20AC, true, true, false},
    {EncodingId::Big5, "ibm-1375_P100-2008", 0, true, false, true},  // Big5-HKSCS
    {EncodingId::EucJp, "euc-jp-2007", 0, true, false, false},
    {EncodingId::Iso2022Jp, "ISO_2022,locale=ja,version=0", 0, false, false, false},
    {EncodingId::ShiftJis, "ibm-943_P15A-2003", 0x0080, true, false, false},  // windows-31j
    {EncodingId::EucKr, "windows-949-2000", 0, true, false, true},
};

const IcuConverter* icu_converter_for(EncodingId id) {
  for (const IcuConverter& c : kIcuConverters) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Callback context: the converter's rules and whether anything was replaced.
struct IcuErrors {
  const IcuConverter* conv = nullptr;
  bool replaced = false;
};

// Every malformed or unmapped sequence becomes one U+FFFD and is recorded,
// except a lone byte 80 where the standard gives it a meaning ICU lacks; an
// ASCII byte that ICU took as the trail of an unmapped pair is kept.
void U_CALLCONV on_icu_error(const void* context, UConverterToUnicodeArgs* args,
                             const char* code_units, int32_t length,
                             UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
    return;  // reset, close or clone: nothing to write
  }
  auto* errors = static_cast<IcuErrors*>(const_cast<void*>(context));
  const IcuConverter& conv = *errors->conv;
  UChar sub[2] = {0xFFFD, 0};
  int32_t n = 1;
  const auto first = static_cast<unsigned char>(code_units[0]);
  if (length == 1 && first == 0x80 && conv.lone_80 != 0) {
    sub[0] = conv.lone_80;
  } else {
    errors->replaced = true;
    const auto last = static_cast<unsigned char>(code_units[length - 1]);
    if (length == 2 && last < 0x80 && conv.keep_ascii_trail) sub[n++] = last;
  }
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, sub, n, 0, err);
}

}  // namespace

// The ICU converter of a CJK decoder, opened once. When ICU cannot open it
// (no converter data), `cnv` stays null and every non-empty input decodes to
// one U+FFFD reported as replaced, so nothing passes as decoded that was not.
struct Decoder::State {
  UConverter* cnv = nullptr;
  IcuErrors errors;

  explicit State(const IcuConverter& c) {
    errors.conv = &c;
    UErrorCode err = U_ZERO_ERROR;
    cnv = ucnv_open(c.name, &err);
    if (U_FAILURE(err)) {
      cnv = nullptr;
      return;
    }
    ucnv_setToUCallBack(cnv, on_icu_error, &errors, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
      ucnv_close(cnv);
      cnv = nullptr;
    }
  }
  ~State() {
    if (cnv != nullptr) ucnv_close(cnv);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool decode(std::string_view in, std::string& out) {
    if (in.empty()) return false;
    if (cnv == nullptr) {
      out.append("\xEF\xBF\xBD", 3);
      return true;
    }
    const IcuConverter& conv = *errors.conv;
    // Outside ISO-2022-JP an ASCII byte is always the character itself, so an
    // ASCII prefix (often the whole record) needs no converter.
    std::size_t ascii = 0;
    if (conv.id != EncodingId::Iso2022Jp) {
      ascii = detail::ascii_prefix(reinterpret_cast<const unsigned char*>(in.data()), in.size());
      out.append(in.data(), ascii);
      if (ascii == in.size()) return false;
    }
    ucnv_resetToUnicode(cnv);
    errors.replaced = false;
    bool replaced = false;
    detail::Utf8Sink sink(out);
    detail::Utf16Joiner joiner(sink);
    const char* src = in.data() + ascii;
    const char* const end = in.data() + in.size();
    UChar buf[512];
    int32_t offsets[512];  // source offset of each unit, for private-use pairs
    for (;;) {
      const char* const chunk = src;
      UChar* target = buf;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUnicode(cnv, &target, buf + std::size(buf), &src, end,
                     conv.reject_private_use ? offsets : nullptr, true, &err);
      for (std::ptrdiff_t k = 0; k < target - buf; ++k) {
        UChar u = buf[k];
        if (conv.reject_private_use && u >= 0xE000 && u <= 0xF8FF) {
          sink.put_replacement();
          replaced = true;
          // The standard reads an ASCII trail byte again (see on_icu_error).
          const int32_t o = offsets[k];
          if (o >= 0 && chunk + o + 1 < end) {
            const auto trail = static_cast<unsigned char>(chunk[o + 1]);
            if (trail < 0x80) sink.put_bmp(trail);
          }
          continue;
        }
        if (u == 0xE5E5 && conv.ideographic_space) u = 0x3000;
        joiner.push(u);
      }
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(err)) {  // the callback handles bad input; this is ICU giving up
        sink.put_replacement();
        replaced = true;
      }
      break;
    }
    joiner.finish(false);
    return replaced || errors.replaced || joiner.replaced();
  }
};

Decoder::Decoder(const Encoding& enc) : enc_(&encoding_of(enc.id)) {
  const EncodingId id = enc_->id;
  if (const int t = detail::kSingleByteTableOf[static_cast<std::size_t>(id)]; t >= 0) {
    table_ = detail::kSingleByteTables[t];
  } else if (id == EncodingId::XUserDefined) {
    table_ = detail::kXUserDefinedUpper.data();
  } else if (const IcuConverter* c = icu_converter_for(id)) {
    state_ = std::make_unique<State>(*c);
  }
}

Decoder::~Decoder() = default;

bool Decoder::decode_append(std::string_view in, std::string& out) {
  if (table_ != nullptr) return detail::decode_single_byte(table_, in, out);
  switch (enc_->id) {
    case EncodingId::Utf8:
      return detail::decode_utf8(in, out);
    case EncodingId::Utf16Le:
      return detail::decode_utf16(false, in, out);
    case EncodingId::Utf16Be:
      return detail::decode_utf16(true, in, out);
    case EncodingId::Replacement:
      if (in.empty()) return false;
      out.append("\xEF\xBF\xBD", 3);
      return true;
    default:
      return state_->decode(in, out);
  }
}

}  // namespace borelith
