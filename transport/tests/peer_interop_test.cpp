// Our envelopes against the real peers: the zstd and age command-line tools.
// Each test is skipped when its tool is not installed.
#include <borelith/transport/transport.h>
#include <gtest/gtest.h>

#include <random>

#include "peer_tool.h"
#include "scratch_folder.h"

namespace borelith {
namespace {

using testing_support::file_bytes;
using testing_support::find_tool;
using testing_support::put_file;
using testing_support::run_tool;
using testing_support::run_tool_with_passphrase;
using testing_support::ScratchFolder;

// Fills inputs with an empty string, 300000 bytes of text from the test support, and 70000 seeded
// random bytes, and returns all three joined in that order.
std::string sample_inputs_joined(std::vector<std::string>& inputs) {
  std::mt19937 gen(5);
  std::string binary(70000, '\0');
  for (auto& c : binary) c = static_cast<char>(gen());
  inputs = {"", testing_support::ags4_like_text(300000), binary};
  std::string all;
  for (const auto& s : inputs) all += s;
  return all;
}

TEST(PeerZstd, TheCliDecodesOurFrames) {
  const std::string zstd = find_tool("zstd");
  if (zstd.empty()) GTEST_SKIP() << "zstd command-line tool not installed";
  ScratchFolder dir;
  std::vector<std::string> inputs;
  sample_inputs_joined(inputs);
  // Each input is packed at levels 1, 9 and 19, and the command-line tool must decode each frame
  // back to exactly that input.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (int level : {1, 9, 19}) {
      put_file(dir / "ours.zst", *pack_bytes(inputs[i], level));
      ASSERT_EQ(run_tool({zstd, "-d", "-q", "-c", dir / "ours.zst"}, dir / "out"), 0) << i << " " << level;
      EXPECT_EQ(file_bytes(dir / "out"), inputs[i]) << i << " " << level;
    }
  }
}

TEST(PeerZstd, WeDecodeTheCliFrames) {
  const std::string zstd = find_tool("zstd");
  if (zstd.empty()) GTEST_SKIP() << "zstd command-line tool not installed";
  ScratchFolder dir;
  std::vector<std::string> inputs;
  const std::string all = sample_inputs_joined(inputs);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    names.push_back(dir / ("in" + std::to_string(i)));
    put_file(names.back(), inputs[i]);
  }
  struct Case {
    const char* what;
    std::vector<std::string> flags;
  };
  // Frames with and without checksums, without a recorded content size, and at the ultra level 22,
  // beyond the levels our packing is tested with.
  const Case cases[] = {
      {"level 1", {"-1"}},
      {"level 19 with checksum", {"-19", "--check"}},
      {"no checksum", {"-3", "--no-check"}},
      {"no content size", {"-5", "--no-content-size"}},
      {"ultra level", {"--ultra", "-22"}},
  };
  for (const auto& c : cases) {
    // One frame per input file, laid end to end.
    std::vector<std::string> argv = {zstd, "-q", "-c"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(run_tool(argv, dir / "theirs.zst"), 0) << c.what;
    auto unpacked = unpack_bytes(file_bytes(dir / "theirs.zst"));
    ASSERT_TRUE(unpacked) << c.what << ": " << unpacked.error().message();
    EXPECT_EQ(*unpacked, all) << c.what;
  }
}

TEST(PeerAge, TheCliOpensOurEnvelopes) {
  const std::string age = find_tool("age");
  if (age.empty()) GTEST_SKIP() << "age command-line tool not installed";
  ScratchFolder dir;
  const std::string data = testing_support::ags4_like_text(150000);
  // Level 9 and work factor 10; the age tool's decrypted output is a zstd frame, so lock_bytes
  // seals packed bytes.
  auto locked = lock_bytes(data, "s3cret pass", 9, 10);
  ASSERT_TRUE(locked);
  put_file(dir / "ours.age", *locked);
  std::string screen;
  // The passphrase is handed to the tool by the helper, and what it prints is kept in screen to
  // explain a failure.
  ASSERT_EQ(run_tool_with_passphrase({age, "-d", "-o", dir / "frame.zst", dir / "ours.age"}, "s3cret pass", &screen),
            0)
      << screen;
  EXPECT_EQ(*unpack_bytes(file_bytes(dir / "frame.zst")), data);

  // And it refuses a wrong passphrase, as we do.
  EXPECT_NE(run_tool_with_passphrase({age, "-d", "-o", dir / "wrong.zst", dir / "ours.age"}, "s3cret pas"), 0);
}

TEST(PeerAge, WeOpenTheCliEnvelopes) {
  const std::string age = find_tool("age");
  if (age.empty()) GTEST_SKIP() << "age command-line tool not installed";
  ScratchFolder dir;
  const std::string data = testing_support::ags4_like_text(200000);
  put_file(dir / "frame.zst", *pack_bytes(data, 9));
  std::string screen;
  // The tool seals our packed frame under its own passphrase, and unlock_bytes must open it to the
  // original data.
  ASSERT_EQ(run_tool_with_passphrase({age, "-p", "-o", dir / "theirs.age", dir / "frame.zst"}, "their pass", &screen),
            0)
      << screen;
  const std::string theirs = file_bytes(dir / "theirs.age");
  auto opened = unlock_bytes(theirs, "their pass");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, data);
  auto wrong = unlock_bytes(theirs, "their pas");
  ASSERT_FALSE(wrong);
  // A wrong passphrase on an envelope made by the tool gives the same text as on our own
  // envelopes.
  EXPECT_EQ(wrong.error().message(), "schema error: age decrypt (wrong password?): Decryption failed");
}

TEST(PeerAge, KeyRecipientEnvelopesAreRefusedWithoutPassphraseWork) {
  const std::string age = find_tool("age");
  const std::string keygen = find_tool("age-keygen");
  if (age.empty() || keygen.empty()) GTEST_SKIP() << "age command-line tools not installed";
  ScratchFolder dir;
  // Makes a key with age-keygen, then writes its recipient to recipient.txt with -y, so age can
  // seal to that recipient instead of to a passphrase.
  ASSERT_EQ(run_tool({keygen, "-o", dir / "key.txt"}), 0);
  ASSERT_EQ(run_tool({keygen, "-y", dir / "key.txt"}, dir / "recipient.txt"), 0);
  put_file(dir / "frame.zst", *pack_bytes("data", 9));
  ASSERT_EQ(run_tool({age, "-R", dir / "recipient.txt", "-o", dir / "keyed.age", dir / "frame.zst"}), 0);
  // Any passphrase is refused with the key-recipient text, as for the hand-built X25519 headers in
  // the failure table.
  auto opened = unlock_bytes(file_bytes(dir / "keyed.age"), "any");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "schema error: file is encrypted to a key recipient, not a passphrase");
}

}  // namespace
}  // namespace borelith
