/*
 * Tests the four file doors (pack_file, unpack_file, lock_file and unlock_file) end to end in a
 * scratch folder. It also tests how each TransportError text maps onto a CodecError kind, message
 * and exit code. Each test writes its sources with put_file and runs a door. It then checks the
 * returned TransportStats against the bytes on disk, and lists the folder with names_in to show
 * that nothing beyond the expected files remains. The failure tests compare exact error messages
 * and check that an existing destination keeps its bytes. The DoorDestination suite runs once with
 * unnamed and once with named temporaries.
 */
#include <borelith/transport/transport.h>
#include <gtest/gtest.h>

#include <borelith/platform/staged_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "scratch_folder.h"

#include <file_size_limit.h>

namespace borelith {
namespace {

using testing_support::file_bytes;
using testing_support::put_file;
using testing_support::ScratchFolder;

// Sorted so the expected lists can be written alphabetically whatever order the directory yields;
// any file a door left behind shows up as an extra name.
std::vector<std::string> names_in(const ScratchFolder& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each case pins the error's own message, the CodecError kind that transport_error_text gives it,
// that codec's message and its exit code. As the table shows, not_found and same_file keep their
// text with codes 3 and 5. Read, write, zstd, age and key_recipient all become Schema errors
// prefixed "schema error: " with code 6.
TEST(TransportError, DisplayTextsAndCodecErrors) {
  struct Case {
    TransportError error;
    std::string message;
    CodecError::Kind codec_kind;
    std::string codec_message;
    int exit_code;
  };
  const Case cases[] = {
      {TransportError::not_found("dir/a.ags"), "file not found: dir/a.ags", CodecError::Kind::NotFound,
       "file not found: dir/a.ags", 3},
      {TransportError::read("Is a directory (os error 21)"), "read: Is a directory (os error 21)",
       CodecError::Kind::Schema, "schema error: read: Is a directory (os error 21)", 6},
      {TransportError::write("failed to write whole buffer"), "write: failed to write whole buffer",
       CodecError::Kind::Schema, "schema error: write: failed to write whole buffer", 6},
      {TransportError::zstd("decode", "incomplete frame"), "zstd decode: incomplete frame", CodecError::Kind::Schema,
       "schema error: zstd decode: incomplete frame", 6},
      {TransportError::age("work_factor", "scrypt log_n must be 1..=20, got 0"),
       "age work_factor: scrypt log_n must be 1..=20, got 0", CodecError::Kind::Schema,
       "schema error: age work_factor: scrypt log_n must be 1..=20, got 0", 6},
      {TransportError::key_recipient(), "file is encrypted to a key recipient, not a passphrase",
       CodecError::Kind::Schema, "schema error: file is encrypted to a key recipient, not a passphrase", 6},
      // Arguments that cannot be used, in the wording of every other door.
      {TransportError::same_file("destination b is the same file as source a; nothing was written"),
       "destination b is the same file as source a; nothing was written", CodecError::Kind::SameFile,
       "destination b is the same file as source a; nothing was written", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    const CodecError codec = transport_error_text(c.error);
    EXPECT_EQ(codec.kind, c.codec_kind);
    EXPECT_EQ(codec.message(), c.codec_message);
    EXPECT_EQ(codec.exit_code(), c.exit_code);
  }
}

// Each door's reported bytes must equal the size of what it wrote, and only packing and locking
// report a ratio. The file doors must also give the same bytes as pack_bytes; for locking, only
// the size is compared with lock_bytes.
TEST(TransportFile, EveryDoorRoundTripsAndReportsItsOutput) {
  ScratchFolder dir;
  // Large enough that unpacking gathers its output in several blocks.
  const std::string text = testing_support::ags4_like_text(1500000);
  put_file(dir / "a.ags", text);
  put_file(dir / "packed.zst", std::string(2000000, 'x'));  // longer than the output: must be replaced

  auto packed = pack_file(dir / "a.ags", dir / "packed.zst", 9);
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(packed->bytes, file_bytes(dir / "packed.zst").size());
  ASSERT_TRUE(packed->ratio);
  // The ratio is output over input, so for example 300000 packed bytes from this 1500000-byte text
  // would give 0.2.
  EXPECT_DOUBLE_EQ(*packed->ratio, static_cast<double>(packed->bytes) / static_cast<double>(text.size()));
  EXPECT_GE(packed->elapsed_s, 0.0);

  auto unpacked = unpack_file(dir / "packed.zst", dir / "b.ags");
  ASSERT_TRUE(unpacked) << unpacked.error().message();
  EXPECT_EQ(unpacked->bytes, text.size());
  EXPECT_FALSE(unpacked->ratio);
  EXPECT_EQ(file_bytes(dir / "b.ags"), text);

  // The last argument is the work factor, the scrypt log_n that the failure test shows accepted
  // from 1 to 20; a low value keeps key derivation cheap here.
  auto locked = lock_file(dir / "a.ags", dir / "a.ags.age", "pw", 9, 2);
  ASSERT_TRUE(locked) << locked.error().message();
  EXPECT_EQ(locked->bytes, file_bytes(dir / "a.ags.age").size());
  ASSERT_TRUE(locked->ratio);
  auto unlocked = unlock_file(dir / "a.ags.age", dir / "c.ags", "pw");
  ASSERT_TRUE(unlocked) << unlocked.error().message();
  EXPECT_FALSE(unlocked->ratio);
  EXPECT_EQ(file_bytes(dir / "c.ags"), text);
  // The file doors write what the byte-string forms make.
  EXPECT_EQ(file_bytes(dir / "packed.zst"), *pack_bytes(text, 9));
  EXPECT_EQ(locked->bytes, lock_bytes(text, "pw", 9, 2)->size());

  // An empty source counts as one byte in the ratio.
  put_file(dir / "empty", "");
  // Even empty input packs to a non-empty frame, so the ratio is the frame size divided by one; a
  // 13-byte frame, for instance, reports 13.0.
  auto empty = pack_file(dir / "empty", dir / "empty.zst", 9);
  ASSERT_TRUE(empty);
  EXPECT_GT(empty->bytes, 0u);
  EXPECT_DOUBLE_EQ(*empty->ratio, static_cast<double>(empty->bytes));
  // Exactly one new name per door proves no staging file was left next to any destination.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.ags", "a.ags.age", "b.ags", "c.ags", "empty", "empty.zst",
                                                     "packed.zst"}));
}

// A door never writes onto its own source, however the destination names
// it: the write would replace what is being read.
TEST(TransportFile, ADestinationThatIsTheSourceIsRefused) {
  ScratchFolder dir;
  const std::string text = testing_support::ags4_like_text(70000);
  const std::string path = dir / "same.ags";
  put_file(path, text);
  // The link names the same file under another path, so the refusal cannot rest on comparing path
  // strings.
  ASSERT_EQ(::symlink(path.c_str(), (dir / "link").c_str()), 0);
  // All four doors are tried with both names. The message quotes the destination as it was given,
  // followed by the source path.
  for (const std::string& dest : {path, dir / "link"}) {
    const Expected<TransportStats, TransportError> results[] = {
        pack_file(path, dest, 3), unpack_file(path, dest), lock_file(path, dest, "pw", 3, 1),
        unlock_file(path, dest, "pw")};
    for (const auto& r : results) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(),
                "destination " + dest + " is the same file as source " + path + "; nothing was written");
    }
  }
  // Unchanged content and a listing of only the two original names show that nothing was written
  // or staged.
  EXPECT_EQ(file_bytes(path), text);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link", "same.ags"}));
}

