#include <borelith/platform/digest.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(digest_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1'000'000, 'a');
  EXPECT_EQ(digest_hex(sha256(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, IncrementalEqualsOneShot) {
  Sha256 h;
  h.update("ab");
  h.update("");
  h.update("c");
  EXPECT_EQ(h.finish(), sha256("abc"));
  // A reset context digests afresh, also after an update without a finish.
  h.reset();
  h.update("abc");
  EXPECT_EQ(h.finish(), sha256("abc"));
  h.reset();
  h.update("x");
  h.reset();
  EXPECT_EQ(h.finish(), sha256(""));
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

// Every length around the block boundaries (55/56 bytes need one block or
// two, 119/120 two or three), long messages beyond the side-by-side path,
// in pairs of unequal lengths and odd counts.
TEST(Digest, EachEqualsOneByOne) {
  std::string bytes(2000, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  std::vector<std::string_view> messages;
  for (std::size_t n = 0; n <= 130; ++n) messages.push_back(std::string_view(bytes).substr(n % 7, n));
  for (std::size_t n : {503, 504, 511, 512, 1000, 1999}) messages.push_back(std::string_view(bytes).substr(0, n));
  for (std::size_t n = 0; n <= 130; n += 13) messages.push_back(std::string_view(bytes).substr(3, 130 - n));
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, messages.size()}) {
    const std::span<const std::string_view> some(messages.data(), count);
    std::vector<Sha256Digest> out(count);
    sha256_each(some, out.data());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(out[i], sha256(some[i])) << count << "/" << some[i].size();
  }
}

}  // namespace
}  // namespace borelith
