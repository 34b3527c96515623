// A fresh temporary folder per test, removed afterwards, and small file
// helpers for the transport tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <borelith/transport/transport.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace borelith::testing_support {

class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("borelith-transport-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What a file door (unpack_file, or unlock_file with its passphrase bound)
// makes of a source holding `input`: the destination's bytes, or the door's
// failure, after which nothing but the source may remain.
template <class Door>
Expected<std::string, TransportError> through_files(const std::string& input, Door door) {
  ScratchFolder dir;
  put_file(dir / "source", input);
  auto done = door(dir / "source", dir / "restored");
  if (!done) {
    EXPECT_FALSE(std::filesystem::exists(dir / "restored"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    return unexpected(std::move(done).error());
  }
  std::string restored = file_bytes(dir / "restored");
  EXPECT_EQ(done->bytes, restored.size());
  return restored;
}

// Text shaped like an AGS4 file: quoted fields, repeated headings and
// numbers, CR LF records.
inline std::string ags4_like_text(std::size_t approx_size) {
  std::string out;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  out += "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\",\"LOCA_TYPE\",\"LOCA_NATE\",\"LOCA_NATN\",\"LOCA_GL\"\r\n";
  out += "\"UNIT\",\"\",\"\",\"m\",\"m\",\"m\"\r\n\"TYPE\",\"ID\",\"PA\",\"2DP\",\"2DP\",\"2DP\"\r\n";
  for (std::uint64_t row = 0; out.size() < approx_size; ++row) {
    out += "\"DATA\",\"BH" + std::to_string(row % 977) + "\",\"" + (next() % 3 == 0 ? "CP" : "RC") + "\",\"";
    out += std::to_string(520000 + next() % 9000) + "." + std::to_string(next() % 100) + "\",\"";
    out += std::to_string(180000 + next() % 9000) + "." + std::to_string(next() % 100) + "\",\"";
    out += std::to_string(next() % 60) + "." + std::to_string(next() % 100) + "\"\r\n";
  }
  return out;
}

}  // namespace borelith::testing_support
