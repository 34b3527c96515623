// One small document with hits of several rules, validated end to end and
// rendered as the findings JSON, compared byte for byte with a reviewed
// golden file. BORELITH_REWRITE_GOLDEN=1 rewrites the golden file after a
// reviewed change.
#include <borelith/validator/findings_json.h>
#include <borelith/validator/validate.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace borelith {
namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Golden, FindingsJsonOfSeveralRules) {
  // Tests run in the component folder.
  const std::string input = slurp("tests/golden/several_rules.ags");
  ASSERT_FALSE(input.empty());
  auto doc = decode_source(input, encoding_of(EncodingId::Utf8));
  ASSERT_TRUE(doc);
  CheckOptions options;
  options.include_warnings = true;
  options.include_fyi = true;
  auto outcome = validate(*doc, options, nullptr);
  ASSERT_TRUE(outcome);
  const std::string json = findings_to_json("several_rules.ags", outcome->findings) + "\n";
  const char* golden = "tests/golden/several_rules.json";
  if (const char* rewrite = std::getenv("BORELITH_REWRITE_GOLDEN"); rewrite && std::string(rewrite) == "1") {
    std::ofstream(golden, std::ios::binary) << json;
  }
  EXPECT_EQ(json, slurp(golden));
}

}  // namespace
}  // namespace borelith
