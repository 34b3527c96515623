// What the tests of generated sources share: reading a file's bytes, a
// fresh temporary folder, and comparing a fresh generation with what is
// committed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace borelith::testing {

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A new, empty folder in the system's temporary folder, named from `stem`.
inline std::filesystem::path fresh_temp_dir(const std::string& stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "cannot create " << tmpl;
  return tmpl;
}

// Every file of `fresh` equals its namesake in `committed`, and `committed`
// holds exactly `expected_files` files, as `fresh` does.
inline void expect_same_files(const std::filesystem::path& fresh, const std::filesystem::path& committed,
                              std::size_t expected_files) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fresh)) {
    ++files;
    EXPECT_EQ(file_bytes(entry.path()), file_bytes(committed / entry.path().filename()))
        << entry.path().filename() << " differs from a fresh generation";
  }
  EXPECT_EQ(files, expected_files);
  std::size_t committed_files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(committed)) ++committed_files;
  EXPECT_EQ(committed_files, expected_files);
}

}  // namespace borelith::testing
