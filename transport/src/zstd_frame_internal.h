// Decoding zstd frames handed over piece by piece, into a sink that gives
// room to write: the whole-buffer unpack_bytes and the streamed file doors
// share it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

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
