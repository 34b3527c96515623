#include <borelith/platform/io_error.h>
#include <borelith/platform/same_file.h>
#include <borelith/platform/staged_write.h>
#include <borelith/platform/whole_file.h>
#include <gtest/gtest.h>

#include <file_size_limit.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
    detail::forget_swept_folders();  // the folder may come back with its old inode number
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

TEST(IoErrorText, PathsShowTheirNulBytes) {
  EXPECT_EQ(path_in_message("/tmp/a.ags"), "/tmp/a.ags");
  EXPECT_EQ(path_in_message(std::string("/tmp/a\0b\0", 9)), "/tmp/a\\0b\\0");
}

// The destination of a door that reads one path and writes another is the
// source when both name one inode, however they name it.
TEST_F(StagedWrite, SameFileRefusal) {
  put(path("src"), "x");
  put(path("other"), "x");
  ASSERT_EQ(::symlink(path("src").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(::link(path("src").c_str(), path("hard").c_str()), 0);
  const std::string same_forms[] = {path("src"), path("link"), path("hard"), (dir_ / "." / "src").string()};
  for (const std::string& dest : same_forms) {
    const auto refusal = same_file_refusal(path("src"), dest);
    ASSERT_TRUE(refusal) << dest;
    EXPECT_EQ(*refusal, "destination " + dest + " is the same file as source " + path("src") + "; nothing was written");
  }
  EXPECT_FALSE(same_file_refusal(path("link"), path("src")) == std::nullopt);
  for (const std::string& dest : {path("other"), path("new"), std::string("src\0", 4), dir_.string()})
    EXPECT_EQ(same_file_refusal(path("src"), dest), std::nullopt) << dest;
  EXPECT_EQ(same_file_refusal(path("missing"), path("missing")), std::nullopt);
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

  auto nul = staged_write_io(path("a") + std::string(1, '\0') + "b", "data");
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), "path contains a NUL byte");

  // Links that lead round in a circle.
  fs::create_symlink("loop-b", path("loop-a"));
  fs::create_symlink("loop-a", path("loop-b"));
  auto loop = staged_write_io(path("loop-a"), "data");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, ELOOP);
  EXPECT_EQ(names(), (std::vector<std::string>{"loop-a", "loop-b"}));
}

// A write that fails part way (here: the file-size limit is reached) must not
// destroy the only copy of the destination.
TEST_F(StagedWrite, WriteFailingPartWayKeepsTheOldDestination) {
  const std::string dest = path("keep.txt");
  put(dest, "the only copy");
  auto done = [&] {
    testing_support::FileSizeLimit limit(4096);
    EXPECT_TRUE(limit.set());
    return staged_write_io(dest, std::string(100000, 'z'));
  }();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, EFBIG);
  EXPECT_EQ(done.error().message(), "File too large (os error 27)");
  EXPECT_EQ(*read_whole_file(dest), "the only copy");
  EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
}