// Every case but the missing destination folder targets a file holding "keep me", and after all of
// them that file must be unchanged with no extra names in the folder.
TEST(TransportFile, FailuresLeaveTheDestinationUntouched) {
  ScratchFolder dir;
  put_file(dir / "dest", "keep me");
  put_file(dir / "plain.ags", "\"GROUP\",\"PROJ\"\r\n");
  const std::string missing = dir / "no such.ags";
  // Neither read: a FIFO would block the door, /dev/zero never end.
  ASSERT_EQ(::mkfifo((dir / "pipe.ags").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.ags").c_str()), 0);

  struct Case {
    const char* what;
    Expected<TransportStats, TransportError> result;
    std::string message;
  };
  // The order of checks shows through the cases. A missing source is reported before the invalid
  // work factor 0. A folder source gives the OS read error, while FIFOs and devices are refused by
  // their type with a text of their own.
  const Case cases[] = {
      {"missing source", pack_file(missing, dir / "dest", 9), "file not found: " + missing},
      {"missing source before the work factor", lock_file(missing, dir / "dest", "pw", 9, 0),
       "file not found: " + missing},
      {"missing folder", unpack_file(dir / "nowhere/x.zst", dir / "dest"), "file not found: " + (dir / "nowhere/x.zst")},
      {"source is a folder", unpack_file(dir.path().string(), dir / "dest"), "read: Is a directory (os error 21)"},
      {"source is a FIFO", pack_file(dir / "pipe.ags", dir / "dest", 9), "read: it is a FIFO, not a regular file"},
      {"source is a device", lock_file(dir / "zero.ags", dir / "dest", "pw", 9, 1),
       "read: it is a character device, not a regular file"},
      {"envelope is a device", unlock_file(dir / "zero.ags", dir / "dest", "pw"),
       "read: it is a character device, not a regular file"},
      {"not zstd", unpack_file(dir / "plain.ags", dir / "dest"), "zstd decode: Unknown frame descriptor"},
      {"not an envelope", unlock_file(dir / "plain.ags", dir / "dest", "pw"), "age open: Header is invalid"},
      {"work factor", lock_file(dir / "plain.ags", dir / "dest", "pw", 9, 21),
       "age work_factor: scrypt log_n must be 1..=20, got 21"},
      {"destination folder missing", pack_file(dir / "plain.ags", dir / "nowhere/dest", 9),
       "write: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().message(), c.message) << c.what;
  }
  // A wrong passphrase is checked separately: the envelope is made with "right", and opening it
  // with "wrong" must fail in decryption and still leave dest alone.
  ASSERT_TRUE(lock_file(dir / "plain.ags", dir / "locked", "right", 9, 1));
  auto wrong = unlock_file(dir / "locked", dir / "dest", "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "age decrypt (wrong password?): Decryption failed");
  EXPECT_EQ(file_bytes(dir / "dest"), "keep me");
  // Only "locked" is new; none of the failed calls left a destination or a temporary.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dest", "locked", "pipe.ags", "plain.ags", "zero.ags"}));
}

// A write that fails part way leaves the destination as it was.
TEST(TransportFile, WriteFailingPartWayKeepsTheDestination) {
  ScratchFolder dir;
  std::mt19937 gen(1);
  // Random bytes barely compress, so the level-1 frame is close to 200000 bytes, well past the
  // 65536-byte limit.
  std::string incompressible(200000, '\0');
  for (auto& c : incompressible) c = static_cast<char>(gen());
  const std::string path = dir / "source.bin";
  put_file(path, incompressible);
  put_file(dir / "dest.zst", "keep me");

  // The limit object lives only inside this lambda, around the single pack_file call, so the reads
  // that follow are made outside it.
  auto packed = [&] {
    testing_support::FileSizeLimit limit(65536);
    EXPECT_TRUE(limit.set());
    return pack_file(path, dir / "dest.zst", 1);
  }();

  ASSERT_FALSE(packed);
  // Error 27 is EFBIG, which the system returns once a write goes past the file size limit.
  EXPECT_EQ(packed.error().message(), "write: File too large (os error 27)");
  EXPECT_EQ(file_bytes(path), incompressible);
  EXPECT_EQ(file_bytes(dir / "dest.zst"), "keep me");
  // The destination keeps its bytes, and no partly written temporary remains.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dest.zst", "source.bin"}));
}

// The destination keeps what it was, through a streamed door, with the
// unnamed temporary and with the named one of file systems without
// O_TMPFILE.
class DoorDestination : public ::testing::TestWithParam<bool> {
 protected:
  // The choice of temporary is global state in detail, so TearDown always sets it back to true;
  // otherwise a Named run would carry over into later tests.
  void SetUp() override { detail::use_unnamed_temporaries(GetParam()); }
  void TearDown() override { detail::use_unnamed_temporaries(true); }
};

// The name generator turns the bool into the suffixes Unnamed and Named.
INSTANTIATE_TEST_SUITE_P(Temporaries, DoorDestination, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

// Writing through a symlink must replace the target's content and leave the link a link. Replacing
// an existing file must keep its 0600 mode. A FIFO or folder destination must be refused without
// being touched.
TEST_P(DoorDestination, KeepsWhatTheDestinationIs) {
  ScratchFolder dir;
  const std::string text = testing_support::ags4_like_text(700000);  // several writes
  put_file(dir / "packed.zst", *pack_bytes(text, 3));

  std::filesystem::create_directories(dir / "real");
  put_file(dir / "real/out.ags", "old");
  // The link target is relative and resolves against dir, so the door has to follow it to
  // real/out.ags.
  std::filesystem::create_symlink("real/out.ags", dir / "link");
  ASSERT_TRUE(unpack_file(dir / "packed.zst", dir / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(file_bytes(dir / "real/out.ags"), text);

  put_file(dir / "private.ags", "old");
  ASSERT_EQ(::chmod((dir / "private.ags").c_str(), 0600), 0);
  ASSERT_TRUE(unpack_file(dir / "packed.zst", dir / "private.ags"));
  struct stat st;
  ASSERT_EQ(::stat((dir / "private.ags").c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(file_bytes(dir / "private.ags"), text);

  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder");
  const std::pair<std::string, std::string> refused[] = {
      {dir / "pipe", "write: cannot replace " + (dir / "pipe") + ": it is a FIFO, not a regular file"},
      {dir / "folder",
       "write: cannot replace " + (dir / "folder") + ": it is a folder, not a regular file (os error 21)"},
  };
  for (const auto& [dest, message] : refused) {
    auto done = unpack_file(dir / "packed.zst", dest);
    ASSERT_FALSE(done) << dest;
    EXPECT_EQ(done.error().message(), message);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "link", "packed.zst", "pipe", "private.ags", "real"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  // real still holds only out.ags, so nothing was staged beside the link's target either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
}

}  // namespace
}  // namespace borelith
