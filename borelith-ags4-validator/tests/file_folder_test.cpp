#include <borelith/validator/file_folder.h>

#include <unistd.h>

#include <fstream>

#include "rule_test_support.h"

namespace borelith {
namespace {

namespace fs = std::filesystem;
using testing::lines_and_texts;
using testing::parse_text;

const char* kRule20 = "AGS Format Rule 20";

class FileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("borelith-file-folder-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "site");
    source_ = root_ / "site" / "a.ags";
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  std::vector<std::string> run(std::string_view rows, const fs::path* source) {
    std::string text =
        "\"GROUP\",\"FILE\"\r\n\"HEADING\",\"FILE_FSET\",\"FILE_NAME\"\r\n\"UNIT\",\"\",\"\"\r\n\"TYPE\",\"X\",\"X\"\r\n";
    text += rows;
    ParsedFile doc = parse_text(text);
    FindingsMap map;
    check_file_folder(doc, source, map);
    return lines_and_texts(map, kRule20);
  }

  fs::path root_, source_;
};

TEST_F(FileFolder, NothingWithoutSourceOrFileGroup) {
  EXPECT_TRUE(run("\"DATA\",\"FS1\",\"a.pdf\"\r\n", nullptr).empty());
  ParsedFile doc = parse_text("\"GROUP\",\"PROJ\"\r\n");
  FindingsMap map;
  check_file_folder(doc, &source_, map);
  EXPECT_TRUE(map.empty());
}

TEST_F(FileFolder, MissingFolderIsOneFindingWithoutLine) {
  const std::vector<std::string> one = {
      "-|Sidecar 'FILE' folder not found next to the AGS4 file; files declared in the FILE group cannot be "
      "located on disk."};
  EXPECT_EQ(run("\"DATA\",\"FS1\",\"a.pdf\"\r\n\"DATA\",\"FS2\",\"b.pdf\"\r\n", &source_), one);
  touch(root_ / "site" / "FILE");  // a file, not a folder
  EXPECT_EQ(run("\"DATA\",\"FS1\",\"a.pdf\"\r\n", &source_), one);
}

TEST_F(FileFolder, SubFoldersAndFilesPerRow) {
  touch(root_ / "site" / "FILE" / "FS1" / "docs" / "report.pdf");
  touch(root_ / "site" / "FILE" / "FS1" / "log.txt");
  fs::create_directories(root_ / "site" / "FILE" / "FS1" / "folder");
  const std::string rows =
      "\"DATA\",\"FS1\",\"docs\\report.pdf\"\r\n"  // 5: found through the backslash
      "\"DATA\",\"FS1\",\"docs/report.pdf\"\r\n"   // 6
      "\"DATA\",\"FS1\",\"log.txt\"\r\n"           // 7
      "\"DATA\",\"FS1\",\"folder\"\r\n"            // 8: a folder is not a file
      "\"DATA\",\"FS1\",\"docs\\gone.pdf\"\r\n"    // 9
      "\"DATA\",\"FS2\",\"x.pdf\"\r\n"             // 10: sub-folder missing, name not examined
      "\"DATA\",\"FS2\",\"\"\r\n"                  // 11
      "\"DATA\",\"\",\"anything\"\r\n"             // 12: skipped
      "\"DATA\",\"FS1\",\"\"\r\n"                  // 13: nothing to look for
      "\"DATA\",\"FS1\"\r\n";                      // 14
  EXPECT_EQ(run(rows, &source_), (std::vector<std::string>{
                                     "8|Declared file 'FILE/FS1/folder' is missing on disk.",
                                     "9|Declared file 'FILE/FS1/docs\\gone.pdf' is missing on disk.",
                                     "10|Declared FILE_FSET sub-folder 'FILE/FS2' is missing on disk.",
                                     "11|Declared FILE_FSET sub-folder 'FILE/FS2' is missing on disk.",
                                 }));
}

TEST_F(FileFolder, ValuesNeverLeadOutsideTheFileFolder) {
  touch(root_ / "site" / "FILE" / "FS1" / "in.txt");
  touch(root_ / "site" / "outside.txt");
  touch(root_ / "site" / "FILE" / "top.txt");
  const std::string abs = (root_ / "site").string();
  const std::string rows = "\"DATA\",\"..\",\"outside.txt\"\r\n"            // 5
                           "\"DATA\",\".\",\"top.txt\"\r\n"                 // 6
                           "\"DATA\",\"" + abs + "\",\"outside.txt\"\r\n"   // 7
                           "\"DATA\",\"FS1/..\",\"top.txt\"\r\n"            // 8
                           "\"DATA\",\"FS1\",\"../top.txt\"\r\n"            // 9
                           "\"DATA\",\"FS1\",\"..\\..\\outside.txt\"\r\n"   // 10
                           "\"DATA\",\"FS1\",\"/in.txt\"\r\n"               // 11: stays inside
                           "\"DATA\",\"FS1\",\"./in.txt\"\r\n";             // 12
  EXPECT_EQ(run(rows, &source_), (std::vector<std::string>{
                                     "5|Declared FILE_FSET sub-folder 'FILE/..' is missing on disk.",
                                     "6|Declared FILE_FSET sub-folder 'FILE/.' is missing on disk.",
                                     "7|Declared FILE_FSET sub-folder 'FILE/" + abs + "' is missing on disk.",
                                     "8|Declared FILE_FSET sub-folder 'FILE/FS1/..' is missing on disk.",
                                     "9|Declared file 'FILE/FS1/../top.txt' is missing on disk.",
                                     "10|Declared file 'FILE/FS1/..\\..\\outside.txt' is missing on disk.",
                                     "12|Declared file 'FILE/FS1/./in.txt' is missing on disk.",
                                 }));
}

TEST_F(FileFolder, NoFileSetHeadingMeansNothingToCheck) {
  fs::create_directories(root_ / "site" / "FILE");
  ParsedFile doc = parse_text("\"GROUP\",\"FILE\"\r\n\"HEADING\",\"FILE_NAME\"\r\n\"DATA\",\"a.pdf\"\r\n");
  FindingsMap map;
  check_file_folder(doc, &source_, map);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace borelith
