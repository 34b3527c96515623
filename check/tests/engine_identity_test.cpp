// The engine's identity and the build fingerprint it carries.
#include <borelith/check/engine_fingerprint.h>
#include <borelith/check/engine_identity.h>
#include <gtest/gtest.h>

#include "generated_source.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

namespace borelith {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Runs the fingerprint script over the files named in `list`.
std::string run_script(const fs::path& root, const fs::path& list, const fs::path& out) {
  const std::string command = std::string("\"") + BORELITH_CMAKE + "\" -DROOT=\"" + root.string() + "\" -DLIST=\"" +
                              list.string() + "\" -DOUT=\"" + out.string() + "\" -P \"" + BORELITH_FINGERPRINT_SCRIPT +
                              "\"";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return testing::file_bytes(out);
}

TEST(EngineIdentity, NameFingerprintAndCompat) {
  const std::string_view fp = engine_fingerprint();
  ASSERT_EQ(fp.size(), 16u);
  for (char c : fp) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << fp;

  const EngineIdentity plain = engine_identity(std::nullopt);
  EXPECT_EQ(plain.validator, "borelith_ags4");
  EXPECT_EQ(plain.engine, fp);
  EXPECT_FALSE(plain.compat.has_value());
  EXPECT_EQ(engine_identity("compat-7").compat, "compat-7");
}

// The build's value comes from its sources alone: running the script again
// over the same inputs gives the header that was compiled in.
TEST(EngineFingerprint, RegeneratesToTheCompiledValue) {
  const fs::path tmp = fs::temp_directory_path() / ("borelith-fingerprint-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const std::string header = run_script(BORELITH_SOURCE_DIR, BORELITH_FINGERPRINT_LIST, tmp / "now.h");
  EXPECT_NE(header.find(std::string("\"") + detail::kEngineFingerprint + "\""), std::string::npos) << header;
  fs::remove_all(tmp);
}

// Any change to an input file changes the value; where the sources are
// checked out does not.
TEST(EngineFingerprint, FollowsContentNotLocation) {
  const fs::path tmp = fs::temp_directory_path() / ("borelith-fingerprint-src-" + std::to_string(::getpid()));
  for (const char* where : {"a", "b"}) {
    fs::create_directories(tmp / where / "rules");
    write_file(tmp / where / "rules" / "rule.cpp", "int rule() { return 1; }\n");
    write_file(tmp / where / "list.txt", (tmp / where / "rules" / "rule.cpp").string() + "\n");
  }
  const std::string a = run_script(tmp / "a", tmp / "a" / "list.txt", tmp / "a.h");
  const std::string b = run_script(tmp / "b", tmp / "b" / "list.txt", tmp / "b.h");
  EXPECT_EQ(a, b);
  write_file(tmp / "a" / "rules" / "rule.cpp", "int rule() { return 2; }\n");
  EXPECT_NE(run_script(tmp / "a", tmp / "a" / "list.txt", tmp / "a.h"), b);
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace borelith
