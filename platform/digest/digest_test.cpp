#include <borelith/platform/digest.h>
#include <gtest/gtest.h>

#include <string>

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
