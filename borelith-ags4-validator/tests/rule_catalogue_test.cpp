/*
 * Checks the rule catalogue text returned by rule_catalogue_json against src/rule_catalogue.json
 * byte for byte, then its line endings and characters, its parsed shape and rule order, and that
 * the rules it marks fixable are the ones named by the FixKind values. Every test reads the same
 * string_view, so the three parsing tests also depend on that text being valid JSON.
 */
#include <borelith/validator/fixes.h>
#include <borelith/validator/rule_catalogue.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace borelith {
namespace {

TEST(RuleCatalogue, IsTheDataFileByteForByte) {
  // The path is relative, so the test must run with the component folder as the working directory;
  // the assertion message says so.
  std::ifstream in("src/rule_catalogue.json", std::ios::binary);
  ASSERT_TRUE(in) << "run from the component folder";
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rule_catalogue_json(), file);
  // Reads the byte one past the view's end, which must be a NUL, so the view's data() also serves
  // as a C string.
  EXPECT_EQ(rule_catalogue_json().data()[rule_catalogue_json().size()], '\0');
}

TEST(RuleCatalogue, LinesEndWithCrLfAndTheOnlyNonAsciiIsTheEmDash) {
  const std::string_view text = rule_catalogue_json();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // Each LF must follow a CR; the i > 0 test keeps the read from going before the start.
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    }
    if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
    }
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      ASSERT_EQ(text.substr(i, 3), "\xE2\x80\x94") << "non-ASCII other than U+2014 at byte " << i;
      // Steps over the other two bytes of the three-byte em dash, so the loop does not judge them
      // as separate non-ASCII bytes.
      i += 2;
    }
  }
  // The text opens with "{", CR LF and an indent space, and ends at "}" with no newline after it.
  EXPECT_EQ(text.substr(0, 4), "{\r\n ");
  EXPECT_EQ(text.substr(text.size() - 1), "}");
}

TEST(RuleCatalogue, ListsTheRulesInOrderWithEveryMember) {
  // ordered_json keeps members in file order, which the key-order checks below rely on.
  const auto doc = nlohmann::ordered_json::parse(rule_catalogue_json());
  // Exactly two top-level members: schema_version first, then rules.
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.begin().key(), "schema_version");
  EXPECT_EQ(doc["schema_version"], 1);
  const std::vector<std::string> expected_ids = {"1",   "2",   "2a",  "2b",  "3",   "4",   "5",   "6",  "7",
                                                 "8",   "9",   "10a", "10b", "10c", "11a", "11b", "11c", "13",
                                                 "14",  "15",  "16",  "17",  "18",  "19",  "19a", "19b", "20"};
  std::vector<std::string> ids;
  const std::vector<std::string> members = {"rule", "title", "checks", "severity", "fixable", "observations"};
  const std::set<std::string> tiers = {"error", "warning", "fyi"};
  for (const auto& rule : doc["rules"]) {
    std::vector<std::string> keys;
    // Collecting keys in iteration order makes the comparison check both which members are present
    // and their order.
    for (auto it = rule.begin(); it != rule.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, members);
    ids.push_back(rule["rule"]);
    EXPECT_FALSE(rule["title"].get<std::string>().empty());
    EXPECT_TRUE(rule["checks"].is_array() && !rule["checks"].empty());
    EXPECT_TRUE(rule["observations"].is_array());
    EXPECT_TRUE(rule["fixable"].is_boolean());
    // Every rule reports errors; warnings and FYIs come on top.
    ASSERT_TRUE(rule["severity"].is_array() && !rule["severity"].empty());
    EXPECT_EQ(rule["severity"][0], "error");
    for (const auto& tier : rule["severity"]) EXPECT_TRUE(tiers.count(tier.get<std::string>())) << tier;
  }
  EXPECT_EQ(ids, expected_ids);
}

// The package refuses a fix filter naming a rule the catalogue does not
// mark fixable: the mark must be exactly the rules the fixes answer.
TEST(RuleCatalogue, MarksFixableTheRulesTheFixesAnswer) {
  const auto doc = nlohmann::ordered_json::parse(rule_catalogue_json());
  std::set<std::string> fixable;
  for (const auto& rule : doc["rules"]) {
    if (rule["fixable"].get<bool>()) fixable.insert(rule["rule"].get<std::string>());
  }
  std::set<std::string> answered;
  // Walks the enum by integer from NormalizeCrlf to RecodeAbbreviation, so it covers every value
  // only if these two are the first and last of a contiguous range.
  for (auto k = static_cast<int>(FixKind::NormalizeCrlf); k <= static_cast<int>(FixKind::RecodeAbbreviation); ++k) {
    std::string_view key = fix_kind_rule(static_cast<FixKind>(k));
    ASSERT_TRUE(key.starts_with("AGS Format Rule ")) << key;
    // "AGS Format Rule 2a", for example, leaves "2a", the same form as a catalogue rule id.
    answered.emplace(key.substr(std::string_view("AGS Format Rule ").size()));
  }
  // Set equality: several fix kinds may answer one rule, and their duplicates collapse.
  EXPECT_EQ(fixable, answered);
}

}  // namespace
}  // namespace borelith