// What the destination is survives the write: every case runs with the
// unnamed temporary and with the named one that file systems without
// O_TMPFILE get.
class DestinationNature : public StagedWrite, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StagedWrite::SetUp();
    detail::use_unnamed_temporaries(GetParam());
  }
  void TearDown() override {
    detail::use_unnamed_temporaries(true);
    StagedWrite::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, DestinationNature, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(DestinationNature, LinksAreFollowedToTheirFinalTarget) {
  fs::create_directories(path("real"));
  const std::string target = path("real/target.txt");
  put(target, "old");
  fs::create_symlink("real/target.txt", path("first"));  // relative to the link's folder
  fs::create_symlink(path("first"), path("second"));     // a chain, absolute
  ASSERT_TRUE(staged_write_io(path("second"), "new"));
  EXPECT_TRUE(fs::is_symlink(path("first")));
  EXPECT_TRUE(fs::is_symlink(path("second")));
  EXPECT_EQ(*read_whole_file(target), "new");

  // A link to nothing yet: the write creates its target.
  fs::create_symlink("real/made.txt", path("dangling"));
  ASSERT_TRUE(staged_write_io(path("dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(path("dangling")));
  EXPECT_EQ(*read_whole_file(path("real/made.txt")), "made");

  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "first", "real", "second"}));
  std::vector<std::string> in_real;
  for (const auto& e : fs::directory_iterator(path("real"))) in_real.push_back(e.path().filename().string());
  std::sort(in_real.begin(), in_real.end());
  EXPECT_EQ(in_real, (std::vector<std::string>{"made.txt", "target.txt"}));
}

TEST_P(DestinationNature, PermissionBitsAndOwnerCarryOver) {
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case c : {Case{"private", 0600}, Case{"group", 0640}, Case{"script", 0755}, Case{"frozen", 0444}}) {
    const std::string dest = path(c.name);
    put(dest, "old");
    ASSERT_EQ(::chmod(dest.c_str(), c.mode), 0);
    ASSERT_TRUE(staged_write_io(dest, "new")) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(*read_whole_file(dest), "new");
  }
  // A new file gets what the umask allows.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(staged_write_io(path("fresh"), "x"));
  struct stat st;
  ASSERT_EQ(::stat(path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);

  // Owner and group, where the process may set them.
  if (::geteuid() == 0) {
    const std::string dest = path("theirs");
    put(dest, "old");
    ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(staged_write_io(dest, "new"));
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST_P(DestinationNature, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_directories(path("folder/inside"));
  fs::create_directories(path("empty-folder"));
  fs::create_symlink("pipe", path("to-pipe"));
  struct Case {
    std::string dest;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {path("pipe"), 0, "cannot replace " + path("pipe") + ": it is a FIFO, not a regular file"},
      {path("to-pipe"), 0, "cannot replace " + path("pipe") + ": it is a FIFO, not a regular file"},
      {path("folder"), EISDIR,
       "cannot replace " + path("folder") + ": it is a folder, not a regular file (os error 21)"},
      {path("empty-folder"), EISDIR,
       "cannot replace " + path("empty-folder") + ": it is a folder, not a regular file (os error 21)"},
      {"/dev/null", 0, "cannot replace /dev/null: it is a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    auto done = staged_write_io(c.dest, "data");
    ASSERT_FALSE(done) << c.dest;
    EXPECT_EQ(done.error().code, c.code) << c.dest;
    EXPECT_EQ(done.error().message(), c.message);
    auto streamed = StagedFile::create(c.dest);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().message(), c.message);
  }
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
  EXPECT_TRUE(fs::is_symlink(path("to-pipe")));
  EXPECT_TRUE(fs::is_directory(path("folder/inside")));
  EXPECT_TRUE(fs::is_empty(path("empty-folder")));
  EXPECT_EQ(names(), (std::vector<std::string>{"empty-folder", "folder", "pipe", "to-pipe"}));
}

// A name the program chose beside another file: whoever could write the
// folder may have planted a link there to any file of the user's.
TEST_P(DestinationNature, ALinkReplacedIsNeverFollowed) {
  fs::create_directories(path("outside/folder"));
  put(path("outside/victim.txt"), "the user's own");
  ASSERT_EQ(::chmod(path("outside/victim.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("outside/pipe").c_str(), 0600), 0);
  fs::create_directories(path("in"));
  const std::pair<const char*, std::string> links[] = {
      {"to-file", "../outside/victim.txt"}, {"absolute", path("outside/victim.txt")},
      {"dangling", "../outside/made.txt"},  {"to-folder", "../outside/folder"},
      {"to-pipe", "../outside/pipe"},       {"chain", "to-file"},
  };
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const auto& [name, target] : links) {
    const std::string dest = path("in/") + name;
    fs::create_symlink(target, dest);
    ASSERT_TRUE(staged_write_io(dest, name, AtLink::Replace)) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest))) << name;
    EXPECT_EQ(*read_whole_file(dest), name);
    struct stat st;
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << name;  // nothing taken from the link's target
  }
  EXPECT_EQ(*read_whole_file(path("outside/victim.txt")), "the user's own");
  EXPECT_TRUE(fs::is_empty(path("outside/folder")));
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(path("outside"))) outside.push_back(e.path().filename().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"folder", "pipe", "victim.txt"}));

  // A regular file is replaced as ever, keeping its bits; what is neither a
  // file nor a link is still refused.
  put(path("in/plain"), "old");
  ASSERT_EQ(::chmod(path("in/plain").c_str(), 0640), 0);
  ASSERT_TRUE(staged_write_io(path("in/plain"), "new", AtLink::Replace));
  struct stat st;
  ASSERT_EQ(::stat(path("in/plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640);
  auto pipe = staged_write_io(path("outside/pipe"), "x", AtLink::Replace);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(), "cannot replace " + path("outside/pipe") + ": it is a FIFO, not a regular file");
  EXPECT_TRUE(fs::is_fifo(path("outside/pipe")));
}

bool unnamed_temporaries_supported(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST_P(DestinationNature, StreamedWriteAppearsOnlyOnCommit) {
  const std::string dest = path("streamed.bin");
  put(dest, "old");
  ASSERT_EQ(::chmod(dest.c_str(), 0600), 0);
  std::string expected;
  {
    auto file = StagedFile::create(dest, 16);
    ASSERT_TRUE(file);
    // Small appends gathered, one exactly filling the buffer, large ones
    // passed straight through.
    for (std::size_t n : {3, 5, 16, 0, 7, 40, 1, 15, 100000}) {
      const std::string piece(n, static_cast<char>('a' + n % 26));
      ASSERT_TRUE(file->append(piece));
      expected += piece;
    }
    EXPECT_EQ(file->size(), expected.size());
    EXPECT_EQ(*read_whole_file(dest), "old");
    const bool unnamed = GetParam() && unnamed_temporaries_supported(dir_);
    EXPECT_EQ(names().size(), unnamed ? 1u : 2u);  // the named temporary is visible while written
    ASSERT_TRUE(file->commit());
    auto again = file->append("late");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "the staged file is already committed or discarded");
  }
  EXPECT_EQ(*read_whole_file(dest), expected);
  struct stat st;
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Dropped without commit: the destination stays as it was.
  {
    auto file = StagedFile::create(dest);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->append(std::string(200000, 'q')));
  }
  EXPECT_EQ(*read_whole_file(dest), expected);
  EXPECT_EQ(names(), std::vector<std::string>{"streamed.bin"});
}

