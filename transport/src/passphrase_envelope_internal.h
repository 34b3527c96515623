// Opening envelopes beyond the public whole-buffer form: with a work-factor
// ceiling other than the public one, for the fuzz target (it keeps every
// input cheap while still reaching the refusal of an excessive work
// factor), and from a stream, for the file door.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

namespace borelith::detail {

Expected<std::string, TransportError> decrypt_passphrase_up_to(std::string_view data, std::string_view password,
                                                               std::uint8_t max_log_n);

// Reads the next bytes of a source into the room given; 0 at its end.
using ReadMore = std::function<Expected<std::size_t, TransportError>(std::span<char>)>;
// Takes the next piece of plain text.
using TakePlain = std::function<Expected<void, TransportError>(std::string_view)>;

// Opens an envelope read piece by piece through `read` and hands the
// payload's plain text to `take` a chunk at a time, each chunk
// authenticated first (whether the payload ends where it should is known
// only at its end, so a caller keeps what it takes provisional until this
// returns). Failures as decrypt_passphrase, plus those of `read` and
// `take`. Memory stays bounded: the header, one read piece and a sealed
// chunk.
Expected<void, TransportError> open_envelope_stream(const ReadMore& read, std::string_view password,
                                                    const TakePlain& take);

// "Excessive work parameter for passphrase." and the estimated time.
std::string excessive_work_text(unsigned log_n);

}  // namespace borelith::detail
