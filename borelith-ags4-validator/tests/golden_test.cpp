// Small documents validated end to end and rendered as the findings JSON,
// compared byte for byte with reviewed golden files. BORELITH_REWRITE_GOLDEN=1
// rewrites the golden files after a reviewed change.
#include <borelith/validator/findings_json.h>
#include <borelith/validator/validate.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace borelith {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Validates tests/golden/<name>.ags with every tier asked for and compares
// the check document with <name>.json. Gives the findings.
FindingsMap check_against_golden(const std::string& name) {
  // Tests run in the component folder.
  const std::string input = slurp("tests/golden/" + name + ".ags");
  EXPECT_FALSE(input.empty()) << name;
  auto doc = decode_source(input, encoding_of(EncodingId::Utf8));
  EXPECT_TRUE(doc) << name;
  if (!doc) return {};
  CheckOptions options;
  options.include_warnings = true;
  options.include_fyi = true;
  auto outcome = validate(*doc, options, nullptr);
  EXPECT_TRUE(outcome) << name;
  if (!outcome) return {};
  const std::string json = findings_to_json(name + ".ags", outcome->findings) + "\n";
  const std::string golden = "tests/golden/" + name + ".json";
  if (const char* rewrite = std::getenv("BORELITH_REWRITE_GOLDEN"); rewrite && std::string(rewrite) == "1") {
    std::ofstream(golden, std::ios::binary) << json;
  }
  EXPECT_EQ(json, slurp(golden)) << name;
  return std::move(outcome->findings);
}

TEST(Golden, FindingsJsonOfSeveralRules) { check_against_golden("several_rules"); }

// Every AGS Format rule fires. An empty TRAN_DLIM or TRAN_RCON (Rules 11a,
// 11b) stops the record-link check (Rule 11c), so those two have a document
// of their own.
TEST(Golden, EveryRule) {
  std::set<std::string> keys;
  for (const std::string name : {"every_rule", "empty_link_marks"}) {
    for (const auto& [key, list] : check_against_golden(name)) keys.insert(key);
  }
  for (std::string_view id : {"1",   "2",   "2a",  "2b",  "3",   "4",   "5",  "6",  "7",  "8",  "9",
                              "10a", "10b", "10c", "11a", "11b", "11c", "13", "14", "15", "16", "17",
                              "18",  "19",  "19a", "19b", "20"}) {
    EXPECT_TRUE(keys.contains("AGS Format Rule " + std::string(id))) << id;
  }
}

}  // namespace
}  // namespace borelith
