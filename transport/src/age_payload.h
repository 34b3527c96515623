// The payload of an age v1 file: the plaintext in 64 KiB chunks, each sealed
// with ChaCha20-Poly1305 under the payload key and a nonce made of the chunk
// counter and a flag that marks the last chunk.
#pragma once

#include <string>
#include <string_view>

#include <borelith/platform/expected.h>

#include "age_crypto.h"

namespace borelith::detail {

inline constexpr std::size_t kChunkSize = 65536;

// The texts of a payload that cannot be read to its end.
inline constexpr std::string_view kPayloadTruncated = "payload is truncated";
inline constexpr std::string_view kPayloadTrailingData = "data after the last payload chunk";
inline constexpr std::string_view kPayloadEmptyLastChunk = "last payload chunk is empty";
inline constexpr std::string_view kPayloadChunkFailed = "payload chunk failed authentication";

// Size of the sealed payload of `plain_size` bytes.
std::size_t sealed_payload_size(std::size_t plain_size);

// Why a payload could not be sealed: `last_chunk` tells whether the last
// chunk was being sealed.
struct SealFailure {
  bool last_chunk;
  std::string message;
};

inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;

// Seals the chunks of one payload in order, for a writer that may not know
// the payload's length before its end: it holds the last chunk back until
// it knows no more follows.
class PayloadSealer {
 public:
  explicit PayloadSealer(const SecretBytes<32>& payload_key) : aead_(payload_key, true) {}
  bool ready() const { return aead_.ready(); }

  // Seals the next chunk into `out` (room for plain.size() + kTagSize
  // bytes). `plain` is either exactly kChunkSize bytes with more to follow
  // (`last` false), or the rest of the payload, up to kChunkSize bytes
  // (`last` true).
  Expected<void, SealFailure> seal(std::string_view plain, bool last, std::uint8_t* out);

 private:
  ChaChaPoly aead_;
  std::uint64_t counter_ = 0;
};

// Appends the sealed chunks of `plain` to `out`.
Expected<void, SealFailure> seal_payload(const SecretBytes<32>& payload_key, std::string_view plain,
                                         std::string& out);

// Opens the chunks of one payload in order. Whether a chunk is the last
// one depends on whether more data follows it, so a reader of a stream
// holds one sealed chunk back until it knows.
class PayloadOpener {
 public:
  explicit PayloadOpener(const SecretBytes<32>& payload_key) : aead_(payload_key, false) {}
  bool ready() const { return aead_.ready(); }

  // Opens the next chunk into `out` (room for kChunkSize bytes) and returns
  // the size of its plain text. `sealed` is either exactly kSealedChunkSize
  // bytes with more data after them (`last` false), or everything that is
  // left of the payload (`last` true).
  Expected<std::size_t, std::string> open(std::string_view sealed, bool last, std::uint8_t* out);

 private:
  ChaChaPoly aead_;
  std::uint64_t counter_ = 0;
};

// The plaintext of the sealed chunks in `sealed`, which must end exactly
// after the chunk marked last.
Expected<std::string, std::string> open_payload(const SecretBytes<32>& payload_key, std::string_view sealed);

}  // namespace borelith::detail
