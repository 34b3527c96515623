/*
 * Tests the passphrase envelope: whole-buffer and streamed sealing and opening across chunk
 * boundaries, the exact failure texts of every layer, the payload chunk rules on hand-sealed
 * payloads, and the unpadded base64 and stanza formats of the header. Helpers build envelopes by
 * sealing, by editing a sealed envelope's text, or from raw stanza lines. Random data comes from
 * fixed seeds, so every run sees the same bytes. The failure table runs each case through both
 * unlock_bytes and the streamed file door, and requires the same message from both.
 */
#include <borelith/transport/transport.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "age_header.h"
#include "age_payload.h"
#include "base64.h"
#include "passphrase_envelope_internal.h"
#include "scratch_folder.h"

namespace borelith {
namespace {

constexpr const char* kPassphrase = "correct horse battery";

// Seeded Mersenne Twister output, so the same n and seed always give the same bytes; each char
// keeps only the low byte of a draw.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Seals at log_n 1 by default, the cheapest accepted factor, so tests stay quick; on failure it
// records a test failure and returns an empty string rather than aborting.
std::string sealed(std::string_view data, std::uint8_t log_n = 1, const char* passphrase = kPassphrase) {
  auto envelope = encrypt_passphrase(data, passphrase, log_n);
  EXPECT_TRUE(envelope) << envelope.error().message();
  return envelope ? *envelope : std::string();
}

// Replaces the work factor written in the scrypt stanza; the MAC is not
// recomputed, which does not matter for a factor refused before any work.
std::string with_log_n(std::string envelope, const std::string& log_n) {
  // Finds the scrypt stanza line, then the last space before its newline, and replaces everything
  // after that space, which is the last argument on the line, with the given text.
  const std::size_t line = envelope.find("-> scrypt ");
  const std::size_t end = envelope.find('\n', line);
  const std::size_t space = envelope.rfind(' ', end);
  return envelope.replace(space + 1, end - space - 1, log_n);
}

std::string b64_of(std::size_t n, unsigned seed) { return detail::base64_encode(random_bytes(n, seed)); }

// An envelope addressed to the given stanzas, with a MAC that nothing checks.
std::string envelope_for(const std::string& stanzas) {
  // Builds the header text by hand around the given stanzas, then a MAC line of 32 random bytes
  // and 16 + 40 random bytes after it.
  return "age-encryption.org/v1\n" + stanzas + "--- " + b64_of(32, 9) + "\n" + random_bytes(16 + 40, 10);
}

std::string x25519_stanza(unsigned seed) {
  return "-> X25519 " + b64_of(32, seed) + "\n" + b64_of(32, seed + 1) + "\n";
}

std::string many_x25519_stanzas(unsigned n) {
  std::string out;
  // Seeds 2i+1 and 2i+2 per stanza, so no two stanzas share their argument or body bytes.
  for (unsigned i = 0; i < n; ++i) out += x25519_stanza(2 * i + 1);
  return out;
}

std::string stanza_lines(std::string_view envelope) {
  // The text from the first stanza line up to the MAC line, used to splice a real scrypt stanza
  // into another header.
  const std::size_t start = envelope.find("-> ");
  return std::string(envelope.substr(start, envelope.find("---") - start));
}

TEST(PassphraseEnvelope, SealsAndOpensAcrossChunkBoundaries) {
  // Sizes 0, 1 and one either side of kChunkSize, plus several chunks with a short tail, cover an
  // empty payload, an exactly full chunk and a partial last chunk.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, detail::kChunkSize - 1, detail::kChunkSize,
                           detail::kChunkSize + 1, 3 * detail::kChunkSize + 5}) {
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    const std::string envelope = sealed(data);
    // rfind at position 0 is a starts-with check: the version line must be followed directly by
    // the scrypt stanza.
    ASSERT_EQ(envelope.rfind("age-encryption.org/v1\n-> scrypt ", 0), 0u);
    auto header = detail::parse_age_header(envelope);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->stanzas.size(), 1u);
    // The stanza's third argument, the last one on its line, is the work factor, and sealed() uses
    // 1.
    EXPECT_EQ(header->stanzas[0].args[2], "1");
    // The envelope is the header, a 16-byte payload nonce, then the sealed chunks, with nothing
    // else before or after.
    EXPECT_EQ(envelope.size(), header->size + 16 + detail::sealed_payload_size(size));
    auto opened = decrypt_passphrase(envelope, kPassphrase);
    ASSERT_TRUE(opened) << size << ": " << opened.error().message();
    EXPECT_EQ(*opened, data) << size;
  }
}

