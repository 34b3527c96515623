// The file doors: whole files through the transport layers.
#include <sys/stat.h>

#include <chrono>

#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>
#include <borelith/transport/transport.h>

#include "zstd_frame_internal.h"

namespace borelith {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  const auto elapsed = Clock::now() - start;
  if (elapsed.count() < 0) return 0.0;
  return std::chrono::duration<double>(elapsed).count();
}

std::size_t size_of(const std::string& s) { return s.size(); }
std::size_t size_of(const detail::DecodedBlocks& b) { return b.size(); }

Expected<void, TransportError> write_output(const std::string& dest, const std::string& bytes) {
  return write_transport_dest(dest, bytes);
}
// Unpacked output is written block by block, never joined in memory.
Expected<void, TransportError> write_output(const std::string& dest, const detail::DecodedBlocks& blocks) {
  const auto pieces = blocks.pieces();
  auto done = staged_write_io(dest, pieces);
  if (!done) return unexpected(TransportError::write(done.error().message()));
  return Ok{};
}

// Reads, transforms and writes; `ratio` is reported for the directions
// that make an envelope.
template <class Transform>
Expected<TransportStats, TransportError> run_door(const std::string& src, const std::string& dest, bool with_ratio,
                                                  Transform transform) {
  const auto start = Clock::now();
  auto source = read_transport_source(src);
  if (!source) return unexpected(std::move(source).error());
  const std::size_t source_size = source->size();
  auto output = transform(std::move(*source));
  if (!output) return unexpected(std::move(output).error());
  if (auto written = write_output(dest, *output); !written) return unexpected(std::move(written).error());
  TransportStats stats;
  stats.bytes = size_of(*output);
  if (with_ratio) {
    stats.ratio = static_cast<double>(stats.bytes) / static_cast<double>(source_size == 0 ? 1 : source_size);
  }
  stats.elapsed_s = seconds_since(start);
  return stats;
}

}  // namespace

Expected<std::string, TransportError> read_transport_source(const std::string& path) {
  struct stat st;
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
    return unexpected(TransportError::not_found(path));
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
  return run_door(src, dest, true, [&](std::string source) { return pack_bytes(source, level); });
}

Expected<TransportStats, TransportError> lock_file(const std::string& src, const std::string& dest,
                                                   std::string_view password, std::int32_t level,
                                                   std::uint8_t log_n) {
  return run_door(src, dest, true, [&](std::string source) -> Expected<std::string, TransportError> {
    auto frame = pack_bytes(source, level);
    if (!frame) return frame;
    std::string().swap(source);
    return encrypt_passphrase(*frame, password, log_n);
  });
}

Expected<TransportStats, TransportError> unpack_file(const std::string& src, const std::string& dest) {
  return run_door(src, dest, false, [](std::string source) { return detail::unpack_blocks(source); });
}

Expected<TransportStats, TransportError> unlock_file(const std::string& src, const std::string& dest,
                                                     std::string_view password) {
  return run_door(src, dest, false, [&](std::string source) -> Expected<detail::DecodedBlocks, TransportError> {
    auto payload = decrypt_passphrase(source, password);
    if (!payload) return unexpected(std::move(payload).error());
    std::string().swap(source);
    return detail::unpack_blocks(*payload);
  });
}

}  // namespace borelith