// A caller's prefix names the temporary with six random letters or digits;
// flush() puts the bytes on the device and commit() then only moves them.
TEST_P(DestinationNature, RandomTemporaryNamesAndAFlushBeforeTheCommit) {
  const std::string dest = path("named.bin");
  put(dest, "old");
  for (int round = 0; round < 2; ++round) {
    auto file = StagedFile::create(dest, 8, ".borelith-compat-");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->append("new content"));
    ASSERT_TRUE(file->flush());
    if (!(GetParam() && unnamed_temporaries_supported(dir_))) {
      const auto now = names();
      ASSERT_EQ(now.size(), 2u);
      const std::string& t = now[0];
      const std::string head = ".borelith-compat-" + std::to_string(::getpid()) + "-";
      ASSERT_EQ(t.size(), head.size() + 6 + 4) << t;
      EXPECT_EQ(t.rfind(head, 0), 0u) << t;
      EXPECT_TRUE(std::all_of(t.begin() + head.size(), t.end() - 4, [](char c) { return std::isalnum(c) != 0; }))
          << t;
      EXPECT_EQ(t.substr(t.size() - 4), ".tmp");
    }
    EXPECT_EQ(*read_whole_file(dest), "old");
    if (round == 0) continue;  // dropped after the flush: discarded all the same
    ASSERT_TRUE(file->commit());
  }
  EXPECT_EQ(*read_whole_file(dest), "new content");
  EXPECT_EQ(names(), std::vector<std::string>{"named.bin"});
}