// The streamed opener reads its source in pieces that end anywhere: inside
// the header, inside the nonce, inside a chunk, on a chunk boundary.
TEST(PassphraseEnvelope, StreamedOpeningReadsPiecesOfAnySize) {
  // One chunk of plaintext plus its tag, so a piece of this size makes reads end on sealed-chunk
  // boundaries.
  const std::size_t sealed_chunk = detail::kChunkSize + detail::kTagSize;
  for (std::size_t size : {std::size_t{0}, detail::kChunkSize, 3 * detail::kChunkSize + 5}) {
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    const std::string envelope = sealed(data);
    // Pieces of 1 and 7 bytes end inside the header and nonce; one sealed chunk aligns with chunk
    // boundaries; 1 MiB exceeds every envelope here, so the whole envelope arrives in one read.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, sealed_chunk, std::size_t{1} << 20}) {
      std::size_t at = 0;
      auto read = [&](std::span<char> room) -> Expected<std::size_t, TransportError> {
        // Returns 0 once all of the envelope has been handed over, which is how the opener sees
        // the end of its source.
        const std::size_t n = std::min({room.size(), piece, envelope.size() - at});
        std::copy_n(envelope.data() + at, n, room.data());
        at += n;
        return n;
      };
      std::string plain;
      std::size_t takes = 0;
      auto done = detail::open_envelope_stream(read, kPassphrase, [&](std::string_view p) -> Expected<void, TransportError> {
        EXPECT_LE(p.size(), detail::kChunkSize);
        plain.append(p);
        ++takes;
        return Ok{};
      });
      ASSERT_TRUE(done) << size << "/" << piece << ": " << done.error().message();
      EXPECT_EQ(plain, data) << size << "/" << piece;
      // One take per chunk, rounded up, and one even for empty data, which is sealed as a single
      // empty last chunk: for 3 * kChunkSize + 5 bytes that is 4 takes.
      EXPECT_EQ(takes, size == 0 ? 1 : (size + detail::kChunkSize - 1) / detail::kChunkSize);
    }
  }
}

// The streamed sealer takes its plain text in pieces that end anywhere and
// writes an envelope of the size the whole-buffer one has, which opens to
// the same text.
TEST(PassphraseEnvelope, StreamedSealingTakesPiecesOfAnySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, detail::kChunkSize, detail::kChunkSize + 1,
                           3 * detail::kChunkSize + 5}) {
    const std::string data = random_bytes(size, static_cast<unsigned>(size) + 11);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, detail::kChunkSize, std::size_t{1} << 20}) {
      // One-byte pieces are run only for sizes up to one chunk plus one byte.
      if (piece == 1 && size > detail::kChunkSize + 1) continue;  // slow and adds nothing
      std::string envelope;
      detail::EnvelopeStream stream([&](std::string_view bytes) -> Expected<void, TransportError> {
        envelope.append(bytes);
        return Ok{};
      });
      ASSERT_TRUE(stream.begin(kPassphrase, 1));
      // Feeds substrings of at most piece bytes; the last piece may be shorter, and empty data
      // makes no feed call at all.
      for (std::size_t at = 0; at < data.size(); at += piece) ASSERT_TRUE(stream.feed(std::string_view(data).substr(at, piece)));
      ASSERT_TRUE(stream.finish());
      // Only the size can match, since every seal draws a fresh salt and nonce and so yields
      // different bytes.
      EXPECT_EQ(envelope.size(), sealed(data).size()) << size << "/" << piece;
      auto opened = decrypt_passphrase(envelope, kPassphrase);
      ASSERT_TRUE(opened) << size << "/" << piece << ": " << opened.error().message();
      EXPECT_EQ(*opened, data) << size << "/" << piece;
    }
  }
  // begin checks the work factor before writing anything, so a factor of 21 fails with the same
  // text lock_bytes gives.
  detail::EnvelopeStream refused([](std::string_view) -> Expected<void, TransportError> { return Ok{}; });
  auto begun = refused.begin(kPassphrase, 21);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().message(), "age work_factor: scrypt log_n must be 1..=20, got 21");
}

