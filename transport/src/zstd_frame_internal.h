// Making one zstd frame from bytes handed over piece by piece, and decoding
// frames handed over piece by piece into a sink that gives room to write:
// the whole-buffer pack_bytes and unpack_bytes and the streamed file doors
// share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace borelith::detail {

// Where decoded bytes go.
class DecodeSink {
 public:
  struct Space {
    char* data;
    std::size_t size;  // never 0
  };
  // Room to write the next bytes into.
  virtual Space space() = 0;
  // `n` bytes of the last space() were written.
  virtual Expected<void, TransportError> commit(std::size_t n) = 0;

 protected:
  ~DecodeSink() = default;
};

// Takes the next piece of output.
using TakeBytes = std::function<Expected<void, TransportError>(std::string_view)>;

// One frame at a compression level, with the checksum of its content and
// no recorded size. The frame depends only on the bytes and the level, not
// on how they are handed over: the compressor sees them in the same slices
// whatever the pieces. Fails with Zstd "encode".
class FrameEncoder {
 public:
  static Expected<FrameEncoder, TransportError> create(std::int32_t level);

  // Compresses `input`, the next bytes, handing what is made to `take`.
  Expected<void, TransportError> feed(std::string_view input, const TakeBytes& take);
  // Ends the frame, handing the rest of it to `take`.
  Expected<void, TransportError> finish(const TakeBytes& take);

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* c) const;
  };
  explicit FrameEncoder(ZSTD_CCtx_s* c);
  std::unique_ptr<ZSTD_CCtx_s, Free> cctx_;
  std::unique_ptr<char[]> staging_;
  std::uint64_t fed_ = 0;  // bytes compressed so far
};

// One decoding of a sequence of frames (skippable frames included). Fails
// with Zstd "decode": zstd's error name, or "incomplete frame" from finish().
class FrameDecoder {
 public:
  static Expected<FrameDecoder, TransportError> create();

  // Decodes all of `input`, the next bytes of the sequence, into `sink`.
  Expected<void, TransportError> feed(std::string_view input, DecodeSink& sink);

  // After the last input: the sequence must have ended with a complete
  // frame (an empty sequence has none).
  Expected<void, TransportError> finish() const;

 private:
  struct Free {
    void operator()(ZSTD_DCtx_s* d) const;
  };
  explicit FrameDecoder(ZSTD_DCtx_s* d) : dctx_(d) {}
  std::unique_ptr<ZSTD_DCtx_s, Free> dctx_;
  bool frame_complete_ = false;
};

}  // namespace borelith::detail
