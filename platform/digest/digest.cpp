#include <borelith/platform/digest.h>

// The one-algorithm functions rather than the EVP interface: on the short
// texts that row identities and fingerprints digest by the million, EVP's
// per-digest dispatch costs as much as the compression itself. They run the
// same compression code (with the CPU's SHA instructions where present).
// OpenSSL 3 marks them deprecated but keeps them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "sha_extensions.h"

namespace borelith {
namespace {

static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8, "Sha256::state_ holds a SHA256_CTX");

SHA256_CTX* as_ctx(unsigned char* p) { return reinterpret_cast<SHA256_CTX*>(p); }

}  // namespace

Sha256::Sha256() { SHA256_Init(as_ctx(state_)); }

void Sha256::update(std::string_view bytes) { SHA256_Update(as_ctx(state_), bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  SHA256_Final(out.data(), as_ctx(state_));
  return out;
}

void Sha256::reset() { SHA256_Init(as_ctx(state_)); }

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

void sha256_each(std::span<const std::string_view> messages, Sha256Digest* out) {
  const bool extensions = detail::sha_extensions_available();
  for (std::size_t i = 0; i < messages.size();) {
    if (extensions) i += detail::sha256_each_with_extensions(messages.subspan(i), out + i);
    // A message too long for the side-by-side digests, or no extensions.
    if (i < messages.size()) {
      out[i] = sha256(messages[i]);
      ++i;
    }
  }
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace borelith
