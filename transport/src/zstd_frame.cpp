// The compression layer: one standard zstd frame, nothing of our own around
// it, so any zstd decoder reads what we write and we read what any zstd
// encoder writes (several frames, skippable frames, checksums).
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

#include <borelith/transport/transport.h>

namespace borelith {

namespace {

constexpr std::size_t kPackSlice = 8192;
constexpr std::size_t kPackStaging = 32768;
constexpr std::size_t kUnpackPiece = 8192;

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
  // No pledged size, checksum or other parameter: the frame depends only on
  // the bytes and the level.
  std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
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

Expected<std::string, TransportError> unpack_bytes(std::string_view data) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return unexpected(zstd_failure("decode", static_cast<std::size_t>(-ZSTD_error_memory_allocation)));
  std::size_t rc = ZSTD_initDStream(dctx.get());
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
  rc = ZSTD_DCtx_loadDictionary(dctx.get(), nullptr, 0);
  if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));

  // zstd is handed the input in windows of its preferred input size; the
  // input is already in memory, so the windows point into it directly.
  const std::size_t window = ZSTD_DStreamInSize();
  std::string out;
  char piece[kUnpackPiece];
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
      if (!input_left) return out;
      // Another frame follows: decode it into the same result.
      rc = ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only);
      if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
      frame_complete = false;
    }
    ZSTD_outBuffer produced{piece, sizeof piece, 0};
    rc = ZSTD_decompressStream(dctx.get(), &produced, &in);
    if (ZSTD_isError(rc)) return unexpected(zstd_failure("decode", rc));
    out.append(piece, produced.pos);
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

}  // namespace borelith
