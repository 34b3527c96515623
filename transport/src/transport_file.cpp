// The file doors: whole files through the transport layers. Packing and
// locking hold the source and the envelope in memory; unpacking and
// unlocking stream from the source to the destination through fixed
// buffers, so restoring a file of any size needs the same memory.
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include <borelith/platform/input_file.h>
#include <borelith/platform/same_file.h>
#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>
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
  auto file = InputFile::open(path);
  if (!file) return unexpected(TransportError::read(file.error().message()));
  return std::move(*file);
}

Expected<std::size_t, TransportError> read_piece(InputFile& source, std::span<char> room) {
  auto n = source.read(room);
  if (!n) return unexpected(TransportError::read(n.error().message()));
  return *n;
}

// The destination of a streamed door: decoded bytes gathered in a fixed
// buffer and appended to a staged file. The staged file is created when the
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

// Reads the source whole, makes the envelope and writes it; the ratio
// compares the envelope with the source.
template <class Transform>
Expected<TransportStats, TransportError> run_whole_door(const std::string& src, const std::string& dest,
                                                        Transform transform) {
  const auto start = Clock::now();
  auto source = read_transport_source(src);
  if (!source) return unexpected(std::move(source).error());
  if (auto same = same_file_refusal(src, dest)) return unexpected(TransportError::write(std::move(*same)));
  const std::size_t source_size = source->size();
  auto output = transform(std::move(*source));
  if (!output) return unexpected(std::move(output).error());
  if (auto written = write_transport_dest(dest, *output); !written) return unexpected(std::move(written).error());
  return stats_of(start, output->size(), source_size);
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
  if (auto same = same_file_refusal(src, dest)) return unexpected(TransportError::write(std::move(*same)));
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

Expected<std::string, TransportError> read_transport_source(const std::string& path) {
  if (!source_exists(path)) return unexpected(TransportError::not_found(path));
  auto bytes = read_whole_file(path);
  if (!bytes) return unexpected(TransportError::read(bytes.error().message()));
  return std::move(*bytes);
}

Expected<void, TransportError> write_transport_dest(const std::string& path, std::string_view bytes) {
  auto done = staged_write_io(path, bytes);
  if (!done) return unexpected(TransportError::write(done.error().message()));
  return Ok{};
}

Expected<TransportStats, TransportError> pack_file(const std::string& src, const std::string& dest,
                                                   std::int32_t level) {
  return run_whole_door(src, dest, [&](std::string source) { return pack_bytes(source, level); });
}

Expected<TransportStats, TransportError> lock_file(const std::string& src, const std::string& dest,
                                                   std::string_view password, std::int32_t level,
                                                   std::uint8_t log_n) {
  return run_whole_door(src, dest, [&](std::string source) -> Expected<std::string, TransportError> {
    auto frame = pack_bytes(source, level);
    if (!frame) return frame;
    std::string().swap(source);
    return encrypt_passphrase(*frame, password, log_n);
  });
}

Expected<TransportStats, TransportError> unpack_file(const std::string& src, const std::string& dest) {
  return run_streamed_door(src, dest, [](auto& read, detail::FrameDecoder& decoder,
                                         detail::DecodeSink& output) -> Expected<void, TransportError> {
    auto piece = std::make_unique_for_overwrite<char[]>(kReadPiece);
    for (;;) {
      auto n = read(std::span<char>(piece.get(), kReadPiece));
      if (!n) return unexpected(std::move(n).error());
      if (*n == 0) return Ok{};
      if (auto fed = decoder.feed(std::string_view(piece.get(), *n), output); !fed) return fed;
    }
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
