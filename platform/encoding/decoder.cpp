// Decoder: picks the decoder of its encoding once and reuses it per call.
// Every decoder is our own (decoder_internal.h); none keeps state between
// calls.
#include "borelith/platform/encoding.h"
#include "decoder_internal.h"
#include "encoding_tables_internal.h"

namespace borelith {

Decoder::Decoder(const Encoding& enc) : enc_(&encoding_of(enc.id)) {
  const EncodingId id = enc_->id;
  if (const int t = detail::kSingleByteTableOf[static_cast<std::size_t>(id)]; t >= 0) {
    table_ = detail::kSingleByteTables[t];
  } else if (id == EncodingId::XUserDefined) {
    table_ = detail::kXUserDefinedUpper.data();
  }
}

bool Decoder::decode_append(std::string_view in, std::string& out) {
  if (table_ != nullptr) return detail::decode_single_byte(table_, in, out);
  switch (enc_->id) {
    case EncodingId::Utf8:
      return detail::decode_utf8(in, out);
    case EncodingId::Utf16Le:
      return detail::decode_utf16(false, in, out);
    case EncodingId::Utf16Be:
      return detail::decode_utf16(true, in, out);
    case EncodingId::Gbk:  // the standard decodes GBK with the gb18030 decoder
    case EncodingId::Gb18030:
      return detail::decode_gb18030(in, out);
    case EncodingId::Big5:
      return detail::decode_big5(in, out);
    case EncodingId::EucJp:
      return detail::decode_euc_jp(in, out);
    case EncodingId::Iso2022Jp:
      return detail::decode_iso_2022_jp(in, out);
    case EncodingId::ShiftJis:
      return detail::decode_shift_jis(in, out);
    case EncodingId::EucKr:
      return detail::decode_euc_kr(in, out);
    case EncodingId::Replacement:  // any input is one error
    default:
      if (in.empty()) return false;
      out.append("\xEF\xBF\xBD", 3);
      return true;
  }
}

}  // namespace borelith
