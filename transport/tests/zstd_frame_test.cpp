/*
 * Tests the zstd side of the transport: pack_bytes and unpack_bytes, the streamed
 * detail::FrameEncoder and detail::FrameDecoder, and unpack_file run through
 * testing_support::through_files. Packed output is checked to be exactly one frame with a
 * checksum. It must also be byte for byte the same however the input is fed, or when it is read
 * from a file. Decoding is checked on concatenated and skippable frames, on input split anywhere,
 * on single-bit damage and on malformed frames, with each failure compared by its exact "zstd
 * decode: " text. Raw libzstd calls build the reference frames used for comparison.
 */
#include <borelith/transport/transport.h>
#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include <random>

#include "decoded_blocks.h"
#include "scratch_folder.h"
#include "zstd_frame_internal.h"

namespace borelith {
namespace {

// Seeded mt19937 gives the same bytes for a seed on every run; each draw is narrowed to a char.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(ZstdFrame, RoundTripsAsExactlyOneFrame) {
  const std::string text = testing_support::ags4_like_text(200000);
  // The sizes 8191, 8192, 8193 and 32769 sit beside the 8192-byte slice and 32768-byte staging
  // sizes used by frame_in_slices.
  const std::string cases[] = {
      "", "A", text.substr(0, 8191), text.substr(0, 8192), text.substr(0, 8193), text.substr(0, 32769),
      text, random_bytes(300000, 7),
      std::string(10000000, '\0'),  // so compressible that its size is not guessed up front
  };
  for (const auto& input : cases) {
    auto packed = pack_bytes(input, 9);
    ASSERT_TRUE(packed) << packed.error().message();
    // ZSTD_findFrameCompressedSize measures only the first frame, so matching the whole size
    // proves there is one frame and nothing after it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(packed->data(), packed->size()), packed->size()) << input.size();
    auto restored = unpack_bytes(*packed);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(*restored, input) << input.size();
    auto from_file = testing_support::through_files(*packed, unpack_file);
    ASSERT_TRUE(from_file) << from_file.error().message();
    EXPECT_EQ(*from_file, input) << input.size();
  }
  // Text of this shape must pack to under a third of its size at level 9.
  EXPECT_LT(pack_bytes(text, 9)->size(), text.size() / 3);
  // The same bytes at the same level always give the same frame.
  EXPECT_EQ(*pack_bytes(text, 9), *pack_bytes(text, 9));
}

// Levels such as 100 or -1000000 are not rejected; each must still pack and restore, with zstd
// left to deal with the value.
TEST(ZstdFrame, LevelIsPassedToZstdUnchecked) {
  const std::string text = testing_support::ags4_like_text(50000);
  for (int level : {0, 1, 19, 22, -5, 100, -1000000}) {
    auto packed = pack_bytes(text, level);
    ASSERT_TRUE(packed) << level << ": " << packed.error().message();
    EXPECT_EQ(*unpack_bytes(*packed), text) << level;
  }
}

TEST(ZstdFrame, ConcatenatedAndSkippableFramesDecodeInOrder) {
  const std::string a = testing_support::ags4_like_text(20000);
  const std::string b = random_bytes(10000, 3);
  // A skippable frame: magic 0x184D2A50, 4-byte length, then that many bytes.
  const std::string skippable = std::string("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11);
  // An empty frame adds nothing and the skippable frame's payload is dropped, so decoding yields a
  // followed by b.
  const std::string frames = *pack_bytes(a, 3) + skippable + *pack_bytes("", 3) + *pack_bytes(b, 19);
  auto joined = unpack_bytes(frames);
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(*joined, a + b);
  EXPECT_EQ(*testing_support::through_files(frames, unpack_file), a + b);
}

// The decoder of the streamed doors takes its input in pieces that end
// anywhere: inside a frame header, between two frames, inside a block.
TEST(ZstdFrame, InputInPiecesOfAnySizeDecodesAlike) {
  const std::string a = testing_support::ags4_like_text(300000);
  const std::string skippable = std::string("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11);
  const std::string frames = *pack_bytes(a, 3) + skippable + *pack_bytes("", 3) + *pack_bytes("tail", 1);
  // Drives the decoder directly: feed appends decoded output to DecodedBlocks, any error from feed
  // or finish ends the run with that error, and join gives the collected output.
  auto in_pieces = [](std::string_view input, std::size_t piece) -> Expected<std::string, TransportError> {
    auto decoder = detail::FrameDecoder::create();
    if (!decoder) return unexpected(decoder.error());
    detail::DecodedBlocks out;
    for (std::size_t at = 0; at < input.size(); at += piece) {
      if (auto fed = decoder->feed(input.substr(at, piece), out); !fed) return unexpected(fed.error());
    }
    if (auto ended = decoder->finish(); !ended) return unexpected(ended.error());
    return out.join();
  };
  // Pieces run from single bytes, which split every header, up to 1 << 24, which is larger than
  // the whole input so it arrives in one feed.
  for (std::size_t piece : {1, 2, 5, 4096, 131072, 1 << 24}) {
    auto whole = in_pieces(frames, piece);
    ASSERT_TRUE(whole) << piece << ": " << whole.error().message();
    EXPECT_EQ(*whole, a + "tail") << piece;
    // Dropping the last byte leaves the final frame unfinished; appending "GROUP" puts bytes where
    // the next frame's magic number is expected.
    auto cut = in_pieces(std::string_view(frames).substr(0, frames.size() - 1), piece);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "zstd decode: incomplete frame") << piece;
    auto garbage = in_pieces(frames + "GROUP", piece);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message(), "zstd decode: Unknown frame descriptor") << piece;
  }
}

// The frame as pack_bytes made it before the encoder took bytes piece by
// piece: the whole input compressed in 8 KiB slices.
std::string frame_in_slices(std::string_view data, int level) {
  // Checksums are on, ZSTD_compressStream gets at most 8192 input bytes per call, and output
  // drains through a 32768-byte staging buffer.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  std::string out;
  char staging[32768];
  for (std::size_t at = 0; at < data.size(); at += 8192) {
    ZSTD_inBuffer in{data.data() + at, std::min<std::size_t>(8192, data.size() - at), 0};
    // This repeats until the slice is consumed, in case one call cannot take all of it.
    while (in.pos < in.size) {
      ZSTD_outBuffer staged{staging, sizeof staging, 0};
      ZSTD_compressStream(cctx, &staged, &in);
      out.append(staging, staged.pos);
    }
  }
  std::size_t rc = 0;
  // A do-while, so even empty input gets its header and end written; ZSTD_endStream returns 0 once
  // the frame is fully flushed.
  do {
    ZSTD_outBuffer staged{staging, sizeof staging, 0};
    rc = ZSTD_endStream(cctx, &staged);
    out.append(staging, staged.pos);
  } while (rc != 0);
  ZSTD_freeCCtx(cctx);
  return out;
}

// The frame depends on the bytes and the level alone: handed over whole, in
// pieces of any size, or read from a file, they give the bytes they gave
// when packing held the whole source.
TEST(ZstdFrame, PiecesWholeAndFilesGiveOneFrame) {
  const std::string text = testing_support::ags4_like_text(700000);
  const std::string cases[] = {"", "A", text.substr(0, 8193), text, random_bytes(300000, 5) + text.substr(0, 9000)};
  for (const auto& input : cases) {
    for (int level : {1, 9}) {
      const std::string expected = frame_in_slices(input, level);
      EXPECT_EQ(*pack_bytes(input, level), expected) << input.size() << "/" << level;
      // Pieces of 1000 and 70001 bytes do not line up with the 8192-byte slices, yet the encoder
      // must still produce the identical frame.
      for (std::size_t piece : {std::size_t{1000}, std::size_t{8192}, std::size_t{70001}}) {
        auto encoder = detail::FrameEncoder::create(level);
        ASSERT_TRUE(encoder);
        std::string out;
        // The sink that the encoder hands compressed output to; this one only collects the output
        // and never fails.
        const detail::TakeBytes append = [&](std::string_view bytes) -> Expected<void, TransportError> {
          out.append(bytes);
          return Ok{};
        };
        for (std::size_t at = 0; at < input.size(); at += piece) ASSERT_TRUE(encoder->feed(input.substr(at, piece), append));
        ASSERT_TRUE(encoder->finish(append));
        EXPECT_EQ(out, expected) << input.size() << "/" << level << "/" << piece;
      }
      testing_support::ScratchFolder dir;
      testing_support::put_file(dir / "source", input);
      auto packed = pack_file(dir / "source", dir / "packed", level);
      ASSERT_TRUE(packed) << packed.error().message();
      EXPECT_EQ(testing_support::file_bytes(dir / "packed"), expected) << input.size() << "/" << level;
    }
  }
}

TEST(ZstdFrame, FramesCarryAChecksumAndOnesWithoutStillUnpack) {
  const std::string text = testing_support::ags4_like_text(20000);
  const std::string packed = *pack_bytes(text, 9);
  ZSTD_frameHeader header{};
  // ZSTD_getFrameHeader returns 0 when a complete header was read.
  ASSERT_EQ(ZSTD_getFrameHeader(&header, packed.data(), packed.size()), 0u);
  EXPECT_EQ(header.checksumFlag, 1u);

  // ZSTD_compressBound leaves room for the worst case; the string is then trimmed to what
  // ZSTD_compress wrote.
  std::string plain(ZSTD_compressBound(text.size()), '\0');
  plain.resize(ZSTD_compress(plain.data(), plain.size(), text.data(), text.size(), 3));
  ASSERT_EQ(ZSTD_getFrameHeader(&header, plain.data(), plain.size()), 0u);
  ASSERT_EQ(header.checksumFlag, 0u);
  EXPECT_EQ(*unpack_bytes(plain), text);
}

TEST(ZstdFrame, NoBitFlipDecodesToOtherBytes) {
  // Every single-bit change of a small frame either fails as a zstd decode
  // error or still gives the packed bytes, never different ones.
  const std::string text = testing_support::ags4_like_text(600);
  const std::string packed = *pack_bytes(text, 9);
  std::size_t failed = 0;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = packed;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      auto result = unpack_bytes(flipped);
      if (result) {
        EXPECT_EQ(*result, text) << "byte " << i << " bit " << bit;
        continue;
      }
      ++failed;
      EXPECT_EQ(result.error().kind, TransportError::Kind::Zstd);
      EXPECT_TRUE(result.error().message().starts_with("zstd decode: ")) << result.error().message();
    }
  }
  // At least nine tenths of all flips must be caught; a 300-byte frame, for example, has 2400
  // flips, so more than 2160 must fail.
  EXPECT_GT(failed, packed.size() * 8 * 9 / 10);
  std::string damaged = packed;
  // A flip at the middle of the frame may be caught by the checksum or by the block decoder, so
  // both texts are accepted.
  damaged[packed.size() / 2] ^= 0x10;
  const auto result = unpack_bytes(damaged);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message() == "zstd decode: Restored data doesn't match checksum" ||
              result.error().message() == "zstd decode: Data corruption detected")
      << result.error().message();
}