// A process killed while it writes leaves no temporary behind where the
// file system gives unnamed files; the named fallback cannot avoid it.
TEST_P(DestinationNature, KillDuringTheWrite) {
  const bool unnamed = GetParam() && unnamed_temporaries_supported(dir_);
  if (GetParam() && !unnamed) GTEST_SKIP() << "no O_TMPFILE on this file system";
  const std::string dest = path("killed.bin");
  put(dest, "before");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto file = StagedFile::create(dest);
    if (!file || !file->append(std::string(1 << 20, 'k'))) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(*read_whole_file(dest), "before");
  const auto left = names();
  if (unnamed) {
    EXPECT_EQ(left, std::vector<std::string>{"killed.bin"});
  } else {
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".borelith-build-" + std::to_string(pid) + "-", 0), 0u) << left[0];
  }
  // The next write into the folder removes what the dead writer left.
  ASSERT_TRUE(staged_write_io(path("next.bin"), "next"));
  EXPECT_EQ(names(), (std::vector<std::string>{"killed.bin", "next.bin"}));
}

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A killed writer's temporary is removed by a later write into its folder
// only when everything says it is one: the name's pattern, a regular file,
// this user's, its process gone, no lock held on it.
TEST_F(StagedWrite, SweepRemovesOnlyTheTemporariesOfEndedWriters) {
  const std::string dead = std::to_string(ended_process());
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string alive = std::to_string(sleeper);
  const std::vector<std::string> removed = {".borelith-build-" + dead + "-123456789.tmp"};
  std::vector<std::string> kept = {
      ".borelith-build-" + alive + "-1.tmp",                 // its writer runs
      ".borelith-build-" + std::to_string(::getpid()) + "-2.tmp",  // this process's own
      ".borelith-build-" + dead + "-3.tmp.keep",             // not the pattern
      ".borelith-build-" + dead + "-.tmp",
      ".borelith-built-" + dead + "-4.tmp",
      ".borelith-build-" + dead + "-5.tmp",                  // locked, as by a writer in another pid namespace
      ".borelith-compat-" + dead + "-AbC123.tmp",            // another prefix: its own writes sweep it
  };
  for (const auto& name : removed) put(path(name), "left");
  for (const auto& name : kept) put(path(name), "kept");
  const int locked = ::open(path(kept[5]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);
  const std::string link = ".borelith-build-" + dead + "-6.tmp";  // not a regular file
  fs::create_symlink("target", path(link));
  kept.push_back(link);
  if (::geteuid() == 0) {  // another user's
    const std::string theirs = ".borelith-build-" + dead + "-7.tmp";
    put(path(theirs), "theirs");
    ASSERT_EQ(::chown(path(theirs).c_str(), 12345, 12345), 0);
    kept.push_back(theirs);
  }

  ASSERT_TRUE(staged_write_io(path("out.bin"), "new"));
  std::vector<std::string> expected = kept;
  expected.push_back("out.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);

  // A writer with the other prefix sweeps its own.
  detail::forget_swept_folders();
  {
    auto file = StagedFile::create(path("compat.bin"), 8, ".borelith-compat-");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->append("c"));
    ASSERT_TRUE(file->commit());
  }
  const std::vector<std::string> now = names();
  EXPECT_EQ(std::count(now.begin(), now.end(), kept[6]), 0);
  EXPECT_EQ(std::count(now.begin(), now.end(), kept[0]), 1);

  ::close(locked);
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

// A new file is linked in under its own name; should another process create
// the name meanwhile, the write replaces it as any existing file.
TEST_P(DestinationNature, ANameTakenBeforeTheCommitIsReplaced) {
  const std::string dest = path("late.bin");
  auto file = StagedFile::create(dest);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->append("ours"));
  put(dest, "theirs");
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(*read_whole_file(dest), "ours");
  EXPECT_EQ(names(), std::vector<std::string>{"late.bin"});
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
  // A link to a file is read as the file.
  fs::create_symlink(path("big"), path("to-big"));
  EXPECT_EQ(*read_whole_file(path("to-big")), big);
}

// A FIFO would block the open until a writer came, and then, as a device
// like /dev/zero, could feed without end: neither is read. The alarm ends a
// test that blocks instead.
TEST_F(StagedWrite, WhatIsNotARegularFileIsNotRead) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink(path("pipe"), path("to-pipe"));
  fs::create_symlink("/dev/null", path("to-device"));
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {path("pipe"), "it is a FIFO, not a regular file"},
      {path("to-pipe"), "it is a FIFO, not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
      {path("to-device"), "it is a character device, not a regular file"},
  };
  ::alarm(20);
  for (const auto& c : cases) {
    auto read = read_whole_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().code, 0) << c.path;
    EXPECT_EQ(read.error().message(), c.message) << c.path;
  }
  ::alarm(0);
}

}  // namespace
}  // namespace borelith
