/*
 * Tests check_file_folder, which reads a parsed document and an optional source path and pushes
 * "AGS Format Rule 20" findings for FILE rows whose sub-folder or file cannot be found on disk.
 * Each test gets a fresh temporary tree with site/a.ags as the source path. The run helper
 * prepends a FILE group with FILE_FSET and FILE_NAME headings and returns the findings as
 * "line|text" strings. The cases cover several things: no source or no FILE group, a missing FILE
 * folder, checks on each row, resolution of "..", backslashes and absolute paths, and symbolic
 * links that must stay below the FILE folder.
 */
#include <borelith/validator/file_folder.h>

#include <unistd.h>

#include <fstream>

#include "rule_test_support.h"

namespace borelith {
namespace {

namespace fs = std::filesystem;
using testing::lines_and_texts;
using testing::parse_text;

// The findings key every test reads its results from.
const char* kRule20 = "AGS Format Rule 20";

class FileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's trees;
    // remove_all first clears what a crash left under the same name.
    root_ = fs::temp_directory_path() / ("borelith-file-folder-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "site");
    // The fixture never creates this file; the expected findings show the FILE folder is sought in
    // its parent folder, site.
    source_ = root_ / "site" / "a.ags";
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const fs::path& p) {
    // Parent folders are created first, so one call can build a deep path.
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
    // A finding without a line shows as "-" before the bar.
    return lines_and_texts(map, kRule20);
  }

