/*
 * Lower-cases UTF-8 text. Pure ASCII takes a byte loop; any other text goes through ICU from UTF-8
 * to UTF-16, is lowered there, and is turned back into UTF-8. Each step uses convert, which tries
 * a first-guess buffer and retries once at the size ICU reports.
 */
#include "unicode_case_internal.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace borelith::detail {
namespace {

// Runs one ICU conversion into `out`, growing it once when ICU asks for more.
template <class Out, class Fn>
void convert(std::vector<Out>& out, Fn&& fn) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  // On overflow ICU still reports the full length it needs, so one resize is enough for the rerun.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(needed));
    status = U_ZERO_ERROR;
    needed = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  // The buffer is trimmed to the length actually written, and any failure leaves it empty.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(needed) : 0);
}

}  // namespace

std::string lower_full(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }

  // UTF-16 never needs more units than UTF-8 has bytes, so this guess usually fits on the first
  // try.
  std::vector<UChar> utf16(text.size() + 1);
  convert(utf16, [&](UChar* dst, int32_t cap, UErrorCode* st) {
    int32_t len = 0;
    u_strFromUTF8WithSub(dst, cap, &len, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, st);
    return len;
  });
  // Lowering can lengthen text, for example U+0130 becomes two scalar values, so the buffer starts
  // with a little slack.
  std::vector<UChar> lowered(utf16.size() + 8);
  convert(lowered, [&](UChar* dst, int32_t cap, UErrorCode* st) {
    return u_strToLower(dst, cap, utf16.data(), static_cast<int32_t>(utf16.size()), "", st);
  });
  // Each UTF-16 unit yields at most three UTF-8 bytes, so this first guess fits.
  std::vector<char> utf8(lowered.size() * 3 + 1);
  convert(utf8, [&](char* dst, int32_t cap, UErrorCode* st) {
    int32_t len = 0;
    u_strToUTF8(dst, cap, &len, lowered.data(), static_cast<int32_t>(lowered.size()), st);
    return len;
  });
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace borelith::detail
