/*
 * Builds 64-bit masks, one bit per byte, marking double quotes, CR or LF, and the first quote of
 * each '","' joint. fill() works out kBlocks words of each mask from pos rounded down to 64, using
 * AVX2, SSE2 or a byte loop as the Form and the build allow. The header's at() shifts two adjacent
 * words together and calls fill() when a window leaves [first_, end_). Each fill function reads
 * the two bytes after every 64-byte block, so only blocks with 66 bytes available in the input are
 * read in place.
 */
#include "input_masks.h"

#include <borelith/platform/cpu_features.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if BORELITH_AVX2_AVAILABLE
#include <immintrin.h>
#endif

namespace borelith::detail {
namespace {

// The masks of `count` blocks of 64 bytes from `p`, each read with the two
// bytes after it (a joint's comma and quote).
using FillBlocks = void (*)(const unsigned char* p, std::size_t count, std::uint64_t* quotes,
                            std::uint64_t* breaks, std::uint64_t* joints);

#if !defined(__SSE2__)
// Reads p[k + 2] up to 65 bytes past the block's start, so 66 bytes per block must be readable.
void fill_bytes(const unsigned char* p, std::size_t count, std::uint64_t* quotes, std::uint64_t* breaks,
                std::uint64_t* joints) {
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t q = 0, r = 0, j = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << k;
      if (p[k] == '"') q |= bit;
      if (p[k] == '\r' || p[k] == '\n') r |= bit;
      if (p[k] == '"' && p[k + 1] == ',' && p[k + 2] == '"') j |= bit;
    }
    quotes[b] = q;
    breaks[b] = r;
    joints[b] = j;
  }
}
#endif

#if defined(__SSE2__)
// Takes four 16-byte pieces per block. v1 and v2 are the same piece shifted by one and two bytes,
// so lane i of `joint` is set exactly when bytes i, i+1 and i+2 are '"', ',' and '"'.
void fill_sse2(const unsigned char* p, std::size_t count, std::uint64_t* quotes, std::uint64_t* breaks,
               std::uint64_t* joints) {
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n');
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t q = 0, r = 0, j = 0;
    for (int k = 0; k < 4; ++k) {
      const auto* at = p + 16 * k;
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
      const __m128i q0 = _mm_cmpeq_epi8(v0, quote);
      const __m128i joint = _mm_and_si128(_mm_and_si128(q0, _mm_cmpeq_epi8(v1, comma)), _mm_cmpeq_epi8(v2, quote));
      // Each piece yields 16 lane bits, placed at bit 16k of the word.
      const auto bits = [k](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << (16 * k);
      };
      q |= bits(q0);
      r |= bits(_mm_or_si128(_mm_cmpeq_epi8(v0, cr), _mm_cmpeq_epi8(v0, lf)));
      j |= bits(joint);
    }
    quotes[b] = q;
    breaks[b] = r;
    joints[b] = j;
  }
}
#endif

#if BORELITH_AVX2_AVAILABLE
// The same comparisons as fill_sse2, over two 32-byte pieces per block.
BORELITH_TARGET_AVX2 void fill_avx2(const unsigned char* p, std::size_t count, std::uint64_t* quotes,
                                    std::uint64_t* breaks, std::uint64_t* joints) {
  const __m256i quote = _mm256_set1_epi8('"'), comma = _mm256_set1_epi8(','), cr = _mm256_set1_epi8('\r'),
                lf = _mm256_set1_epi8('\n');
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t q = 0, r = 0, j = 0;
    for (int k = 0; k < 2; ++k) {
      const auto* at = p + 32 * k;
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
      const __m256i q0 = _mm256_cmpeq_epi8(v0, quote);
      const __m256i joint =
          _mm256_and_si256(_mm256_and_si256(q0, _mm256_cmpeq_epi8(v1, comma)), _mm256_cmpeq_epi8(v2, quote));
      const int shift = 32 * k;
      // The 32-lane movemask can set the int's sign bit. Passing it through uint32_t keeps the
      // word's high half clear before the shift.
      q |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(q0))) << shift;
      r |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
               _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(v0, lf)))))
           << shift;
      j |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(joint))) << shift;
    }
    quotes[b] = q;
    breaks[b] = r;
    joints[b] = j;
  }
}
#endif

// Without AVX2 in the build, Wide falls back to the same choice as Narrow.
FillBlocks fill_of(InputMasks::Form form) {
#if BORELITH_AVX2_AVAILABLE
  if (form == InputMasks::Form::Wide) return fill_avx2;
#endif
#if defined(__SSE2__)
  return fill_sse2;
#else
  return fill_bytes;
#endif
}

}  // namespace

// Always uses the narrow form and fills one block read directly at pos, hence the caller's 66-byte
// requirement.
Window window_at(std::string_view input, std::size_t pos) {
  Window w;
  w.base = pos;
  fill_of(InputMasks::Form::Narrow)(reinterpret_cast<const unsigned char*>(input.data()) + pos, 1, &w.quotes,
                                    &w.breaks, &w.joints);
  return w;
}

InputMasks::InputMasks(std::string_view input)
    : InputMasks(input, cpu_has_avx2() ? Form::Wide : Form::Narrow) {}

InputMasks::InputMasks(std::string_view input, Form form) : input_(input), form_(form) {}

void InputMasks::fill(std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(input_.data());
  const std::size_t n = input_.size();
  // For example, with pos = 130 and n = 200, first_ = 128 and end_ = min(200, 128 + 8192) = 200.
  first_ = pos & ~std::size_t{63};
  end_ = std::min(n, first_ + 64 * kBlocks);
  // Rounds up, so the last block may be partial: (200 − 128 + 63) / 64 = 2.
  const std::size_t blocks = (end_ - first_ + 63) / 64;
  // Blocks whose two bytes after them lie inside the input are read where
  // they are; the rest from a copy padded with zeros, which match nothing.
  const std::size_t in_place = n >= 66 && first_ <= n - 66 ? std::min(blocks, (n - 66 - first_) / 64 + 1) : 0;
  const FillBlocks fill_blocks = fill_of(form_);
  fill_blocks(p + first_, in_place, quotes_, breaks_, joints_);
  for (std::size_t b = in_place; b < blocks; ++b) {
    // Up to 66 bytes are copied, so the real bytes after a full block still count toward its
    // joints when they exist.
    unsigned char padded[64 + 2] = {};
    const std::size_t start = first_ + 64 * b;
    std::memcpy(padded, p + start, std::min<std::size_t>(n - start, sizeof padded));
    fill_blocks(padded, 1, quotes_ + b, breaks_ + b, joints_ + b);
  }
  // The extra word lets at() read word b + 1 when shifting a window that starts in the last block.
  quotes_[blocks] = breaks_[blocks] = joints_[blocks] = 0;
}

}  // namespace borelith::detail
