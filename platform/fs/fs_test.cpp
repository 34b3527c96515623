#include <borelith/platform/io_error.h>
#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace borelith {
namespace {

namespace fs = std::filesystem;

class StagedWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("borelith-fs-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST(IoErrorText, SystemDescriptionWithCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(IoError::from_errno(EACCES).message(), "Permission denied (os error 13)");
  EXPECT_EQ((IoError{0, "failed to write whole buffer"}.message()), "failed to write whole buffer");
}

TEST_F(StagedWrite, CreatesAndReplacesLeavingNoTemporary) {
  const std::string dest = path("out.bin");
  ASSERT_TRUE(staged_write_io(dest, "first version, longer than the second"));
  ASSERT_TRUE(staged_write_io(dest, std::string("x\0y", 3)));
  auto read = read_whole_file(dest);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::string("x\0y", 3));
  ASSERT_TRUE(staged_write_io(dest, ""));
  EXPECT_EQ(*read_whole_file(dest), "");
  const std::string_view pieces[] = {"one, ", "", "two"};
  ASSERT_TRUE(staged_write_io(dest, pieces));
  EXPECT_EQ(*read_whole_file(dest), "one, two");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(StagedWrite, BareFileNameGoesToTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto done = staged_write_io("bare.txt", "in the current folder");
  fs::current_path(before);
  ASSERT_TRUE(done);
  EXPECT_EQ(*read_whole_file(path("bare.txt")), "in the current folder");
  EXPECT_EQ(names(), std::vector<std::string>{"bare.txt"});
}

TEST_F(StagedWrite, FailuresReturnTheOsErrorAndLeaveNothingBehind) {
  // A folder that does not exist: nothing can be created.
  auto missing = staged_write_io(path("no-such-folder/out.bin"), "data");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

  // The rename fails when the destination is a non-empty folder; the
  // temporary is removed again.
  fs::create_directories(path("taken/inside"));
  auto over_folder = staged_write_io(path("taken"), "data");
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(over_folder.error().code == EISDIR || over_folder.error().code == ENOTEMPTY)
      << over_folder.error().message();
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});

  auto nul = staged_write_io(path("a") + std::string(1, '\0') + "b", "data");
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), "path contains a NUL byte");
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

// A write that fails part way (here: the file-size limit is reached) must not
// destroy the only copy of the destination.
TEST_F(StagedWrite, WriteFailingPartWayKeepsTheOldDestination) {
  const std::string dest = path("keep.txt");
  put(dest, "the only copy");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto done = staged_write_io(dest, std::string(100000, 'z'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, EFBIG);
  EXPECT_EQ(done.error().message(), "File too large (os error 27)");
  EXPECT_EQ(*read_whole_file(dest), "the only copy");
  EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
}

TEST_F(StagedWrite, LinkAtTheDestinationIsReplacedNotWrittenThrough) {
  const std::string target = path("target.txt");
  put(target, "untouched");
  fs::create_symlink(target, path("dest-link"));
  ASSERT_TRUE(staged_write_io(path("dest-link"), "new"));
  EXPECT_FALSE(fs::is_symlink(path("dest-link")));
  EXPECT_EQ(*read_whole_file(path("dest-link")), "new");
  EXPECT_EQ(*read_whole_file(target), "untouched");
}

TEST_F(StagedWrite, ReadWholeFile) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  put(path("big"), big);
  EXPECT_EQ(*read_whole_file(path("big")), big);
  auto folder = read_whole_file(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
  auto missing = read_whole_file(path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  // Files that report no size still read to their end.
  auto proc = read_whole_file("/proc/self/status");
  ASSERT_TRUE(proc);
  EXPECT_NE(proc->find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace borelith
