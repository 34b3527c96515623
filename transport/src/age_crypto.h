// The primitives of age v1, on OpenSSL: scrypt, HKDF-SHA-256,
// HMAC-SHA-256, ChaCha20-Poly1305 and the system's random source. Failures
// are described in words; none of them mentions key material. Running out
// of memory throws std::bad_alloc, as every allocation of the engine does.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>

#include "secret.h"

namespace borelith::detail {

using CryptoResult = Expected<void, std::string>;

inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kNonceSize = 12;
using AeadNonce = std::array<std::uint8_t, kNonceSize>;
using Mac = std::array<std::uint8_t, 32>;

CryptoResult random_bytes(std::uint8_t* out, std::size_t n);

// scrypt with N = 2^log_n, r = 8, p = 1 and a 32-byte output.
CryptoResult scrypt_key(const SecretText& passphrase, std::string_view salt, unsigned log_n, SecretBytes<32>& out);

// HKDF-SHA-256 with an empty salt when `salt` is empty.
CryptoResult hkdf_sha256(const std::uint8_t* key, std::size_t key_size, std::string_view salt,
                         std::string_view info, SecretBytes<32>& out);

CryptoResult hmac_sha256(const SecretBytes<32>& key, std::string_view message, Mac& out);

// ChaCha20-Poly1305 (IETF) with one key for many messages, no associated
// data. The key schedule lives inside OpenSSL's context, which wipes it when
// freed.
class ChaChaPoly {
 public:
  ChaChaPoly(const SecretBytes<32>& key, bool encrypt);
  ~ChaChaPoly();
  ChaChaPoly(const ChaChaPoly&) = delete;
  ChaChaPoly& operator=(const ChaChaPoly&) = delete;

  bool ready() const { return ready_; }
  // Writes `size` bytes of ciphertext and the tag to `out` (size + 16).
  bool seal(const AeadNonce& nonce, const std::uint8_t* in, std::size_t size, std::uint8_t* out);
  // `sealed` holds ciphertext and tag (size >= 16); writes size - 16 bytes
  // to `out`. False when it does not authenticate; `out` then holds garbage.
  bool open(const AeadNonce& nonce, const std::uint8_t* sealed, std::size_t size, std::uint8_t* out);

 private:
  EVP_CIPHER_CTX* ctx_;
  bool encrypt_;
  bool ready_ = false;
};

}  // namespace borelith::detail
