/*
 * Checks that SipHasher<2, 4> returns one fixed hash for a 15-byte message however the input is
 * split across two update calls.
 */
#include "row_key_index.h"

#include <gtest/gtest.h>

#include <string>

namespace borelith::diff_detail {
namespace {

// The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
TEST(SipHasher, ReferenceVectorInAnySplit) {
  std::string message;
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  // Split runs from 0 to 15 inclusive, so an empty first or an empty second update is covered.
  for (std::size_t split = 0; split <= message.size(); ++split) {
    SipHasher<2, 4> h(k0, k1);
    h.update(std::string_view(message).substr(0, split));
    h.update(std::string_view(message).substr(split));
    EXPECT_EQ(h.finish(), 0xa129ca6149be45e5ull) << split;
  }
}

}  // namespace
}  // namespace borelith::diff_detail
