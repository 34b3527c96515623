/*
 * Tests a pull tokenizer over JSON text, which the caller drives step by step: peek and take for
 * an opening bracket, next_key or next_element for each member, colon, then value or skip_value,
 * and close_array, close_object and end to finish. A failing call returns false or Step::Failed
 * and records a JsonFault with a byte offset into the raw text, plus whether the fault arose while
 * skipping. Further cases check fault offsets, skipping with and without a depth limit, line and
 * column lookup, and json_magnitude's parse of unsigned integers.
 */
#include <borelith/platform/json_tokenizer.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace borelith {
namespace {

using Step = JsonTokenizer::Step;

TEST(JsonTokenizer, PullsKeysElementsAndScalars) {
  // Offsets count raw bytes. The key's quote is at 2, and '-2.5e3' starts at 17, after the
  // nine-byte quoted key, the colon, space, bracket, '1', comma and space. The surrogate pair
  // decodes to one four-byte UTF-8 sequence.
  JsonTokenizer tok(" {\"a\\u00e9\": [1, -2.5e3, \"x\\ud83d\\ude00\\n\", true, null],\n \"b\": {\"c\": [[]]}, \"d\": false} ");
  ASSERT_EQ(tok.peek(), '{');
  tok.take();
  bool first = true;
  std::string key;
  // The same `first` flag goes to every next_key call of this object, here and for "b" and "d"
  // below.
  ASSERT_EQ(tok.next_key(first, key), Step::Item);
  EXPECT_EQ(key, "a\xC3\xA9");
  EXPECT_EQ(tok.token_start(), 2u);
  ASSERT_TRUE(tok.colon());
  ASSERT_EQ(tok.peek(), '[');
  tok.take();
  std::vector<JsonValue> values;
  for (bool first_element = true;;) {
    const Step step = tok.next_element(first_element);
    ASSERT_NE(step, Step::Failed);
    if (step == Step::End) break;
    ASSERT_TRUE(tok.value(values.emplace_back()));
  }
  ASSERT_TRUE(tok.close_array());
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0].kind, JsonKind::Number);
  EXPECT_EQ(values[1].text, "-2.5e3");
  EXPECT_EQ(values[1].start, 17u);
  EXPECT_EQ(values[2].kind, JsonKind::String);
  EXPECT_EQ(values[2].text, "x\xF0\x9F\x98\x80\n");
  EXPECT_EQ(values[3].kind, JsonKind::True);
  EXPECT_EQ(values[4].kind, JsonKind::Null);

  ASSERT_EQ(tok.next_key(first, key), Step::Item);
  EXPECT_EQ(key, "b");
  ASSERT_TRUE(tok.colon());
  // The value of "b" is passed over without building any JsonValue, and the next next_key resumes
  // after its closing brace.
  ASSERT_TRUE(tok.skip_value());
  ASSERT_EQ(tok.next_key(first, key), Step::Item);
  ASSERT_TRUE(tok.colon());
  JsonValue d;
  ASSERT_TRUE(tok.value(d));
  EXPECT_EQ(d.kind, JsonKind::False);
  ASSERT_EQ(tok.next_key(first, key), Step::End);
  ASSERT_TRUE(tok.close_object());
  // end succeeds with only the trailing space left.
  EXPECT_TRUE(tok.end());
}

