// Storage for key material and passphrases: overwritten with zeros before it
// is released, on every path, so no secret outlives the call that used it.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace borelith::detail {

template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() { data_.fill(0); }
  ~SecretBytes() { OPENSSL_cleanse(data_.data(), N); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* data() { return data_.data(); }
  const std::uint8_t* data() const { return data_.data(); }
  static constexpr std::size_t size() { return N; }

 private:
  std::array<std::uint8_t, N> data_;
};

// A copy of a passphrase, of fixed length once made.
class SecretText {
 public:
  explicit SecretText(std::string_view text)
      : size_(text.size()), data_(std::make_unique<char[]>(text.size() + 1)) {
    std::memcpy(data_.get(), text.data(), text.size());
  }
  ~SecretText() { OPENSSL_cleanse(data_.get(), size_ + 1); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace borelith::detail