TEST(PassphraseEnvelope, EverySealIsFreshAndAnyPassphraseWorks) {
  const std::string data = "\"GROUP\",\"PROJ\"\r\n";
  const std::string first = sealed(data), second = sealed(data);
  // Two seals of the same data must differ, yet each opens to that data.
  EXPECT_NE(first, second);
  EXPECT_EQ(*decrypt_passphrase(first, kPassphrase), data);
  EXPECT_EQ(*decrypt_passphrase(second, kPassphrase), data);
  // An empty passphrase, one with surrounding spaces kept as given, and one of escaped non-ASCII
  // bytes, each sealed at log_n 2.
  for (const char* passphrase : {"", " padded ", "p\xC3\xA4ss\xE2\x80\x94w\xC3\xB6rd"}) {
    EXPECT_EQ(*decrypt_passphrase(sealed(data, 2, passphrase), passphrase), data) << passphrase;
    EXPECT_FALSE(decrypt_passphrase(sealed(data, 2, passphrase), "other"));
  }
}

TEST(PassphraseEnvelope, LockAndUnlockBytesAtTheLargestWorkFactor) {
  const std::string data = random_bytes(1000, 1) + std::string(5000, 'a');
  // Compression level 9 and work factor 20, the largest accepted; the header must record "20".
  auto envelope = lock_bytes(data, kPassphrase, 9, 20);
  ASSERT_TRUE(envelope) << envelope.error().message();
  EXPECT_EQ(detail::parse_age_header(*envelope)->stanzas[0].args[2], "20");
  auto opened = unlock_bytes(*envelope, kPassphrase);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, data);
  // Empty data under an empty passphrase still locks and unlocks to an empty string.
  EXPECT_EQ(*unlock_bytes(*lock_bytes("", "", 9, 1), ""), "");
}

