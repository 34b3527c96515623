/*
 * Checks status text tokenising: next_status_token pulls trimmed, upper-cased tokens one at a time
 * from a cursor holding the text and separator, and status_tokens gathers them into a set, so
 * tokens differing only in case merge.
 */
#include <borelith/validator/status_tokens.h>
#include <gtest/gtest.h>

#include <vector>

namespace borelith {
namespace {

std::vector<std::string> tokens(std::string_view text, char sep = '+') {
  std::vector<std::string> out;
  StatusTokenCursor c{text, sep};
  while (auto t = next_status_token(c)) out.push_back(*t);
  return out;
}

TEST(StatusTokens, TrimmedUpperCasedAndEmptyPiecesSkipped) {
  EXPECT_EQ(tokens(" key + Required+"), (std::vector<std::string>{"KEY", "REQUIRED"}));
  EXPECT_EQ(tokens(""), (std::vector<std::string>{}));
  EXPECT_EQ(tokens("++ \t +"), (std::vector<std::string>{}));
  EXPECT_EQ(tokens("a\xC2\xA0|b", '|'), (std::vector<std::string>{"A", "B"}));
  // Only ASCII letters change case.
  EXPECT_EQ(tokens("\xC3\xA9tat"), (std::vector<std::string>{"\xC3\xA9TAT"}));
  EXPECT_EQ(status_tokens("REQUIRED+key+KEY"), (std::set<std::string>{"KEY", "REQUIRED"}));
}

}  // namespace
}  // namespace borelith
