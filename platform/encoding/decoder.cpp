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
// so that a change in ICU's alias table cannot swap the mapping under us.
struct IcuConverter {
  EncodingId id;
  const char* name;
  // What a lone byte 80 decodes to where the standard maps it (0: error).
  UChar lone_80;
};

constexpr IcuConverter kIcuConverters[] = {
    // The standard decodes GBK with the gb18030 decoder.
    {EncodingId::Gbk, "gb18030", 0x20AC},
    {EncodingId::Gb18030, "gb18030", 0x20AC},
    {EncodingId::Big5, "ibm-1375_P100-2008", 0},  // Big5-HKSCS
    {EncodingId::EucJp, "euc-jp-2007", 0},
    {EncodingId::Iso2022Jp, "ISO_2022,locale=ja,version=0", 0},
    {EncodingId::ShiftJis, "ibm-943_P15A-2003", 0x0080},  // windows-31j
    {EncodingId::EucKr, "windows-949-2000", 0},
};

const IcuConverter* icu_converter_for(EncodingId id) {
  for (const IcuConverter& c : kIcuConverters) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Callback context: records that something was replaced.
struct IcuErrors {
  UChar lone_80 = 0;
  bool replaced = false;
};

// Every malformed or unmapped sequence becomes one U+FFFD and is recorded,
// except a lone byte 80 where the standard gives it a meaning ICU lacks.
void U_CALLCONV on_icu_error(const void* context, UConverterToUnicodeArgs* args,
                             const char* code_units, int32_t length,
                             UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
    return;  // reset, close or clone: nothing to write
  }
  auto* errors = static_cast<IcuErrors*>(const_cast<void*>(context));
  UChar sub = 0xFFFD;
  if (length == 1 && static_cast<unsigned char>(code_units[0]) == 0x80 &&
      errors->lone_80 != 0) {
    sub = errors->lone_80;
  } else {
    errors->replaced = true;
  }
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
}

}  // namespace

// The ICU converter of a CJK decoder, opened once. When ICU cannot open it
// (no converter data), `cnv` stays null and every non-empty input decodes to
// one U+FFFD reported as replaced, so nothing passes as decoded that was not.
struct Decoder::State {
  UConverter* cnv = nullptr;
  IcuErrors errors;

  explicit State(const IcuConverter& c) {
    errors.lone_80 = c.lone_80;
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
    ucnv_resetToUnicode(cnv);
    errors.replaced = false;
    detail::Utf8Sink sink(out);
    detail::Utf16Joiner joiner(sink);
    const char* src = in.data();
    const char* const end = src + in.size();
    UChar buf[512];
    for (;;) {
      UChar* target = buf;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUnicode(cnv, &target, buf + std::size(buf), &src, end, nullptr, true, &err);
      for (const UChar* q = buf; q != target; ++q) joiner.push(*q);
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(err)) {  // the callback handles bad input; this is ICU giving up
        sink.put_replacement();
        errors.replaced = true;
      }
      break;
    }
    joiner.finish(false);
    return errors.replaced || joiner.replaced();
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