TEST(PassphraseEnvelope, FailuresGiveTheirExactTexts) {
  // A real zstd frame, sealed, so failures built on locked come from the envelope layers and not
  // from decoding.
  const std::string frame = *pack_bytes("\"GROUP\",\"PROJ\"\r\n", 9);
  const std::string locked = sealed(frame);
  const std::string full_chunk = sealed(random_bytes(detail::kChunkSize, 4));
  const std::string two_chunks = sealed(random_bytes(detail::kChunkSize + 100, 5));
  // The MAC line is "\n--- " (5 chars), 43 unpadded base64 chars for 32 bytes, and a newline: 5 +
  // 43 + 1 = 49, so this keeps the header through its final newline.
  const std::string header_only = locked.substr(0, locked.find("\n---") + 49);
  ASSERT_EQ(header_only.back(), '\n');
  // Skips "\n--- " to the first of the 43 MAC characters, which the replacement overwrites with
  // the same count of other characters.
  const std::size_t mac_at = locked.find("\n---") + 5;
  std::string other_mac = locked;
  other_mac.replace(mac_at, 43, b64_of(32, 11));

  const std::string kSchema = "schema error: ";
  const std::string kDecrypt = kSchema + "age decrypt (wrong password?): ";
  struct Case {
    const char* what;
    std::function<Expected<std::string, CodecError>()> run;
    std::string message;
  };
  // Every envelope is also opened by the streamed file door, which must
  // fail alike.
  auto unlock = [](std::string envelope, std::string passphrase = kPassphrase) {
    return [=] {
      auto from_file = testing_support::through_files(
          envelope, [&](const std::string& src, const std::string& dest) { return unlock_file(src, dest, passphrase); });
      auto result = unlock_bytes(envelope, passphrase);
      EXPECT_FALSE(from_file);
      if (!from_file && !result) {
        EXPECT_EQ(transport_error_text(from_file.error()).message(), result.error().message());
      }
      return result;
    };
  };
  // Work factors 0 and 21 are refused by name when locking, but in a header 0 and a leading zero
  // are invalid headers, while 21 and above name the expected decryption time. Key recipients are
  // refused before any passphrase work, even with a header longer than one read; a scrypt stanza
  // beside one is an invalid header. Truncation after a full chunk, and bytes after a full last
  // chunk, get their own texts; other cuts and trailing bytes fail chunk authentication.
  const Case cases[] = {
      {"wrong passphrase", unlock(locked, "Correct horse battery"), kDecrypt + "Decryption failed"},
      {"log_n 0 on lock", [] { return lock_bytes("x", kPassphrase, 9, 0); },
       kSchema + "age work_factor: scrypt log_n must be 1..=20, got 0"},
      {"log_n 21 on lock", [] { return lock_bytes("x", kPassphrase, 9, 21); },
       kSchema + "age work_factor: scrypt log_n must be 1..=20, got 21"},
      {"log_n 21 in the header", unlock(with_log_n(locked, "21")),
       kDecrypt + "Excessive work parameter for passphrase.\nDecryption would take around 8 seconds."},
      {"log_n 64 in the header", unlock(with_log_n(locked, "64")),
       kDecrypt + "Excessive work parameter for passphrase.\nDecryption would take around 70368744177664 seconds."},
      {"log_n with a leading zero", unlock(with_log_n(locked, "01")), kDecrypt + "Header is invalid"},
      {"log_n 0 in the header", unlock(with_log_n(locked, "0")), kDecrypt + "Header is invalid"},
      {"key recipient", unlock(envelope_for(x25519_stanza(1))),
       kSchema + "file is encrypted to a key recipient, not a passphrase"},
      {"two key recipients", unlock(envelope_for(x25519_stanza(1) + x25519_stanza(3))),
       kSchema + "file is encrypted to a key recipient, not a passphrase"},
      {"a header longer than one read", unlock(envelope_for(many_x25519_stanzas(100))),
       kSchema + "file is encrypted to a key recipient, not a passphrase"},
      {"passphrase beside a key recipient", unlock(envelope_for(x25519_stanza(1) + stanza_lines(locked))),
       kSchema + "age open: Header is invalid"},
      {"not an age file", unlock(frame), kSchema + "age open: Header is invalid"},
      {"another format version", unlock("age-encryption.org/v2\n" + locked.substr(22)),
       kSchema +
           "age open: The file is not in a recognised age format.\nHave you tried upgrading to the latest version?"},
      {"header cut short", unlock(locked.substr(0, 40)), kSchema + "age open: Header is invalid"},
      {"no payload nonce", unlock(header_only + "0123456789"), kSchema + "age open: failed to fill whole buffer"},
      {"header MAC changed", unlock(other_mac), kDecrypt + "Header MAC is invalid"},
      {"nothing after the nonce", unlock(header_only + random_bytes(16, 2)),
       kSchema + "age read: payload is truncated"},
      {"truncated payload", unlock(locked.substr(0, locked.size() - 1)),
       kSchema + "age read: payload chunk failed authentication"},
      {"truncated after a full chunk", unlock(two_chunks.substr(0, two_chunks.size() - 116)),
       kSchema + "age read: payload is truncated"},
      {"trailing data", unlock(locked + "\n"), kSchema + "age read: payload chunk failed authentication"},
      {"trailing data after a full last chunk", unlock(full_chunk + "\n"),
       kSchema + "age read: data after the last payload chunk"},
      {"payload is not zstd", unlock(sealed("plain text")), kSchema + "zstd decode: Unknown frame descriptor"},
  };
  for (const auto& c : cases) {
    auto result = c.run();
    // Every case must fail, and every failure is a Schema error.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind, CodecError::Kind::Schema) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
    // No failure message may echo the passphrase.
    EXPECT_EQ(result.error().message().find(kPassphrase), std::string::npos) << c.what;
  }
}

