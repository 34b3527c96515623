// Bit masks of the bytes the record scan looks for: double quotes, line
// breaks, and '","' joints, sixty-four bytes to a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace borelith::detail {

// The bytes [base, base + 64) as masks, bit k for byte base + k: double
// quotes, CR or LF, and '","' starting there.
struct Window {
  std::size_t base = 0;
  std::uint64_t quotes = 0;
  std::uint64_t breaks = 0;
  std::uint64_t joints = 0;
};

// The window at `pos` worked out on its own, for a scan that does not move
// through the whole input; pos + 66 must not pass the end of the input.
Window window_at(std::string_view input, std::size_t pos);

// The masks of one input, worked out a stretch at a time (a few KiB, kept
// in the fastest cache) as the scan moves forward through it, sixteen or,
// where the CPU has AVX2, thirty-two bytes at a time. A window at any
// position is then two words of each mask shifted together.
class InputMasks {
 public:
  enum class Form { Wide, Narrow };
  // Wide only where cpu_has_avx2().
  explicit InputMasks(std::string_view input);
  InputMasks(std::string_view input, Form form);
  InputMasks(const InputMasks&) = delete;
  InputMasks& operator=(const InputMasks&) = delete;

  // The window at `pos`; pos + 64 must not pass the end of the input.
  Window at(std::size_t pos) {
    if (pos < first_ || pos + 64 > end_) fill(pos);
    const std::size_t rel = pos - first_;
    const std::size_t b = rel / 64, shift = rel % 64;
    Window w;
    w.base = pos;
    if (shift == 0) {
      w.quotes = quotes_[b];
      w.breaks = breaks_[b];
      w.joints = joints_[b];
    } else {
      w.quotes = (quotes_[b] >> shift) | (quotes_[b + 1] << (64 - shift));
      w.breaks = (breaks_[b] >> shift) | (breaks_[b + 1] << (64 - shift));
      w.joints = (joints_[b] >> shift) | (joints_[b + 1] << (64 - shift));
    }
    return w;
  }

  static constexpr std::size_t kBlocks = 128;  // words of each mask worked out at once

 private:
  void fill(std::size_t pos);

  std::string_view input_;
  Form form_;
  std::size_t first_ = 0, end_ = 0;  // the bytes the masks hold: [first_, end_)
  std::uint64_t quotes_[kBlocks + 1];
  std::uint64_t breaks_[kBlocks + 1];
  std::uint64_t joints_[kBlocks + 1];
};

}  // namespace borelith::detail
