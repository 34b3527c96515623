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

// Appends the sealed chunks of `plain` to `out`. The failure's `bool` tells
// whether the last chunk was being sealed.
struct SealFailure {
  bool last_chunk;
  std::string message;
};
Expected<void, SealFailure> seal_payload(const SecretBytes<32>& payload_key, std::string_view plain,
                                         std::string& out);

// The plaintext of the sealed chunks in `sealed`, which must end exactly
// after the chunk marked last.
Expected<std::string, std::string> open_payload(const SecretBytes<32>& payload_key, std::string_view sealed);

}  // namespace borelith::detail
