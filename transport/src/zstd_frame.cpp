// The compression layer: one standard zstd frame, nothing of our own around
// it, so any zstd decoder reads what we write and we read what any zstd
// encoder writes (several frames, skippable frames, checksums).
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <borelith/transport/transport.h>

#include "zstd_frame_internal.h"

namespace borelith {

namespace {

constexpr std::size_t kPackSlice = 8192;
constexpr std::size_t kPackStaging = 32768;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

TransportError zstd_failure(const char* operation, std::size_t code) {
  return TransportError::zstd(operation, ZSTD_getErrorName(code));
}

}  // namespace

Expected<std::string, TransportError> pack_bytes(std::string_view data, std::int32_t level) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return unexpected(zstd_failure("encode", static_cast<std::size_t>(-ZSTD_error_memory_allocation)));
  // The frame carries a checksum of its content, so that a damaged frame
  // fails to unpack instead of decoding to other bytes. No pledged size or
  // other parameter: the frame depends only on the bytes and the level.
  std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
  rc = ZSTD_CCtx_loadDictionary(cctx.get(), nullptr, 0);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));

  std::string out;
  char staging[kPackStaging];
  for (std::size_t at = 0; at < data.size(); at += kPackSlice) {
    ZSTD_inBuffer in{data.data() + at, std::min(kPackSlice, data.size() - at), 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer staged{staging, sizeof staging, 0};
      rc = ZSTD_compressStream(cctx.get(), &staged, &in);
      if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
      out.append(staging, staged.pos);
    }
  }
  do {
    ZSTD_outBuffer staged{staging, sizeof staging, 0};
    rc = ZSTD_endStream(cctx.get(), &staged);
    if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
    out.append(staging, staged.pos);
  } while (rc != 0);
  return out;
}

namespace {

// Decodes every frame of `data` into `sink`, which hands out room to write
// (space) and is told how much was written (commit).
template <class Sink>
Expected<void, TransportError> decode_frames(std::string_view data, Sink& sink) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return unexpected(zstd_failure("decode", static_cast<std::size_t>(-ZSTD_error_memory_allocation)));
  std::size_t rc = ZSTD_initDStream(dctx.get());
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
  rc = ZSTD_DCtx_loadDictionary(dctx.get(), nullptr, 0);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));

  // zstd is handed the input in windows of its preferred input size; the
  // input is already in memory, so the windows point into it directly.
  const std::size_t window = ZSTD_DStreamInSize();
  ZSTD_inBuffer in{data.data(), std::min(window, data.size()), 0};
  std::size_t base = 0;
  bool frame_complete = false;
  for (;;) {
    if (in.pos == in.size && base + in.size < data.size()) {
      base += in.size;
      in = ZSTD_inBuffer{data.data() + base, std::min(window, data.size() - base), 0};
    }
    const bool input_left = in.pos < in.size;
    if (frame_complete) {
      if (!input_left) return Ok{};
      // Another frame follows: decode it into the same result.
      rc = ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only);
      if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
      frame_complete = false;
    }
    const auto space = sink.space();
    ZSTD_outBuffer produced{space.data, space.size, 0};
    rc = ZSTD_decompressStream(dctx.get(), &produced, &in);
    if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
    sink.commit(produced.pos);
    if (rc == 0) {
      frame_complete = true;
      continue;
    }
    // Inside a frame with the input used up and nothing more to flush: the
    // frame will never end.
    if (!input_left && produced.pos < produced.size) {
      return unexpected(TransportError::zstd("decode", "incomplete frame"));
    }
  }
}

// One flat buffer sized up front, growing only if the estimate was short.
class FlatSink {
 public:
  explicit FlatSink(std::size_t expected) { out_.resize(std::max<std::size_t>(expected, kMinSpace)); }
  detail::DecodedBlocks::Space space() {
    if (out_.size() - used_ < kMinSpace) out_.resize(std::max(2 * out_.size(), used_ + kMinSpace));
    return {out_.data() + used_, out_.size() - used_};
  }
  void commit(std::size_t n) { used_ += n; }
  std::string take() && {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kMinSpace = std::size_t{1} << 12;
  std::string out_;
  std::size_t used_ = 0;
};

// The decoded size when the frames allow a cheap, believable estimate: the
// exact size when the frames record it, else a bound of one full block per
// compressed block, which is close for ordinary data. A claim far beyond
// what the input could hold is not believed (it would only reserve memory
// for a lie), and then the output grows as it comes.
std::optional<std::size_t> expected_size(std::string_view data) {
  const unsigned long long bound = ZSTD_decompressBound(data.data(), data.size());
  if (bound == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  const unsigned long long believable = 64ull * data.size() + (1u << 20);
  if (bound > believable) return std::nullopt;
  return static_cast<std::size_t>(bound);
}

}  // namespace

namespace detail {

Expected<DecodedBlocks, TransportError> unpack_blocks(std::string_view data) {
  DecodedBlocks blocks;
  auto done = decode_frames(data, blocks);
  if (!done) return unexpected(std::move(done).error());
  return blocks;
}

}  // namespace detail

Expected<std::string, TransportError> unpack_bytes(std::string_view data) {
  if (auto size = expected_size(data)) {
    FlatSink flat(*size);
    auto done = decode_frames(data, flat);
    if (!done) return unexpected(std::move(done).error());
    return std::move(flat).take();
  }
  auto blocks = detail::unpack_blocks(data);
  if (!blocks) return unexpected(std::move(blocks).error());
  return blocks->join();
}

}  // namespace borelith