  fs::path root_, source_;
};

TEST_F(FileFolder, NothingWithoutSourceOrFileGroup) {
  // A null source means no disk check at all, though no FILE folder exists here.
  EXPECT_TRUE(run("\"DATA\",\"FS1\",\"a.pdf\"\r\n", nullptr).empty());
  // A document with no FILE group gives nothing, even with a source.
  ParsedFile doc = parse_text("\"GROUP\",\"PROJ\"\r\n");
  FindingsMap map;
  check_file_folder(doc, &source_, map);
  EXPECT_TRUE(map.empty());
}

TEST_F(FileFolder, MissingFolderIsOneFindingWithoutLine) {
  const std::vector<std::string> one = {
      "-|Sidecar 'FILE' folder not found next to the AGS4 file; files declared in the FILE group cannot be "
      "located on disk."};
  // Two rows still give one finding, not one per row.
  EXPECT_EQ(run("\"DATA\",\"FS1\",\"a.pdf\"\r\n\"DATA\",\"FS2\",\"b.pdf\"\r\n", &source_), one);
  // A regular file named FILE does not count as the folder.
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
  // A backslash counts as a separator, yet the message keeps it as written; a folder is not a
  // file; each row of a missing sub-folder is reported, even with an empty name; a row with an
  // empty FILE_FSET, an empty FILE_NAME or no FILE_NAME field gives nothing.
  EXPECT_EQ(run(rows, &source_), (std::vector<std::string>{
                                     "8|Declared file 'FILE/FS1/folder' is missing on disk.",
                                     "9|Declared file 'FILE/FS1/docs\\gone.pdf' is missing on disk.",
                                     "10|Declared FILE_FSET sub-folder 'FILE/FS2' is missing on disk.",
                                     "11|Declared FILE_FSET sub-folder 'FILE/FS2' is missing on disk.",
                                 }));
}

TEST_F(FileFolder, PathsResolveBelowTheFileFolder) {
  const fs::path file = root_ / "site" / "FILE";
  touch(file / "FS1" / "in.txt");
  touch(file / "FS1" / "sub" / "in.txt");
  touch(file / "top.txt");
  touch(root_ / "site" / "outside.txt");
  const std::string abs = (root_ / "site").string();
  const std::string rows = "\"DATA\",\"FS1/sub\",\"in.txt\"\r\n"            // 5: a nested file set
                           "\"DATA\",\"FS1\\sub\",\"./in.txt\"\r\n"         // 6
                           "\"DATA\",\"FS1\",\"./in.txt\"\r\n"                // 7
                           "\"DATA\",\"FS1\",\"/in.txt\"\r\n"                 // 8: empty parts add no level
                           "\"DATA\",\"FS1\",\"sub/../in.txt\"\r\n"           // 9
                           "\"DATA\",\"FS1/..\",\"top.txt\"\r\n"              // 10: the FILE folder itself
                           "\"DATA\",\"FS1\",\"../top.txt\"\r\n"              // 11
                           "\"DATA\",\"..\",\"outside.txt\"\r\n"              // 12: above the FILE folder
                           "\"DATA\",\"FS1/../..\",\"outside.txt\"\r\n"       // 13
                           "\"DATA\",\"FS1\",\"..\\..\\outside.txt\"\r\n"    // 14
                           "\"DATA\",\"" + abs + "\",\"outside.txt\"\r\n"     // 15: FILE/<abs> does not exist
                           "\"DATA\",\"FS1/sub/in.txt\",\"\"\r\n";            // 16: a file, not a folder
  // Paths that climb back to the FILE folder itself pass, while those that climb above it fail. An
  // absolute FILE_FSET is joined below FILE and is missing. A FILE_FSET that names a file is not a
  // sub-folder.
  EXPECT_EQ(run(rows, &source_), (std::vector<std::string>{
                                     "12|Declared FILE_FSET sub-folder 'FILE/..' is missing on disk.",
                                     "13|Declared FILE_FSET sub-folder 'FILE/FS1/../..' is missing on disk.",
                                     "14|Declared file 'FILE/FS1/..\\..\\outside.txt' is missing on disk.",
                                     "15|Declared FILE_FSET sub-folder 'FILE/" + abs + "' is missing on disk.",
                                     "16|Declared FILE_FSET sub-folder 'FILE/FS1/sub/in.txt' is missing on disk.",
                                 }));
}

TEST_F(FileFolder, LinksAreFollowedOnlyBelowTheFileFolder) {
  const fs::path file = root_ / "site" / "FILE";
  touch(file / "FS1" / "in.txt");
  touch(root_ / "site" / "outside.txt");
  // The alias and up.txt links resolve inside FILE and are followed. out.txt and abs.txt end
  // outside it, and "parent" points above it, so these three are reported missing. The link that
  // points to itself is reported missing rather than followed forever.
  fs::create_directory_symlink("FS1", file / "alias");                 // a folder link inside
  fs::create_symlink("../FS1/in.txt", file / "alias" / "up.txt");      // climbs, stays inside
  fs::create_symlink("../../outside.txt", file / "FS1" / "out.txt");   // climbs out
  fs::create_symlink(root_ / "site" / "outside.txt", file / "FS1" / "abs.txt");
  fs::create_directory_symlink("..", file / "parent");
  fs::create_symlink("loop", file / "FS1" / "loop");
  const std::string rows = "\"DATA\",\"alias\",\"in.txt\"\r\n"     // 5
                           "\"DATA\",\"FS1\",\"up.txt\"\r\n"        // 6
                           "\"DATA\",\"FS1\",\"out.txt\"\r\n"       // 7
                           "\"DATA\",\"FS1\",\"abs.txt\"\r\n"       // 8
                           "\"DATA\",\"parent\",\"outside.txt\"\r\n"  // 9
                           "\"DATA\",\"FS1\",\"loop\"\r\n";         // 10
  EXPECT_EQ(run(rows, &source_), (std::vector<std::string>{
                                     "7|Declared file 'FILE/FS1/out.txt' is missing on disk.",
                                     "8|Declared file 'FILE/FS1/abs.txt' is missing on disk.",
                                     "9|Declared FILE_FSET sub-folder 'FILE/parent' is missing on disk.",
                                     "10|Declared file 'FILE/FS1/loop' is missing on disk.",
                                 }));
}

TEST_F(FileFolder, NoFileSetHeadingMeansNothingToCheck) {
  fs::create_directories(root_ / "site" / "FILE");
  // A FILE folder exists, but without a FILE_FSET heading no row is checked.
  ParsedFile doc = parse_text("\"GROUP\",\"FILE\"\r\n\"HEADING\",\"FILE_NAME\"\r\n\"DATA\",\"a.pdf\"\r\n");
  FindingsMap map;
  check_file_folder(doc, &source_, map);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace borelith
