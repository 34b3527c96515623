/*
 * Tests for MatrixStream, which takes quoted records through write_quoted_record and replaces its
 * destination only on a successful commit. Each test starts in a private temporary folder whose
 * destination already reads "old", so an unchanged destination and a folder with one entry show
 * that nothing reached it and no temporary was left beside it.
 */
#include <borelith/emit/matrix_stream.h>
#include <borelith/platform/whole_file.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <file_size_limit.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace borelith {
namespace {

namespace fs = std::filesystem;

class MatrixStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart; removing first clears any folder already left
    // under the same name.
    dir_ = fs::temp_directory_path() / ("borelith-matrix-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dest_ = (dir_ / "out.ags").string();
    std::ofstream(dest_, std::ios::binary) << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Only the destination should remain after each test, so a stray temporary makes this count
  // exceed 1.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
  std::string dest_;
};

TEST_F(MatrixStreamTest, RecordsReachTheDestinationOnlyOnCommit) {
  auto stream = MatrixStream::create(dest_);
  ASSERT_TRUE(stream);
  std::string expected;
  // Enough records to pass through the buffer several times.
  for (int i = 0; i < 2000; ++i) {
    const std::string cell = std::to_string(i);
    const std::string_view record[] = {"DATA", cell, "a\"b"};
    ASSERT_TRUE(write_quoted_record(*stream, record));
    expected += "\"DATA\",\"" + cell + "\",\"a\"\"b\"\r\n";
  }
  // Neither writing records nor flush may touch the destination: it still reads "old" until
  // commit.
  EXPECT_EQ(*read_whole_file(dest_), "old");
  ASSERT_TRUE(stream->flush());
  EXPECT_EQ(*read_whole_file(dest_), "old");
  ASSERT_TRUE(stream->commit());
  EXPECT_EQ(*read_whole_file(dest_), expected);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(MatrixStreamTest, DroppedOrRefusedItLeavesTheDestinationAndNoTemporary) {
  {
    auto stream = MatrixStream::create(dest_);
    ASSERT_TRUE(stream);
    const std::string_view good[] = {"GROUP", "LOCA"};
    const std::string_view bad[] = {"DATA", "x\ny"};
    ASSERT_TRUE(write_quoted_record(*stream, good));
    EXPECT_EQ(write_quoted_record(*stream, bad).error(), EmitError::embedded_newline("DATA", 1));
  }
  EXPECT_EQ(*read_whole_file(dest_), "old");
  EXPECT_EQ(entries(), 1u);

  // A missing parent folder fails at create with the OS error ENOENT, not later at commit.
  auto missing = MatrixStream::create((dir_ / "no-folder" / "out.ags").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(MatrixStreamTest, AFailedFileWriteIsWriteFailed) {
  auto stream = MatrixStream::create(dest_);
  ASSERT_TRUE(stream);
  const std::string cell(1000, 'z');
  const std::string_view record[] = {"DATA", cell};
  Expected<void, EmitError> failed = Ok{};
  {
    // Under a 4096-byte file cap, records of about a kilobyte each must fail within 100 writes;
    // the cap ends with this scope, before commit runs.
    testing_support::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.set());
    for (int i = 0; i < 100 && failed; ++i) failed = write_quoted_record(*stream, record);
  }
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "ags4 emit: write failed: File too large (os error 27)");
  // Once a write has failed, commit refuses and the old destination stays.
  EXPECT_FALSE(stream->commit());
  EXPECT_EQ(*read_whole_file(dest_), "old");
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace borelith
