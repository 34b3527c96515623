// Any bytes given to unpack_bytes yield the restored bytes or a zstd error,
// never a crash.
#include <borelith/transport/transport.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto result = borelith::unpack_bytes(input);
  if (!result) {
    if (result.error().kind != borelith::TransportError::Kind::Zstd || result.error().operation != "decode")
      std::abort();
    return 0;
  }
  // What we restored packs and restores to itself.
  auto again = borelith::unpack_bytes(*borelith::pack_bytes(*result, 1));
  if (!again || *again != *result) std::abort();
  return 0;
}
