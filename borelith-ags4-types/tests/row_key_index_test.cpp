#include <borelith/types/row_key_index.h>

#include <gtest/gtest.h>

#include <string>

namespace borelith {
namespace {

// The reference vector of SipHash-2-4: key 00..0f, message 00..0e; and the
// empty message.
TEST(SipHash, ReferenceVectors) {
  std::string message;
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  EXPECT_EQ((siphash<2, 4>(k0, k1, message)), 0xa129ca6149be45e5ull);
  EXPECT_EQ((siphash<2, 4>(k0, k1, "")), 0x726fdb47dd0e0e31ull);
}

}  // namespace
}  // namespace borelith