// Each fault with the offset it is found at, skipping (no decoding) and
// reading (decoding) the same value.
TEST(JsonTokenizer, FaultsAndTheirOffsets) {
  struct Case {
    std::string text;
    std::optional<JsonFault> skipped;  // none: skipping passes
    std::size_t skipped_at;
    JsonFault read;
    std::size_t read_at;
  };
  using F = JsonFault;
  // Skipping checks structure and literals but decodes nothing, so surrogate and UTF-8 faults
  // appear only when reading; an empty `skipped` marks those cases. Eof faults report the text's
  // length, and "nulL" fails at 3, the capital L.
  const Case cases[] = {
      {"", F::EofInValue, 0, F::EofInValue, 0},
      {"}", F::ExpectedValue, 0, F::ExpectedValue, 0},
      {"nul", F::EofInValue, 3, F::EofInValue, 3},
      {"nulL", F::ExpectedIdent, 3, F::ExpectedIdent, 3},
      {"-", F::EofInNumber, 1, F::EofInNumber, 1},
      {"-a", F::InvalidNumber, 1, F::InvalidNumber, 1},
      {"01", F::InvalidNumber, 1, F::InvalidNumber, 1},
      {"1.", F::EofInNumber, 2, F::EofInNumber, 2},
      {"1.e", F::InvalidNumber, 2, F::InvalidNumber, 2},
      {"1e+", F::EofInNumber, 3, F::EofInNumber, 3},
      {"\"ab", F::EofInString, 3, F::EofInString, 3},
      {"\"a\tb\"", F::ControlCharacter, 2, F::ControlCharacter, 2},
      {"\"\\q\"", F::InvalidEscape, 2, F::InvalidEscape, 2},
      {"\"\\u12g4\"", F::InvalidHexEscape, 5, F::InvalidHexEscape, 5},
      {"\"\\udc00\"", std::nullopt, 0, F::LoneTrailingSurrogate, 6},
      {"\"\\ud800x\"", std::nullopt, 0, F::UnpairedLeadingSurrogate, 7},
      {"\"\\ud800\\u0041\"", std::nullopt, 0, F::BadTrailingSurrogate, 12},
      {"\"a\xC3(\"", std::nullopt, 0, F::InvalidUtf8, 4},
  };
  for (const Case& c : cases) {
    JsonTokenizer skipping(c.text);
    // skip_value returns true exactly when the case expects no skipping fault.
    EXPECT_EQ(skipping.skip_value(), !c.skipped) << c.text;
    if (c.skipped) {
      EXPECT_EQ(skipping.error().fault, c.skipped) << c.text;
      EXPECT_EQ(skipping.error().at, c.skipped_at) << c.text;
      EXPECT_TRUE(skipping.error().skipping) << c.text;
    }
    JsonTokenizer reading(c.text);
    JsonValue v;
    ASSERT_FALSE(reading.value(v)) << c.text;
    EXPECT_EQ(reading.error().fault, c.read) << c.text;
    EXPECT_EQ(reading.error().at, c.read_at) << c.text;
    EXPECT_FALSE(reading.error().skipping) << c.text;
  }
}

TEST(JsonTokenizer, SkipsStructureWithoutRecursion) {
  struct Case {
    std::string text;
    JsonFault fault;
    std::size_t at;
  };
  using F = JsonFault;
  // Faults are reported where the unexpected token starts: in "[1 2]" that is the '2' at 3, where
  // a comma or bracket was due.
  const Case cases[] = {
      {"[1 2]", F::ExpectedCommaOrBracket, 3},
      {"{\"a\":1 \"b\"}", F::ExpectedCommaOrBrace, 7},
      {"{\"a\" 1}", F::ExpectedColon, 5},
      {"{1:1}", F::KeyMustBeString, 1},
      {"{\"a\":1,}", F::KeyMustBeString, 7},
      {"[1,]", F::ExpectedValue, 3},
      {"[[1]", F::EofInList, 4},
      {"{\"a\":", F::EofInValue, 5},
      {"{\"a\"", F::EofInObject, 4},
      {"{", F::EofInObject, 1},
  };
  for (const Case& c : cases) {
    JsonTokenizer tok(c.text);
    ASSERT_FALSE(tok.skip_value()) << c.text;
    EXPECT_EQ(tok.error().fault, c.fault) << c.text;
    EXPECT_EQ(tok.error().at, c.at) << c.text;
  }

  // A hundred thousand levels are skipped with no depth limit given. skip_value succeeds, while
  // end() then fails with TrailingCharacters at the 'x', one past the space after the brackets.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_text = deep + " x";
  JsonTokenizer unlimited(deep_text);
  EXPECT_TRUE(unlimited.skip_value());
  EXPECT_FALSE(unlimited.end());
  EXPECT_EQ(unlimited.error().fault, F::TrailingCharacters);
  EXPECT_EQ(unlimited.error().at, deep.size() + 1);

  // With limit 3 the nesting [ { [ passes; one more [ fails with TooDeep at its own offset, 7.
  JsonTokenizer at_limit("[{\"a\":[]}]");
  EXPECT_TRUE(at_limit.skip_value(3));
  JsonTokenizer beyond("[{\"a\":[[]]}]");
  ASSERT_FALSE(beyond.skip_value(3));
  EXPECT_EQ(beyond.error().fault, F::TooDeep);
  EXPECT_EQ(beyond.error().at, 7u);
}

