// Output of unknown final size, gathered in blocks that double in size up to
// a ceiling. Every byte is written once where it stays and copied once more
// when the blocks are joined. (A buffer grown by doubling would copy and
// fault in fresh memory again at every step.)
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zstd_frame_internal.h"

namespace borelith::detail {

class DecodedBlocks final : public DecodeSink {
 public:
  // Room to write into: the rest of the current block, or a new block when
  // too little is left.
  Space space() override {
    if (blocks_.empty() || capacity_ - used_ < kMinSpace) {
      capacity_ = blocks_.empty() ? kFirstBlock : std::min(2 * capacity_, kLargestBlock);
      blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity_), 0});
      used_ = 0;
    }
    return {blocks_.back().bytes.get() + used_, capacity_ - used_};
  }
  Expected<void, TransportError> commit(std::size_t n) override {
    used_ += n;
    blocks_.back().size = used_;
    total_ += n;
    return Ok{};
  }

  std::string join() const {
    std::string out;
    out.resize(total_);
    std::size_t at = 0;
    for (const auto& b : blocks_) {
      std::memcpy(out.data() + at, b.bytes.get(), b.size);
      at += b.size;
    }
    return out;
  }

 private:
  static constexpr std::size_t kFirstBlock = std::size_t{1} << 17;
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 26;
  static constexpr std::size_t kMinSpace = std::size_t{1} << 12;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

}  // namespace borelith::detail
