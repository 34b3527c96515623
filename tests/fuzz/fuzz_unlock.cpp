// Any bytes given to the envelope opener yield the payload or an envelope
// error with the opener's own texts, never a crash. The work-factor ceiling
// is kept small so that every input stays cheap; larger factors take the
// refusal path, as they would above the public ceiling of 20.
#include <borelith/transport/transport.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "passphrase_envelope_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using borelith::TransportError;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kPassphrase = "fuzz";
  auto payload = borelith::detail::decrypt_passphrase_up_to(input, kPassphrase, 4);
  if (!payload) {
    const auto& e = payload.error();
    if (e.kind != TransportError::Kind::Age && e.kind != TransportError::Kind::KeyRecipient) std::abort();
    if (e.message().find(kPassphrase) != std::string::npos) std::abort();
    return 0;
  }
  (void)borelith::unpack_bytes(*payload);
  return 0;
}