TEST(JsonTokenizer, ElementKeyAndClosingFaults) {
  using F = JsonFault;
  // The elements of an array read to the first failure.
  auto element_fault = [](std::string text) {
    // peek and take consume the opening '['; the loop stops at the first End or failure, and the
    // recorded fault is returned.
    JsonTokenizer tok(text);
    tok.peek();
    tok.take();
    bool first = true;
    JsonValue v;
    while (tok.next_element(first) == Step::Item && tok.value(v)) {
    }
    return std::pair{tok.error().fault, tok.error().at};
  };
  // Stepping element by element names the trailing comma, whereas skip_value reports ExpectedValue
  // for the same "[1,]" at the same offset 3.
  EXPECT_EQ(element_fault("[1,]"), std::pair(F::TrailingCommaInList, std::size_t{3}));
  EXPECT_EQ(element_fault("[1, "), std::pair(F::EofInValue, std::size_t{4}));
  EXPECT_EQ(element_fault("[1"), std::pair(F::EofInList, std::size_t{2}));

  JsonTokenizer keys("{\"a\":1,}");
  keys.peek();
  keys.take();
  bool first = true;
  std::string key;
  JsonValue v;
  ASSERT_EQ(keys.next_key(first, key), Step::Item);
  ASSERT_TRUE(keys.colon() && keys.value(v));
  // Stepping key by key names the trailing comma; skip_value gives KeyMustBeString for this text
  // at the same offset 7.
  ASSERT_EQ(keys.next_key(first, key), Step::Failed);
  EXPECT_EQ(keys.error().fault, F::TrailingCommaInObject);
  EXPECT_EQ(keys.error().at, 7u);

  // A fixed-length array that goes on.
  JsonTokenizer more("[1, 2]");
  more.peek();
  more.take();
  ASSERT_TRUE(more.value(v));
  // close_array right after the first value finds more of the list and fails with
  // TrailingCharacters at the '2', offset 4.
  ASSERT_FALSE(more.close_array());
  EXPECT_EQ(more.error().fault, F::TrailingCharacters);
  EXPECT_EQ(more.error().at, 4u);
}

TEST(JsonTokenizer, PositionsAndMagnitudes) {
  // Lines and columns are 1-based, and a line feed belongs to the line it ends. An offset at or
  // past the end lands on the line after the last feed.
  JsonTokenizer tok("ab\ncd\n");
  EXPECT_EQ(tok.position(0).line, 1u);
  EXPECT_EQ(tok.position(0).column, 1u);
  EXPECT_EQ(tok.position(2).column, 3u);  // the line feed ends its own line
  EXPECT_EQ(tok.position(3).line, 2u);
  EXPECT_EQ(tok.position(4).column, 2u);
  EXPECT_EQ(tok.position(6).line, 3u);
  EXPECT_EQ(tok.position(99).line, 3u);

  EXPECT_EQ(json_magnitude("0"), 0u);
  // Accepts exactly the integers that fit in 64 unsigned bits; one more, fractions and exponents
  // give an empty result.
  EXPECT_EQ(json_magnitude("18446744073709551615"), 18446744073709551615ull);
  EXPECT_FALSE(json_magnitude("18446744073709551616"));
  EXPECT_FALSE(json_magnitude("99999999999999999999"));
  EXPECT_FALSE(json_magnitude("1.5"));
  EXPECT_FALSE(json_magnitude("1e3"));
}

}  // namespace
}  // namespace borelith
