// Transport envelopes: any byte string or file compressed into one standard
// zstd frame ("pack"), optionally sealed in an age v1 envelope for a single
// passphrase ("lock"), and restored again ("unpack", "unlock").
//
// The byte-string operations work on whole buffers in memory; everything runs
// on the calling thread, with no state kept between calls. Byte strings are
// std::string / std::string_view; inputs are only read, results are new
// buffers owned by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <borelith/core/codec_error.h>
#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

namespace borelith {

// Scrypt work factors accepted when sealing and opening an envelope.
inline constexpr std::uint8_t kMinLogN = 1;
inline constexpr std::uint8_t kMaxLogN = 20;

// One zstd frame holding all of `data`, compressed at `level` (zstd's own
// handling of 0 and out-of-range levels applies). Fails with Zstd "encode".
Expected<std::string, TransportError> pack_bytes(std::string_view data, std::int32_t level);

// The concatenated contents of the zstd frames in `data` (skippable frames
// contribute nothing). Fails with Zstd "decode": "incomplete frame" when the
// input is empty or ends inside a frame, else zstd's error name.
Expected<std::string, TransportError> unpack_bytes(std::string_view data);

// An age v1 envelope of `data` for `password` with one scrypt recipient of
// work factor `log_n` (1..=20, else Age "work_factor"). Fresh random file
// key, salt and nonce each time.
Expected<std::string, TransportError> encrypt_passphrase(std::string_view data, std::string_view password,
                                                         std::uint8_t log_n);

// The payload of an age v1 envelope sealed for `password`. Fails with Age
// "open", "decrypt (wrong password?)" or "read", or KeyRecipient when the
// envelope has no scrypt recipient. A work factor above 20 is refused before
// any key derivation. No error text ever contains the passphrase.
Expected<std::string, TransportError> decrypt_passphrase(std::string_view data, std::string_view password);

// pack_bytes at `level`, then encrypt_passphrase; failures as CodecError.
Expected<std::string, CodecError> lock_bytes(std::string_view data, std::string_view password, std::int32_t level,
                                             std::uint8_t log_n);
// decrypt_passphrase, then unpack_bytes; failures as CodecError.
Expected<std::string, CodecError> unlock_bytes(std::string_view data, std::string_view password);

// What a file door reports.
struct TransportStats {
  std::uint64_t bytes = 0;      // length of the output written to the destination
  std::optional<double> ratio;  // bytes / source length (0 counts as 1); pack and lock only
  double elapsed_s = 0;         // monotonic seconds from before the read to after the write
};

// The file doors write the destination through a staged write (temporary
// file, fsync, rename), so the destination is either untouched or wholly
// replaced, and keeps what it was (a link stays a link, a private file stays
// private; what is not a regular file is refused). A destination that is
// the source file (same_file_refusal) is refused as a SameFile failure
// before anything is written. Every door streams from source to destination
// through fixed buffers, whatever the size of either; pack_file and
// lock_file write the same frame as pack_bytes of the whole source.
Expected<TransportStats, TransportError> pack_file(const std::string& src, const std::string& dest,
                                                   std::int32_t level);
Expected<TransportStats, TransportError> lock_file(const std::string& src, const std::string& dest,
                                                   std::string_view password, std::int32_t level,
                                                   std::uint8_t log_n);
Expected<TransportStats, TransportError> unpack_file(const std::string& src, const std::string& dest);
Expected<TransportStats, TransportError> unlock_file(const std::string& src, const std::string& dest,
                                                     std::string_view password);

}  // namespace borelith