TEST(ZstdFrame, DamagedInputGivesZstdTexts) {
  const std::string text = testing_support::ags4_like_text(40000);
  const std::string packed = *pack_bytes(text, 9);

  // A frame with a checksum that no longer matches its content.
  std::string checked(ZSTD_compressBound(text.size()), '\0');
  {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    // Only the checksum flag is set, so the context's default level applies.
    checked.resize(ZSTD_compress2(cctx, checked.data(), checked.size(), text.data(), text.size()));
    ZSTD_freeCCtx(cctx);
  }
  std::string tampered = checked;
  // A checksummed frame ends with its four checksum bytes, so flipping the final byte changes only
  // the checksum and the restored content no longer matches it.
  tampered.back() ^= 0x01;

  // A frame header asking for a 2 GiB window, beyond the default limit.
  const std::string huge_window("\x28\xB5\x2F\xFD\x00\xA8\x01\x00\x00", 9);

  struct Case {
    const char* what;
    std::string input;
    std::string message;
  };
  // Each case goes through both unpack_bytes and unpack_file, which must agree on the text. The
  // start of a frame after a frame counts as an incomplete frame, not as garbage.
  const Case cases[] = {
      {"empty input", "", "zstd decode: incomplete frame"},
      {"last byte cut", packed.substr(0, packed.size() - 1), "zstd decode: incomplete frame"},
      {"only the magic number", packed.substr(0, 4), "zstd decode: incomplete frame"},
      {"not zstd", "\"GROUP\",\"PROJ\"\r\n", "zstd decode: Unknown frame descriptor"},
      {"garbage after a frame", packed + "GROUP", "zstd decode: Unknown frame descriptor"},
      {"start of a frame after a frame", packed + packed.substr(0, 3), "zstd decode: incomplete frame"},
      {"content changed", tampered, "zstd decode: Restored data doesn't match checksum"},
      {"window too large", huge_window, "zstd decode: Frame requires too much memory for decoding"},
  };
  for (const auto& c : cases) {
    auto result = unpack_bytes(c.input);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind, TransportError::Kind::Zstd) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
    auto from_file = testing_support::through_files(c.input, unpack_file);
    ASSERT_FALSE(from_file) << c.what;
    EXPECT_EQ(from_file.error().message(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace borelith
