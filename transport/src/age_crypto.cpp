#include "age_crypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <new>

namespace borelith::detail {

namespace {

struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// Empties OpenSSL's error queue, which keeps no stale reason for a later
// failure, and gives its newest entry. A failure for want of memory (scrypt
// at a high work factor needs hundreds of MiB) is the engine's out of
// memory, as any failed allocation, never a wrong passphrase or a broken
// envelope: it throws std::bad_alloc.
unsigned long drain_error_queue() {
  unsigned long newest = 0;
  bool out_of_memory = false;
  while (const unsigned long code = ERR_get_error()) {
    newest = code;
    out_of_memory = out_of_memory || ERR_GET_REASON(code) == ERR_R_MALLOC_FAILURE;
  }
  if (out_of_memory) throw std::bad_alloc();
  return newest;
}

// "<what> failed", with OpenSSL's reason when it gave one.
std::string failure(const char* what) {
  std::string text = std::string(what) + " failed";
  if (const unsigned long code = drain_error_queue()) {
    if (const char* reason = ERR_reason_error_string(code)) text += std::string(": ") + reason;
  }
  return text;
}

CryptoResult derive(const char* algorithm, const char* what, OSSL_PARAM* params, std::uint8_t* out,
                    std::size_t size) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, algorithm, nullptr));
  if (!kdf) return unexpected(failure(what));
  std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx || EVP_KDF_derive(ctx.get(), out, size, params) != 1) return unexpected(failure(what));
  return Ok{};
}

}  // namespace

CryptoResult random_bytes(std::uint8_t* out, std::size_t n) {
  if (n > INT_MAX || RAND_bytes(out, static_cast<int>(n)) != 1) return unexpected(failure("random generation"));
  return Ok{};
}

CryptoResult scrypt_key(const SecretText& passphrase, std::string_view salt, unsigned log_n, SecretBytes<32>& out) {
  std::uint64_t n = std::uint64_t{1} << log_n;
  std::uint32_t r = 8, p = 1;
  // scrypt needs 128 * r * (N + p + 2) bytes; OpenSSL's default ceiling of
  // 32 MiB would refuse the larger work factors, so allow exactly what this
  // one needs (1 GiB at log_n 20) and a little more.
  std::uint64_t maxmem = 128 * std::uint64_t{r} * (n + p + 2) + (1u << 20);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passphrase.data()),
                                        passphrase.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
      OSSL_PARAM_construct_end(),
  };
  return derive(OSSL_KDF_NAME_SCRYPT, "scrypt key derivation", params, out.data(), out.size());
}

CryptoResult hkdf_sha256(const std::uint8_t* key, std::size_t key_size, std::string_view salt,
                         std::string_view info, SecretBytes<32>& out) {
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  OSSL_PARAM* p = params;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key), key_size);
  // An absent salt is a hash-length string of zeros, which HMAC treats
  // exactly like the empty salt.
  if (!salt.empty())
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size());
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
  *p = OSSL_PARAM_construct_end();
  return derive(OSSL_KDF_NAME_HKDF, "HKDF", params, out.data(), out.size());
}

CryptoResult hmac_sha256(const SecretBytes<32>& key, std::string_view message, Mac& out) {
  std::unique_ptr<EVP_MAC, KdfFree> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  if (!mac) return unexpected(failure("HMAC"));
  std::unique_ptr<EVP_MAC_CTX, KdfFree> ctx(EVP_MAC_CTX_new(mac.get()));
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  std::size_t written = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1 || written != out.size()) {
    return unexpected(failure("HMAC"));
  }
  return Ok{};
}

ChaChaPoly::ChaChaPoly(const SecretBytes<32>& key, bool encrypt) : ctx_(EVP_CIPHER_CTX_new()), encrypt_(encrypt) {
  // A context is all the cipher allocates: without one, or when setting it
  // up ran out of memory, the envelope is not to blame.
  if (ctx_ == nullptr) {
    ERR_clear_error();
    throw std::bad_alloc();
  }
  ready_ = EVP_CipherInit_ex2(ctx_, EVP_chacha20_poly1305(), key.data(), nullptr, encrypt ? 1 : 0, nullptr) == 1;
  if (!ready_) {
    try {
      drain_error_queue();
    } catch (...) {
      EVP_CIPHER_CTX_free(ctx_);
      throw;
    }
  }
}

ChaChaPoly::~ChaChaPoly() { EVP_CIPHER_CTX_free(ctx_); }

bool ChaChaPoly::seal(const AeadNonce& nonce, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  int n = 0, tail = 0;
  if (!ready_ || !encrypt_ || size > INT_MAX) return false;
  if (EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce.data(), 1, nullptr) != 1) return false;
  if (size > 0 && EVP_EncryptUpdate(ctx_, out, &n, in, static_cast<int>(size)) != 1) return false;
  if (EVP_EncryptFinal_ex(ctx_, out + n, &tail) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + size) == 1;
}

bool ChaChaPoly::open(const AeadNonce& nonce, const std::uint8_t* sealed, std::size_t size, std::uint8_t* out) {
  int n = 0, tail = 0;
  if (!ready_ || encrypt_ || size < kTagSize || size - kTagSize > INT_MAX) return false;
  const std::size_t body = size - kTagSize;
  if (EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce.data(), 0, nullptr) != 1) return false;
  if (body > 0 && EVP_DecryptUpdate(ctx_, out, &n, sealed, static_cast<int>(body)) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kTagSize, const_cast<std::uint8_t*>(sealed + body)) != 1)
    return false;
  const bool ok = EVP_DecryptFinal_ex(ctx_, out + n, &tail) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace borelith::detail
