// Envelopes beyond the public whole-buffer forms: opened with a
// work-factor ceiling other than the public one, for the fuzz target (it
// keeps every input cheap while still reaching the refusal of an excessive
// work factor), and sealed and opened as a stream, for the file doors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

#include "age_payload.h"
#include "zstd_frame_internal.h"

namespace borelith::detail {

Expected<std::string, TransportError> decrypt_passphrase_up_to(std::string_view data, std::string_view password,
                                                               std::uint8_t max_log_n);

// Reads the next bytes of a source into the room given; 0 at its end.
using ReadMore = std::function<Expected<std::size_t, TransportError>(std::span<char>)>;

// Opens an envelope read piece by piece through `read` and hands the
// payload's plain text to `take` a chunk at a time, each chunk
// authenticated first (whether the payload ends where it should is known
// only at its end, so a caller keeps what it takes provisional until this
// returns). Failures as decrypt_passphrase, plus those of `read` and
// `take`. Memory stays bounded: the header, one read piece and a sealed
// chunk.
Expected<void, TransportError> open_envelope_stream(const ReadMore& read, std::string_view password,
                                                    const TakeBytes& take);

// An envelope written as its plain text comes: begin() hands the head to
// `take`, feed() the sealed chunks as each is known not to be the last,
// finish() the last one. Memory stays bounded: one chunk held back and its
// sealed form. Fails as encrypt_passphrase, or as `take`.
class EnvelopeStream {
 public:
  explicit EnvelopeStream(TakeBytes take);
  Expected<void, TransportError> begin(std::string_view password, std::uint8_t log_n);
  Expected<void, TransportError> feed(std::string_view plain);
  Expected<void, TransportError> finish();

 private:
  Expected<void, TransportError> seal_pending(bool last);

  TakeBytes take_;
  SecretBytes<32> payload_key_;
  std::optional<PayloadSealer> sealer_;
  std::unique_ptr<char[]> pending_;  // the chunk held back
  std::size_t held_ = 0;
  std::unique_ptr<std::uint8_t[]> sealed_;
};

// "Excessive work parameter for passphrase." and the estimated time.
std::string excessive_work_text(unsigned log_n);

}  // namespace borelith::detail
