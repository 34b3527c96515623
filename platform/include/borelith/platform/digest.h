// SHA-256 digests and their one text form.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace borelith {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental SHA-256; `finish` ends it (further use starts nothing new).
// The state lives in the object itself: making one allocates nothing, so a
// caller may digest one short text per object.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  Sha256Digest finish();
  // Back to the initial state, for a caller that digests many short texts
  // one after the other with one context.
  void reset();

 private:
  // The digest library's state (opaque here; its size is checked where it
  // is used).
  alignas(8) unsigned char state_[112];
};

Sha256Digest sha256(std::string_view bytes);

// sha256 of each message into out[i] (`out` holds as many digests as there
// are messages). Where the CPU has SHA extensions, short messages are
// digested two at a time side by side, which costs little more than one:
// for callers that digest many short texts, gathered in batches.
void sha256_each(std::span<const std::string_view> messages, Sha256Digest* out);

// The digest as 64 lower-case hexadecimal digits: the form every digest takes
// in certificates, dictionaries and reports.
std::string digest_hex(const Sha256Digest& digest);

}  // namespace borelith