// The chunk rules on payloads sealed by hand, including shapes our own
// sealing never makes.
TEST(PassphraseEnvelope, PayloadChunkRules) {
  detail::SecretBytes<32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  // Seals one chunk by hand: the nonce is zero except byte 10, holding the low byte of the
  // counter, and byte 11, set for the last chunk; the output is the plaintext followed by its tag.
  auto chunk = [&](std::string_view plain, std::uint64_t counter, bool last) {
    detail::AeadNonce nonce{};
    nonce[10] = static_cast<std::uint8_t>(counter);
    nonce[11] = last;
    detail::ChaChaPoly aead(key, true);
    std::string out(plain.size() + detail::kTagSize, '\0');
    EXPECT_TRUE(aead.seal(nonce, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                          reinterpret_cast<std::uint8_t*>(out.data())));
    return out;
  };
  const std::string full(detail::kChunkSize, 'f');
  struct Case {
    const char* what;
    std::string sealed;
    std::string result;  // the plaintext, or the failure text
  };
  // Covers empty and full last chunks, an empty last chunk after a full one, a missing last chunk,
  // a chunk after the last, counters out of order and a stub too short for a tag after a full
  // chunk.
  const Case cases[] = {
      {"one empty last chunk", chunk("", 0, true), ""},
      {"full last chunk", chunk(full, 0, true), full},
      {"two chunks", chunk(full, 0, false) + chunk("tail", 1, true), full + "tail"},
      {"empty last chunk after a full one", chunk(full, 0, false) + chunk("", 1, true),
       std::string(detail::kPayloadEmptyLastChunk)},
      {"no last chunk", chunk(full, 0, false), std::string(detail::kPayloadTruncated)},
      {"a chunk after the last", chunk(full, 0, true) + chunk("x", 1, true),
       std::string(detail::kPayloadTrailingData)},
      {"chunks swapped", chunk(full, 1, false) + chunk("x", 0, true), std::string(detail::kPayloadChunkFailed)},
      {"stub shorter than a tag", chunk(full, 0, false) + "abc", std::string(detail::kPayloadTruncated)},
  };
  for (const auto& c : cases) {
    auto opened = detail::open_payload(key, c.sealed);
    // A success is compared by its plaintext and a failure by its error text, both against the one
    // expected string.
    EXPECT_EQ(opened ? *opened : opened.error(), c.result) << c.what;
  }
}

TEST(AgeFormat, CanonicalUnpaddedBase64) {
  // Every length from 0 to 69 covers each remainder of the length modulo 3; encodings never
  // contain padding and decode back exactly.
  for (std::size_t n = 0; n < 70; ++n) {
    const std::string bytes = random_bytes(n, static_cast<unsigned>(n));
    const std::string text = detail::base64_encode(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(detail::base64_decode(text), bytes);
  }
  EXPECT_EQ(detail::base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(detail::base64_encode("fooba"), "Zm9vYmE");
  // Refused: padding, a single leftover character, a newline, the URL-safe characters '-' and '_',
  // an inner space, and non-canonical forms.
  for (const char* refused : {"Zg==", "Zh", "Zm9vYmF", "Z", "Zm9v\n", "Zm9-", "Zm9_", "Zm 9v"})
    EXPECT_FALSE(detail::base64_decode(refused)) << refused;
}

TEST(AgeFormat, StanzaBodiesWrapAt64Characters) {
  // 48 bytes encode to exactly 64 characters, so the body needs an empty line after that full one;
  // 47 and 49 land either side, and 0 is a single empty line.
  for (std::size_t n : {0, 32, 47, 48, 49, 96, 200}) {
    detail::AgeStanza stanza{{"grease-type", "arg"}, random_bytes(n, 1)};
    const std::string text = detail::format_age_stanza(stanza);
    // 48 bytes make exactly one 64-character line, then an empty final line.
    if (n == 48) {
      EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    }
    auto header = detail::parse_age_header("age-encryption.org/v1\n" + text + "--- " + b64_of(32, 2) + "\n");
    ASSERT_TRUE(header) << n;
    EXPECT_EQ(header->stanzas[0].args, stanza.args);
    EXPECT_EQ(header->stanzas[0].body, stanza.body) << n;
  }
  const std::string mac = "--- " + b64_of(32, 2) + "\n";
  // Each bad header below must be refused even though the MAC line after it is well formed.
  for (const std::string& bad : {
           std::string("-> X25519 " + b64_of(32, 1) + "\n" + std::string(65, 'A') + "\n"),  // body line too long
           std::string("-> X25519 " + b64_of(32, 1) + "\n" + std::string(64, 'A') + "\n"),  // no final line
           std::string("->  X25519\n\n"),                                                   // empty argument
           std::string("->\n\n"),                                                           // no type
           std::string("-> X\x7F\n\n"),                                                     // not printable
           std::string(""),                                                                 // no stanza
       }) {
    EXPECT_FALSE(detail::parse_age_header("age-encryption.org/v1\n" + bad + mac)) << bad;
  }
  // A MAC of 31 bytes is refused, as is a MAC line with no final newline.
  EXPECT_FALSE(detail::parse_age_header("age-encryption.org/v1\n-> X\n\n--- " + b64_of(31, 2) + "\n"));
  EXPECT_FALSE(detail::parse_age_header("age-encryption.org/v1\n-> X\n\n--- " + b64_of(32, 2)));
}

}  // namespace
}  // namespace borelith
