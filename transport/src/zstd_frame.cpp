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

// zstd's failure as a transport error; its failure to allocate is the
// engine's out of memory, as any failed allocation.
TransportError zstd_failure(const char* operation, std::size_t code) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) throw std::bad_alloc();
  return TransportError::zstd(operation, ZSTD_getErrorName(code));
}

}  // namespace

Expected<std::string, TransportError> pack_bytes(std::string_view data, std::int32_t level) {
  auto encoder = detail::FrameEncoder::create(level);
  if (!encoder) return unexpected(std::move(encoder).error());
  std::string out;
  const detail::TakeBytes append = [&out](std::string_view piece) -> Expected<void, TransportError> {
    out.append(piece);
    return Ok{};
  };
  if (auto fed = encoder->feed(data, append); !fed) return unexpected(std::move(fed).error());
  if (auto ended = encoder->finish(append); !ended) return unexpected(std::move(ended).error());
  return out;
}

namespace detail {

void FrameEncoder::Free::operator()(ZSTD_CCtx_s* c) const { ZSTD_freeCCtx(c); }

FrameEncoder::FrameEncoder(ZSTD_CCtx_s* c) : cctx_(c), staging_(std::make_unique_for_overwrite<char[]>(kPackStaging)) {}

Expected<FrameEncoder, TransportError> FrameEncoder::create(std::int32_t level) {
  FrameEncoder encoder(ZSTD_createCCtx());
  if (!encoder.cctx_) return unexpected(zstd_failure("encode", static_cast<std::size_t>(-ZSTD_error_memory_allocation)));
  ZSTD_CCtx* cctx = encoder.cctx_.get();
  // The frame carries a checksum of its content, so that a damaged frame
  // fails to unpack instead of decoding to other bytes. No pledged size or
  // other parameter: the frame depends only on the bytes and the level.
  std::size_t rc = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
  rc = ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
  rc = ZSTD_CCtx_loadDictionary(cctx, nullptr, 0);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
  return encoder;
}

Expected<void, TransportError> FrameEncoder::feed(std::string_view input, const TakeBytes& take) {
  while (!input.empty()) {
    // Slices end at multiples of kPackSlice of the whole stream.
    const std::size_t slice = std::min<std::uint64_t>(input.size(), kPackSlice - fed_ % kPackSlice);
    ZSTD_inBuffer in{input.data(), slice, 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer staged{staging_.get(), kPackStaging, 0};
      const std::size_t rc = ZSTD_compressStream(cctx_.get(), &staged, &in);
      if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
      if (staged.pos == 0) continue;
      if (auto taken = take(std::string_view(staging_.get(), staged.pos)); !taken) return taken;
    }
    fed_ += slice;
    input.remove_prefix(slice);
  }
  return Ok{};
}

Expected<void, TransportError> FrameEncoder::finish(const TakeBytes& take) {
  std::size_t rc = 0;
  do {
    ZSTD_outBuffer staged{staging_.get(), kPackStaging, 0};
    rc = ZSTD_endStream(cctx_.get(), &staged);
    if (ZSTD_isError(rc)) return unexpected(zstd_failure("encode", rc));
    if (staged.pos == 0) continue;
    if (auto taken = take(std::string_view(staging_.get(), staged.pos)); !taken) return taken;
  } while (rc != 0);
  return Ok{};
}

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
