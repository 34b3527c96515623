// The file doors: whole files through the transport layers, streamed from
// the source to the destination through fixed buffers, so that packing,
// locking and restoring a file of any size needs the same memory.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include <borelith/platform/input_file.h>
#include <borelith/platform/same_file.h>
#include <borelith/platform/staged_write.h>
#include <borelith/transport/transport.h>

#include "passphrase_envelope_internal.h"
#include "zstd_frame_internal.h"

namespace borelith {

namespace {

using Clock = std::chrono::steady_clock;

// Source bytes read at a time by the streamed doors.
constexpr std::size_t kReadPiece = std::size_t{1} << 17;
// Output gathered before each write of the streamed doors.
constexpr std::size_t kWritePiece = std::size_t{1} << 18;

double seconds_since(Clock::time_point start) {
  const auto elapsed = Clock::now() - start;
  if (elapsed.count() < 0) return 0.0;
  return std::chrono::duration<double>(elapsed).count();
}

// NotFound when the path's metadata cannot be read; a path with a NUL byte
// names no file.
bool source_exists(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

Expected<InputFile, TransportError> open_transport_source(const std::string& path) {
  if (!source_exists(path)) return unexpected(TransportError::not_found(path));
  // A regular file only, as for every other reader: a FIFO would block the
  // call, and a device like /dev/zero never end.
  auto file = InputFile::open(path);
  if (!file) return unexpected(TransportError::read(file.error().message()));
  return std::move(*file);
}

Expected<std::size_t, TransportError> read_piece(InputFile& source, std::span<char> room) {
  auto n = source.read(room);
  if (!n) return unexpected(TransportError::read(n.error().message()));
  return *n;
}

// The destination of a streamed door: bytes gathered in a fixed buffer and
// appended to a staged file. The staged file is created when the
// first buffer is full, or at the end, so a source refused at its start
// touches nothing on disk.
class StagedOutput final : public detail::DecodeSink {
 public:
  explicit StagedOutput(const std::string& dest)
      : dest_(dest), buffer_(std::make_unique_for_overwrite<char[]>(kWritePiece)) {}

  Space space() override { return {buffer_.get() + used_, kWritePiece - used_}; }

  Expected<void, TransportError> commit(std::size_t n) override {
    used_ += n;
    total_ += n;
    if (kWritePiece - used_ < kMinSpace) return flush();
    return Ok{};
  }

  // Appends bytes made elsewhere.
  Expected<void, TransportError> append(std::string_view bytes) {
    while (!bytes.empty()) {
      const Space room = space();
      const std::size_t n = std::min(room.size, bytes.size());
      std::memcpy(room.data, bytes.data(), n);
      bytes.remove_prefix(n);
      if (auto taken = commit(n); !taken) return taken;
    }
    return Ok{};
  }

  // Writes what is left and puts the file in place; the bytes written.
  Expected<std::uint64_t, TransportError> finish() {
    if (auto flushed = flush(); !flushed) return unexpected(std::move(flushed).error());
    if (auto done = file_->commit(); !done) return unexpected(TransportError::write(done.error().message()));
    return total_;
  }

 private:
  static constexpr std::size_t kMinSpace = std::size_t{1} << 12;

  Expected<void, TransportError> flush() {
    if (!file_) {
      auto file = StagedFile::create(dest_, 0);
      if (!file) return unexpected(TransportError::write(file.error().message()));
      file_.emplace(std::move(*file));
    }
    auto appended = file_->append(std::string_view(buffer_.get(), used_));
    used_ = 0;
    if (!appended) return unexpected(TransportError::write(appended.error().message()));
    return Ok{};
  }

  const std::string& dest_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
  std::optional<StagedFile> file_;
};

TransportStats stats_of(Clock::time_point start, std::uint64_t bytes, std::optional<std::size_t> source_size) {
  TransportStats stats;
  stats.bytes = bytes;
  if (source_size) {
    const std::size_t divisor = *source_size == 0 ? 1 : *source_size;
    stats.ratio = static_cast<double>(bytes) / static_cast<double>(divisor);
  }
  stats.elapsed_s = seconds_since(start);
  return stats;
}

// Hands every byte `read` gives to `take`, a piece at a time; the bytes
// read.
template <class Read>
Expected<std::uint64_t, TransportError> read_through(const Read& read, const detail::TakeBytes& take) {
  auto piece = std::make_unique_for_overwrite<char[]>(kReadPiece);
  std::uint64_t total = 0;
  for (;;) {
    auto n = read(std::span<char>(piece.get(), kReadPiece));
    if (!n) return unexpected(std::move(n).error());
    if (*n == 0) return total;
    total += *n;
    if (auto taken = take(std::string_view(piece.get(), *n)); !taken) return unexpected(std::move(taken).error());
  }
}

// Streams the source through `make`, which is given the source and the
// destination's writer and returns the bytes it read; the ratio compares
// the output with the source.
template <class Make>
Expected<TransportStats, TransportError> run_making_door(const std::string& src, const std::string& dest, Make make) {
  const auto start = Clock::now();
  auto source = open_transport_source(src);
  if (!source) return unexpected(std::move(source).error());
  if (auto same = same_file_refusal(src, dest)) return unexpected(TransportError::same_file(std::move(*same)));
  StagedOutput output(dest);
  const detail::TakeBytes write = [&output](std::string_view bytes) { return output.append(bytes); };
  auto read = make(*source, write);
  if (!read) return unexpected(std::move(read).error());
  auto written = output.finish();
  if (!written) return unexpected(std::move(written).error());
  return stats_of(start, *written, static_cast<std::size_t>(*read));
}

// Compresses the source into one frame handed to `take`; the bytes read.
Expected<std::uint64_t, TransportError> pack_source(InputFile& source, std::int32_t level,
                                                    const detail::TakeBytes& take) {
  auto encoder = detail::FrameEncoder::create(level);
  if (!encoder) return unexpected(std::move(encoder).error());
  auto read = read_through([&](std::span<char> room) { return read_piece(source, room); },
                           [&](std::string_view piece) { return encoder->feed(piece, take); });
  if (!read) return read;
  if (auto ended = encoder->finish(take); !ended) return unexpected(std::move(ended).error());
  return read;
}

// Streams the source through `restore`, which reads it with the reader it
// is given and decodes the frames it holds into the decoder and output it
// is given.
template <class Restore>
Expected<TransportStats, TransportError> run_streamed_door(const std::string& src, const std::string& dest,
                                                           Restore restore) {
  const auto start = Clock::now();
  auto source = open_transport_source(src);
  if (!source) return unexpected(std::move(source).error());
  if (auto same = same_file_refusal(src, dest)) return unexpected(TransportError::same_file(std::move(*same)));
  auto decoder = detail::FrameDecoder::create();
  if (!decoder) return unexpected(std::move(decoder).error());
  StagedOutput output(dest);
  auto read = [&](std::span<char> room) { return read_piece(*source, room); };
  if (auto restored = restore(read, *decoder, output); !restored) return unexpected(std::move(restored).error());
  if (auto ended = decoder->finish(); !ended) return unexpected(std::move(ended).error());
  auto written = output.finish();
  if (!written) return unexpected(std::move(written).error());
  return stats_of(start, *written, std::nullopt);
}

}  // namespace

Expected<TransportStats, TransportError> pack_file(const std::string& src, const std::string& dest,
                                                   std::int32_t level) {
  return run_making_door(src, dest, [level](InputFile& source, const detail::TakeBytes& write) {
    return pack_source(source, level, write);
  });
}

Expected<TransportStats, TransportError> lock_file(const std::string& src, const std::string& dest,
                                                   std::string_view password, std::int32_t level,
                                                   std::uint8_t log_n) {
  return run_making_door(src, dest, [&](InputFile& source, const detail::TakeBytes& write)
                                            -> Expected<std::uint64_t, TransportError> {
    detail::EnvelopeStream envelope(write);
    if (auto begun = envelope.begin(password, log_n); !begun) return unexpected(std::move(begun).error());
    auto read = pack_source(source, level, [&](std::string_view frame) { return envelope.feed(frame); });
    if (!read) return read;
    if (auto ended = envelope.finish(); !ended) return unexpected(std::move(ended).error());
    return read;
  });
}

Expected<TransportStats, TransportError> unpack_file(const std::string& src, const std::string& dest) {
  return run_streamed_door(src, dest, [](auto& read, detail::FrameDecoder& decoder,
                                         detail::DecodeSink& output) -> Expected<void, TransportError> {
    auto fed = read_through(read, [&](std::string_view piece) { return decoder.feed(piece, output); });
    if (!fed) return unexpected(std::move(fed).error());
    return Ok{};
  });
}

Expected<TransportStats, TransportError> unlock_file(const std::string& src, const std::string& dest,
                                                     std::string_view password) {
  return run_streamed_door(src, dest, [&](auto& read, detail::FrameDecoder& decoder, detail::DecodeSink& output) {
    return detail::open_envelope_stream(read, password,
                                        [&](std::string_view plain) { return decoder.feed(plain, output); });
  });
}

}  // namespace borelith
