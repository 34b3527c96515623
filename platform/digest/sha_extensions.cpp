// SHA-256 of many short messages with the CPU's SHA extensions, two
// messages side by side.
//
// One SHA-256 block is 64 rounds in a chain, each waiting for the one
// before: a single message keeps the SHA unit waiting on latency. Two
// independent messages interleaved fill those gaps, so a pair costs little
// more than one. OpenSSL runs the same instructions one message at a time,
// with a call and a buffer copy around each; for the millions of short texts
// that row identities digest, both costs matter.
#include "sha_extensions.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BORELITH_SHA_EXTENSIONS 1
#endif

namespace borelith::detail {

#if defined(BORELITH_SHA_EXTENSIONS)

namespace {

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#define BORELITH_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The state of one message in the register layout the SHA instructions
// use: ABEF and CDGH.
struct Lane {
  __m128i abef;
  __m128i cdgh;
};

BORELITH_SHA_TARGET inline Lane initial_lane() {
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInitialState));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInitialState + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  return Lane{_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xF0)};
}

BORELITH_SHA_TARGET inline void store_digest(const Lane& lane, std::uint8_t* out) {
  const __m128i feba = _mm_shuffle_epi32(lane.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(lane.cdgh, 0xB1);
  const __m128i dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  const __m128i hgfe = _mm_alignr_epi8(dchg, feba, 8);
  // The digest is the state words big-endian.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(dcba, swap));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(hgfe, swap));
}

// One 64-byte block of each of N messages into their lanes, the rounds of
// the N lanes interleaved.
template <int N>
BORELITH_SHA_TARGET inline void compress(Lane* lanes, const std::uint8_t* const* blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i msg[N][4];
  Lane saved[N];
  for (int n = 0; n < N; ++n) {
    saved[n] = lanes[n];
    for (int i = 0; i < 4; ++i)
      msg[n][i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[n] + 16 * i)), swap);
  }
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * r));
    for (int n = 0; n < N; ++n) {
      if (r >= 4) {
        // Words 4r..4r+3 from the sixteen before them.
        __m128i w = _mm_sha256msg1_epu32(msg[n][r & 3], msg[n][(r + 1) & 3]);
        w = _mm_add_epi32(w, _mm_alignr_epi8(msg[n][(r + 3) & 3], msg[n][(r + 2) & 3], 4));
        msg[n][r & 3] = _mm_sha256msg2_epu32(w, msg[n][(r + 3) & 3]);
      }
      const __m128i wk = _mm_add_epi32(msg[n][r & 3], k);
      lanes[n].cdgh = _mm_sha256rnds2_epu32(lanes[n].cdgh, lanes[n].abef, wk);
      lanes[n].abef = _mm_sha256rnds2_epu32(lanes[n].abef, lanes[n].cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
  }
  for (int n = 0; n < N; ++n) {
    lanes[n].abef = _mm_add_epi32(lanes[n].abef, saved[n].abef);
    lanes[n].cdgh = _mm_add_epi32(lanes[n].cdgh, saved[n].cdgh);
  }
}

// A message laid out with its padding: the bytes, 0x80, zeros and the
// length in bits, big-endian, filling whole blocks.
class PaddedMessage {
 public:
  // False when the message is longer than the room kept for it.
  bool set(std::string_view message) {
    const std::size_t n = message.size();
    blocks_ = (n + 8) / 64 + 1;
    if (blocks_ > kMaxBlocks) return false;
    std::memcpy(bytes_, message.data(), n);
    bytes_[n] = 0x80;
    std::memset(bytes_ + n + 1, 0, blocks_ * 64 - n - 1 - 8);
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    for (int i = 0; i < 8; ++i) bytes_[blocks_ * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return true;
  }
  std::size_t blocks() const { return blocks_; }
  const std::uint8_t* block(std::size_t i) const { return bytes_ + 64 * i; }

  static constexpr std::size_t kMaxBlocks = 8;

 private:
  alignas(16) std::uint8_t bytes_[64 * kMaxBlocks];
  std::size_t blocks_ = 0;
};

// N messages side by side for the blocks they all have, the rest of each
// alone.
template <int N>
BORELITH_SHA_TARGET void digest_lanes(const PaddedMessage* messages, Sha256Digest* out) {
  Lane lanes[N];
  std::size_t common = messages[0].blocks();
  for (int n = 0; n < N; ++n) {
    lanes[n] = initial_lane();
    if (messages[n].blocks() < common) common = messages[n].blocks();
  }
  for (std::size_t i = 0; i < common; ++i) {
    const std::uint8_t* blocks[N];
    for (int n = 0; n < N; ++n) blocks[n] = messages[n].block(i);
    compress<N>(lanes, blocks);
  }
  for (int n = 0; n < N; ++n) {
    for (std::size_t i = common; i < messages[n].blocks(); ++i) {
      const std::uint8_t* block = messages[n].block(i);
      compress<1>(&lanes[n], &block);
    }
    store_digest(lanes[n], out[n].data());
  }
}

bool cpu_has_sha_extensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

}  // namespace

bool sha_extensions_available() {
  static const bool available = cpu_has_sha_extensions();
  return available;
}

std::size_t sha256_each_with_extensions(std::span<const std::string_view> messages, Sha256Digest* out) {
  // Two lanes keep the SHA unit busy; more gain little and run out of
  // registers.
  constexpr int kLanes = 2;
  PaddedMessage padded[kLanes];
  std::size_t done = 0;
  while (done < messages.size()) {
    int taken = 0;
    while (taken < kLanes && done + taken < messages.size() && padded[taken].set(messages[done + taken])) ++taken;
    if (taken == kLanes) {
      digest_lanes<kLanes>(padded, out + done);
    } else {
      for (int n = 0; n < taken; ++n) digest_lanes<1>(padded + n, out + done + n);
      if (done + taken < messages.size()) return done + taken;  // the next is too long
    }
    done += taken;
  }
  return done;
}

#else

bool sha_extensions_available() { return false; }

std::size_t sha256_each_with_extensions(std::span<const std::string_view>, Sha256Digest*) { return 0; }

#endif

}  // namespace borelith::detail
