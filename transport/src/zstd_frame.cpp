// The compression layer: one standard zstd frame, nothing of our own around
// it, so any zstd decoder reads what we write and we read what any zstd
// encoder writes (several frames, skippable frames, checksums).
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include <borelith/transport/transport.h>

#include "decoded_blocks.h"
#include "zstd_frame_internal.h"

namespace borelith {

namespace {

constexpr std::size_t kPackSlice = 8192;
constexpr std::size_t kPackStaging = 32768;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// zstd's failure as a transport error; its failure to allocate is the
// engine's out of memory, as any failed allocation.
TransportError zstd_failure(const char* operation, std::size_t code) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) throw std::bad_alloc();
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

namespace detail {

void FrameDecoder::Free::operator()(ZSTD_DCtx_s* d) const { ZSTD_freeDCtx(d); }

Expected<FrameDecoder, TransportError> FrameDecoder::create() {
  FrameDecoder decoder(ZSTD_createDCtx());
  if (!decoder.dctx_) return unexpected(zstd_failure("decode", static_cast<std::size_t>(-ZSTD_error_memory_allocation)));
  std::size_t rc = ZSTD_initDStream(decoder.dctx_.get());
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
  rc = ZSTD_DCtx_loadDictionary(decoder.dctx_.get(), nullptr, 0);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
  return decoder;
}

Expected<void, TransportError> FrameDecoder::feed(std::string_view input, DecodeSink& sink) {
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  for (;;) {
    if (frame_complete_) {
      if (in.pos == in.size) return Ok{};
      // Another frame follows: decode it into the same output.
      const std::size_t rc = ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only);
      if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
      frame_complete_ = false;
    }
    const auto space = sink.space();
    ZSTD_outBuffer produced{space.data, space.size, 0};
    const std::size_t rc = ZSTD_decompressStream(dctx_.get(), &produced, &in);
    if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
    if (auto taken = sink.commit(produced.pos); !taken) return taken;
    if (rc == 0) {
      frame_complete_ = true;
      continue;
    }
    // Inside a frame, the input used up and nothing more to flush: the rest
    // must come with the next input.
    if (in.pos == in.size && produced.pos < produced.size) return Ok{};
  }
}

Expected<void, TransportError> FrameDecoder::finish() const {
  if (!frame_complete_) return unexpected(TransportError::zstd("decode", "incomplete frame"));
  return Ok{};
}

}  // namespace detail

namespace {

// One flat buffer sized up front, growing only if the estimate was short.
class FlatSink final : public detail::DecodeSink {
 public:
  explicit FlatSink(std::size_t expected) { out_.resize(std::max<std::size_t>(expected, kMinSpace)); }
  Space space() override {
    if (out_.size() - used_ < kMinSpace) out_.resize(std::max(2 * out_.size(), used_ + kMinSpace));
    return {out_.data() + used_, out_.size() - used_};
  }
  Expected<void, TransportError> commit(std::size_t n) override {
    used_ += n;
    return Ok{};
  }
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

Expected<void, TransportError> decode_all(std::string_view data, detail::DecodeSink& sink) {
  auto decoder = detail::FrameDecoder::create();
  if (!decoder) return unexpected(std::move(decoder).error());
  if (auto fed = decoder->feed(data, sink); !fed) return fed;
  return decoder->finish();
}

}  // namespace

Expected<std::string, TransportError> unpack_bytes(std::string_view data) {
  if (auto size = expected_size(data)) {
    FlatSink flat(*size);
    if (auto done = decode_all(data, flat); !done) return unexpected(std::move(done).error());
    return std::move(flat).take();
  }
  detail::DecodedBlocks blocks;
  if (auto done = decode_all(data, blocks); !done) return unexpected(std::move(done).error());
  return blocks.join();
}

}  // namespace borelith
