// The age v1 envelope for one passphrase (scrypt) recipient, and the two
// layers composed: pack then seal, open then unpack.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <borelith/transport/transport.h>

#include "age_crypto.h"
#include "age_header.h"
#include "age_payload.h"
#include "base64.h"
#include "passphrase_envelope_internal.h"

namespace borelith {

namespace detail {

namespace {

constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kFileKeySize = 16;
constexpr std::size_t kPayloadNonceSize = 16;
constexpr std::string_view kDecryptionFailed = "Decryption failed";
constexpr std::string_view kHeaderMacInvalid = "Header MAC is invalid";
constexpr std::string_view kShortEnvelope = "failed to fill whole buffer";
// What one scrypt derivation at the largest accepted work factor costs on a
// typical machine; the estimate for larger factors doubles per step.
constexpr double kSecondsAtMaxLogN = 4.0;

// The operations named in envelope failures.
constexpr const char* kOpWorkFactor = "work_factor";
constexpr const char* kOpRecipients = "recipients";
constexpr const char* kOpWrite = "write";
constexpr const char* kOpFinish = "finish";
constexpr const char* kOpOpen = "open";
constexpr const char* kOpDecrypt = "decrypt (wrong password?)";
constexpr const char* kOpRead = "read";

std::string_view as_chars(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

std::string scrypt_salt(std::string_view salt) {
  std::string s(kScryptLabel);
  s.append(salt);
  return s;
}

// The work factor as the stanza writes it: decimal, no sign, no leading zero.
bool parse_log_n(std::string_view text, unsigned& log_n) {
  if (text.empty() || text.size() > 3 || (text[0] == '0' && text.size() > 1)) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 255) return false;
  log_n = v;
  return true;
}

// Derives the header MAC and payload keys from the file key.
struct EnvelopeKeys {
  SecretBytes<32> mac_key;
  SecretBytes<32> payload_key;
};

CryptoResult derive_envelope_keys(const SecretBytes<kFileKeySize>& file_key, std::string_view payload_nonce,
                                  EnvelopeKeys& keys) {
  auto mac = hkdf_sha256(file_key.data(), file_key.size(), {}, "header", keys.mac_key);
  if (!mac) return mac;
  return hkdf_sha256(file_key.data(), file_key.size(), payload_nonce, "payload", keys.payload_key);
}

}  // namespace

std::string excessive_work_text(unsigned log_n) {
  const double seconds = std::ldexp(kSecondsAtMaxLogN, static_cast<int>(log_n) - kMaxLogN);
  char estimate[96];
  std::snprintf(estimate, sizeof estimate, "%.0f", seconds);
  return std::string("Excessive work parameter for passphrase.\nDecryption would take around ") + estimate +
         " seconds.";
}

namespace {

// Checks the header of the envelope starting `head` against the passphrase
// and derives the payload key. `head` holds at least the header and the
// payload nonce, or the whole envelope when that is shorter. Returns where
// the sealed payload starts.
Expected<std::size_t, TransportError> open_envelope(std::string_view head, std::string_view password,
                                                    std::uint8_t max_log_n, SecretBytes<32>& payload_key) {
  const SecretText passphrase(password);

  auto header = parse_age_header(head);
  if (!header) return unexpected(TransportError::age(kOpOpen, header.error()));
  if (head.size() - header->size < kPayloadNonceSize)
    return unexpected(TransportError::age(kOpOpen, std::string(kShortEnvelope)));
  const std::string_view payload_nonce = head.substr(header->size, kPayloadNonceSize);

  const AgeStanza* scrypt = nullptr;
  for (const auto& stanza : header->stanzas)
    if (stanza.args[0] == "scrypt") scrypt = &stanza;
  if (scrypt == nullptr) return unexpected(TransportError::key_recipient());
  // A passphrase must be the only way into the file, or anyone holding one
  // of the other keys could have replaced the contents.
  if (header->stanzas.size() != 1) return unexpected(TransportError::age(kOpOpen, std::string(kHeaderInvalid)));

  unsigned log_n = 0;
  if (scrypt->args.size() != 3 || !parse_log_n(scrypt->args[2], log_n) ||
      scrypt->body.size() != kFileKeySize + kTagSize)
    return unexpected(TransportError::age(kOpDecrypt, std::string(kHeaderInvalid)));
  auto salt = base64_decode(scrypt->args[1]);
  if (!salt || salt->size() != kSaltSize)
    return unexpected(TransportError::age(kOpDecrypt, std::string(kHeaderInvalid)));
  // Refused before any key derivation: the work factor is chosen by whoever
  // made the file.
  if (log_n > max_log_n) return unexpected(TransportError::age(kOpDecrypt, excessive_work_text(log_n)));

  SecretBytes<32> wrap_key;
  if (auto kdf = scrypt_key(passphrase, scrypt_salt(*salt), log_n, wrap_key); !kdf)
    return unexpected(TransportError::age(kOpDecrypt, kdf.error()));
  SecretBytes<kFileKeySize> file_key;
  {
    ChaChaPoly unwrap(wrap_key, false);
    const auto* body = reinterpret_cast<const std::uint8_t*>(scrypt->body.data());
    if (!unwrap.open(AeadNonce{}, body, scrypt->body.size(), file_key.data()))
      return unexpected(TransportError::age(kOpDecrypt, std::string(kDecryptionFailed)));
  }

  EnvelopeKeys keys;
  if (auto derived = derive_envelope_keys(file_key, payload_nonce, keys); !derived)
    return unexpected(TransportError::age(kOpDecrypt, derived.error()));
  Mac mac{};
  if (auto computed = hmac_sha256(keys.mac_key, header->mac_input, mac); !computed)
    return unexpected(TransportError::age(kOpDecrypt, computed.error()));
  if (CRYPTO_memcmp(mac.data(), header->mac.data(), mac.size()) != 0)
    return unexpected(TransportError::age(kOpDecrypt, std::string(kHeaderMacInvalid)));
  std::memcpy(payload_key.data(), keys.payload_key.data(), payload_key.size());
  return header->size + kPayloadNonceSize;
}

// The start of an envelope read through `read`: enough for open_envelope
// (header and nonce), or all there is. A header cut short, or longer than
// any real one, is handed over as it is and refused there.
Expected<std::string, TransportError> read_envelope_head(const ReadMore& read, bool& at_end) {
  constexpr std::size_t kPiece = 4096;
  constexpr std::size_t kLongestHead = std::size_t{1} << 20;
  std::string head;
  at_end = false;
  for (;;) {
    if (auto header = parse_age_header(head)) {
      if (head.size() >= header->size + kPayloadNonceSize) return head;
    } else if (!age_header_needs_more(head)) {
      return head;
    }
    if (head.size() >= kLongestHead) return head;
    const std::size_t filled = head.size();
    head.resize(filled + kPiece);
    auto n = read(std::span<char>(head.data() + filled, kPiece));
    if (!n) return unexpected(std::move(n).error());
    head.resize(filled + *n);
    if (*n == 0) {
      at_end = true;
      return head;
    }
  }
}

}  // namespace

Expected<std::string, TransportError> decrypt_passphrase_up_to(std::string_view data, std::string_view password,
                                                               std::uint8_t max_log_n) {
  SecretBytes<32> payload_key;
  auto start = open_envelope(data, password, max_log_n, payload_key);
  if (!start) return unexpected(std::move(start).error());
  auto plain = open_payload(payload_key, data.substr(*start));
  if (!plain) return unexpected(TransportError::age(kOpRead, plain.error()));
  return std::move(*plain);
}

Expected<void, TransportError> open_envelope_stream(const ReadMore& read, std::string_view password,
                                                    const TakeBytes& take) {
  bool at_end = false;
  auto head = read_envelope_head(read, at_end);
  if (!head) return unexpected(std::move(head).error());
  SecretBytes<32> payload_key;
  auto start = open_envelope(*head, password, kMaxLogN, payload_key);
  if (!start) return unexpected(std::move(start).error());
  PayloadOpener opener(payload_key);
  if (!opener.ready()) return unexpected(TransportError::age(kOpRead, "payload cipher setup failed"));

  // Sealed bytes not opened yet: a chunk is opened once more data is known
  // to follow it, the rest when the envelope ends.
  std::string sealed = head->substr(*start);
  std::string().swap(*head);
  auto plain = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
  constexpr std::size_t kPiece = std::size_t{1} << 17;
  auto hand_over = [&](std::string_view chunk, bool last) -> Expected<void, TransportError> {
    auto opened = opener.open(chunk, last, plain.get());
    if (!opened) return unexpected(TransportError::age(kOpRead, opened.error()));
    return take(std::string_view(reinterpret_cast<const char*>(plain.get()), *opened));
  };
  for (;;) {
    std::size_t at = 0;
    for (; sealed.size() - at > kSealedChunkSize; at += kSealedChunkSize) {
      if (auto done = hand_over(std::string_view(sealed).substr(at, kSealedChunkSize), false); !done) return done;
    }
    if (at_end) return hand_over(std::string_view(sealed).substr(at), true);
    sealed.erase(0, at);
    const std::size_t filled = sealed.size();
    sealed.resize(filled + kPiece);
    auto n = read(std::span<char>(sealed.data() + filled, kPiece));
    if (!n) return unexpected(std::move(n).error());
    sealed.resize(filled + *n);
    at_end = *n == 0;
  }
}

namespace {

// The start of a new envelope for `password` with work factor `log_n`
// (1..=20, else Age "work_factor"): the header, closed by its MAC, and the
// payload nonce, with fresh random file key, salt and nonce. The key the
// payload is to be sealed under goes to `payload_key`.
Expected<std::string, TransportError> envelope_head(std::string_view password, std::uint8_t log_n,
                                                    SecretBytes<32>& payload_key) {
  if (log_n < kMinLogN || log_n > kMaxLogN)
    return unexpected(
        TransportError::age(kOpWorkFactor, "scrypt log_n must be 1..=20, got " + std::to_string(log_n)));
  const SecretText passphrase(password);

  // The recipient: the file key wrapped under the passphrase's scrypt key.
  SecretBytes<kFileKeySize> file_key;
  std::uint8_t salt[kSaltSize];
  if (auto r = random_bytes(file_key.data(), file_key.size()); !r)
    return unexpected(TransportError::age(kOpRecipients, r.error()));
  if (auto r = random_bytes(salt, sizeof salt); !r) return unexpected(TransportError::age(kOpRecipients, r.error()));
  SecretBytes<32> wrap_key;
  if (auto r = scrypt_key(passphrase, scrypt_salt(as_chars(salt, sizeof salt)), log_n, wrap_key); !r)
    return unexpected(TransportError::age(kOpRecipients, r.error()));
  AgeStanza stanza;
  stanza.args = {"scrypt", base64_encode(as_chars(salt, sizeof salt)), std::to_string(log_n)};
  stanza.body.resize(kFileKeySize + kTagSize);
  {
    ChaChaPoly wrap(wrap_key, true);
    if (!wrap.seal(AeadNonce{}, file_key.data(), file_key.size(), reinterpret_cast<std::uint8_t*>(stanza.body.data())))
      return unexpected(TransportError::age(kOpRecipients, "file key encryption failed"));
  }

  // The header, closed by its MAC, then the payload nonce.
  std::uint8_t payload_nonce[kPayloadNonceSize];
  if (auto r = random_bytes(payload_nonce, sizeof payload_nonce); !r)
    return unexpected(TransportError::age(kOpWrite, r.error()));
  EnvelopeKeys keys;
  if (auto r = derive_envelope_keys(file_key, as_chars(payload_nonce, sizeof payload_nonce), keys); !r)
    return unexpected(TransportError::age(kOpWrite, r.error()));
  std::string header = std::string(kAgeVersionLine) + format_age_stanza(stanza) + "---";
  Mac mac{};
  if (auto r = hmac_sha256(keys.mac_key, header, mac); !r) return unexpected(TransportError::age(kOpWrite, r.error()));
  header += " " + base64_encode(as_chars(mac.data(), mac.size())) + "\n";
  header.append(as_chars(payload_nonce, sizeof payload_nonce));
  std::memcpy(payload_key.data(), keys.payload_key.data(), payload_key.size());
  return header;
}

// A sealing failure as encrypt_passphrase reports it.
TransportError seal_failure(const SealFailure& failure) {
  return TransportError::age(failure.last_chunk ? kOpFinish : kOpWrite, failure.message);
}

}  // namespace

EnvelopeStream::EnvelopeStream(TakeBytes take)
    : take_(std::move(take)),
      pending_(std::make_unique_for_overwrite<char[]>(kChunkSize)),
      sealed_(std::make_unique_for_overwrite<std::uint8_t[]>(kSealedChunkSize)) {}

Expected<void, TransportError> EnvelopeStream::begin(std::string_view password, std::uint8_t log_n) {
  auto head = envelope_head(password, log_n, payload_key_);
  if (!head) return unexpected(std::move(head).error());
  sealer_.emplace(payload_key_);
  if (!sealer_->ready()) return unexpected(TransportError::age(kOpWrite, "payload cipher setup failed"));
  return take_(*head);
}

Expected<void, TransportError> EnvelopeStream::seal_pending(bool last) {
  if (auto sealed = sealer_->seal(std::string_view(pending_.get(), held_), last, sealed_.get()); !sealed)
    return unexpected(seal_failure(sealed.error()));
  const std::size_t size = held_ + kTagSize;
  held_ = 0;
  return take_(std::string_view(reinterpret_cast<const char*>(sealed_.get()), size));
}

Expected<void, TransportError> EnvelopeStream::feed(std::string_view plain) {
  while (!plain.empty()) {
    // A full chunk is sealed once more bytes are known to follow it.
    if (held_ == kChunkSize) {
      if (auto done = seal_pending(false); !done) return done;
    }
    const std::size_t n = std::min(kChunkSize - held_, plain.size());
    std::memcpy(pending_.get() + held_, plain.data(), n);
    held_ += n;
    plain.remove_prefix(n);
  }
  return Ok{};
}

Expected<void, TransportError> EnvelopeStream::finish() { return seal_pending(true); }

}  // namespace detail

Expected<std::string, TransportError> encrypt_passphrase(std::string_view data, std::string_view password,
                                                         std::uint8_t log_n) {
  using namespace detail;
  SecretBytes<32> payload_key;
  auto head = envelope_head(password, log_n, payload_key);
  if (!head) return unexpected(std::move(head).error());
  std::string out;
  out.reserve(head->size() + sealed_payload_size(data.size()));
  out += *head;
  if (auto r = seal_payload(payload_key, data, out); !r) return unexpected(seal_failure(r.error()));
  return out;
}

Expected<std::string, TransportError> decrypt_passphrase(std::string_view data, std::string_view password) {
  return detail::decrypt_passphrase_up_to(data, password, kMaxLogN);
}

Expected<std::string, CodecError> lock_bytes(std::string_view data, std::string_view password, std::int32_t level,
                                             std::uint8_t log_n) {
  auto frame = pack_bytes(data, level);
  if (!frame) return unexpected(transport_error_text(frame.error()));
  auto envelope = encrypt_passphrase(*frame, password, log_n);
  if (!envelope) return unexpected(transport_error_text(envelope.error()));
  return std::move(*envelope);
}

Expected<std::string, CodecError> unlock_bytes(std::string_view data, std::string_view password) {
  auto payload = decrypt_passphrase(data, password);
  if (!payload) return unexpected(transport_error_text(payload.error()));
  auto plain = unpack_bytes(*payload);
  if (!plain) return unexpected(transport_error_text(plain.error()));
  return std::move(*plain);
}

}  // namespace borelith
