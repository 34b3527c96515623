/*
 * Splits a payload into chunks sealed with ChaCha20-Poly1305 and opens them again, each chunk's
 * nonce built from a counter and a last-chunk flag. PayloadSealer and PayloadOpener advance their
 * counter once per call, so chunks must be passed strictly in order. seal_payload and open_payload
 * drive them over whole buffers.
 */
#include "age_payload.h"

namespace borelith::detail {

namespace {

constexpr std::size_t kSealedChunk = kSealedChunkSize;

// Counter 258 gives byte 10 = 2 and byte 9 = 1; the loop stops at zero, leaving the
// value-initialised zeros.
AeadNonce chunk_nonce(std::uint64_t counter, bool last) {
  AeadNonce nonce{};  // 11-byte big-endian counter, then the flag
  for (int i = 10; i >= 0 && counter != 0; --i, counter >>= 8) nonce[i] = static_cast<std::uint8_t>(counter);
  nonce[11] = last ? 1 : 0;
  return nonce;
}

const std::uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

std::size_t sealed_payload_size(std::size_t plain_size) {
  // An empty plaintext still makes one tag-only chunk; 65537 bytes make 2 chunks, so 65537 + 32 =
  // 65569 sealed bytes.
  const std::size_t chunks = plain_size == 0 ? 1 : (plain_size + kChunkSize - 1) / kChunkSize;
  return plain_size + chunks * kTagSize;
}

Expected<void, SealFailure> PayloadSealer::seal(std::string_view plain, bool last, std::uint8_t* out) {
  if (!aead_.seal(chunk_nonce(counter_++, last), bytes_of(plain), plain.size(), out))
    return unexpected(SealFailure{last, "payload chunk encryption failed"});
  return Ok{};
}

Expected<void, SealFailure> seal_payload(const SecretBytes<32>& payload_key, std::string_view plain,
                                         std::string& out) {
  PayloadSealer sealer(payload_key);
  if (!sealer.ready()) return unexpected(SealFailure{false, "payload cipher setup failed"});
  // An exact multiple of kChunkSize ends with a full last chunk, not an extra empty one: 131072
  // bytes give 2 chunks.
  const std::size_t chunks = plain.empty() ? 1 : (plain.size() + kChunkSize - 1) / kChunkSize;
  const std::size_t start = out.size();
  out.resize(start + sealed_payload_size(plain.size()));
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data()) + start;
  for (std::size_t i = 0; i < chunks; ++i) {
    const bool last = i + 1 == chunks;
    const std::size_t at = i * kChunkSize;
    const std::size_t size = last ? plain.size() - at : kChunkSize;
    if (auto sealed = sealer.seal(plain.substr(at, size), last, dst + i * kSealedChunk); !sealed) {
      // Shrinks back so a failure leaves `out` as it was before the call.
      out.resize(start);
      return sealed;
    }
  }
  return Ok{};
}

Expected<std::size_t, std::string> PayloadOpener::open(std::string_view sealed, bool last, std::uint8_t* out) {
  const std::uint64_t i = counter_++;
  const std::uint8_t* chunk = bytes_of(sealed);
  if (!last) {
    // A full chunk with more data after it: it must not be the last one.
    if (aead_.open(chunk_nonce(i, false), chunk, kSealedChunk, out)) return kChunkSize;
    // It opened only with the last flag, so a chunk marked last has data after it.
    if (aead_.open(chunk_nonce(i, true), chunk, kSealedChunk, out)) return unexpected(std::string(kPayloadTrailingData));
    return unexpected(std::string(kPayloadChunkFailed));
  }
  // What is left must be exactly the last chunk.
  if (sealed.size() < kTagSize) return unexpected(std::string(kPayloadTruncated));
  if (aead_.open(chunk_nonce(i, true), chunk, sealed.size(), out)) {
    // An empty last chunk is accepted only as the sole chunk of an empty payload.
    if (sealed.size() == kTagSize && i > 0) return unexpected(std::string(kPayloadEmptyLastChunk));
    return sealed.size() - kTagSize;
  }
  // A full chunk that opens only as an inner chunk: the data stops before
  // the last chunk.
  if (sealed.size() == kSealedChunk && aead_.open(chunk_nonce(i, false), chunk, kSealedChunk, out))
    return unexpected(std::string(kPayloadTruncated));
  return unexpected(std::string(kPayloadChunkFailed));
}

Expected<std::string, std::string> open_payload(const SecretBytes<32>& payload_key, std::string_view sealed) {
  PayloadOpener opener(payload_key);
  if (!opener.ready()) return unexpected(std::string("payload cipher setup failed"));
  std::string plain;
  // The plaintext is always shorter than the sealed bytes, so this is room enough; it is trimmed
  // to `produced` at the end.
  plain.resize(sealed.size());
  auto* dst = reinterpret_cast<std::uint8_t*>(plain.data());
  std::size_t at = 0, produced = 0;
  for (bool last = false; !last;) {
    // At most one sealed chunk left means last: 65552 + 20 bytes open as a full chunk, then 4
    // plain bytes; an empty `sealed` fails as truncated.
    last = sealed.size() - at <= kSealedChunk;
    auto opened = opener.open(last ? sealed.substr(at) : sealed.substr(at, kSealedChunk), last, dst + produced);
    if (!opened) return unexpected(std::move(opened).error());
    at += kSealedChunk;
    produced += *opened;
  }
  plain.resize(produced);
  return plain;
}

}  // namespace borelith::detail
