#include <borelith/types/row_pairing.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace borelith {
namespace {

// Held rows of one key text each (literals, which outlive the pairing); a
// test may point a row at another.
struct Texts {
  std::vector<std::string_view> keys;
  std::uint32_t key_size(std::uint32_t) const { return 1; }
  std::string_view key(std::uint32_t id, std::uint32_t) const { return keys[id]; }
};

struct Held {
  Texts texts;
  RowPairing<Texts> pairing;
  explicit Held(std::vector<std::string_view> keys, std::string_view type = "2DP", std::size_t room = 8)
      : texts{std::move(keys)}, pairing(texts, {KeyForm(type)}, room, KeyHashSeed{1, 2}) {
    pairing.begin_round(0);
    for (std::uint32_t id = 0; id < texts.keys.size(); ++id) add(id);
  }
  // Held row `id`, whose text is in place, in its class.
  void add(std::uint32_t id) {
    const std::string_view key[] = {texts.keys[id]};
    if (const auto first = pairing.find_or_add(key, id)) pairing.add_to(*first, id);
  }
  std::uint32_t twin(std::string_view text) {
    const std::string_view key[] = {text};
    const auto first = pairing.find(key);
    return first ? pairing.twin(*first, key) : kNoRow;
  }
  std::uint32_t first_open(std::string_view text) {
    const std::string_view key[] = {text};
    const auto first = pairing.find(key);
    return first ? pairing.first_open(*first) : kNoRow;
  }
  static constexpr std::uint32_t kNoRow = RowPairing<Texts>::kNone;
};

TEST(RowPairing, TheVeryTextsFirstThenTheFirstOpenRowEqualInValue) {
  Held h({"1.0", "1.00", "2.00", "1.00"});
  h.pairing.begin_round(1);
  EXPECT_EQ(h.twin("1.00"), 1u);
  h.pairing.take(1);
  EXPECT_EQ(h.twin("1.00"), 3u);  // the next of the same texts
  EXPECT_EQ(h.twin("1.000"), Held::kNoRow);
  EXPECT_EQ(h.first_open("1.000"), 0u);
  EXPECT_EQ(h.pairing.next_open(0), 3u);  // another one open: ambiguous
  h.pairing.take(0);
  h.pairing.take(3);
  EXPECT_EQ(h.first_open("1"), Held::kNoRow);
  EXPECT_EQ(h.twin("x"), Held::kNoRow);
  EXPECT_EQ(h.twin("2.00"), 2u);
  // A new round finds every row open again.
  h.pairing.begin_round(2);
  EXPECT_EQ(h.first_open("1"), 0u);
}

// A row taken by value is found by the texts it holds after, not by those
// it was made with.
TEST(RowPairing, RowsAreFoundByTheTextsTheyHoldNow) {
  Held h({"BH05 ", "BH05"}, "ID");
  h.pairing.begin_round(1);
  h.pairing.take(h.first_open(" BH05"));
  h.texts.keys[0] = " BH05";
  h.pairing.retext(0);
  h.pairing.begin_round(2);
  EXPECT_EQ(h.twin(" BH05"), 0u);
  EXPECT_EQ(h.twin("BH05 "), Held::kNoRow);
  EXPECT_EQ(h.twin("BH05"), 1u);
}

// Rows in the same order on both sides pair without a lookup; a row whose
// key another row equals in value never does.
TEST(RowPairing, TheNextRowInOrderIsFoundWithoutALookup) {
  Held h({"1.00", "3.00", "2.00", "2.0"});
  const std::string_view one[] = {"1.00"}, two[] = {"2.00"}, three[] = {"3.00"}, other[] = {"1.0"};
  h.pairing.begin_round(1);
  EXPECT_EQ(h.pairing.expected_twin(one), 0u);
  h.pairing.take(0);
  EXPECT_EQ(h.pairing.expected_twin(three), 1u);
  h.pairing.take(1);
  EXPECT_EQ(h.pairing.expected_twin(two), Held::kNoRow);  // "2.0" equals it in value
  h.pairing.begin_round(2);
  EXPECT_EQ(h.pairing.expected_twin(other), Held::kNoRow);
  h.pairing.take(1);
  h.pairing.take(0);
  EXPECT_EQ(h.pairing.expected_twin(three), Held::kNoRow);  // taken
}

// A walk that found no open row of some texts still finds none, and finds
// the others, after rows made in the same round have made more lists.
TEST(RowPairing, WalksResumeAsMoreRowsAreMade) {
  Held h({"BH05", "BH05 "}, "ID", 64);
  h.pairing.begin_round(1);
  h.pairing.take(h.twin("BH05"));
  EXPECT_EQ(h.twin("BH05"), Held::kNoRow);
  for (std::string_view text : {"BH06", "BH06 ", " BH06", "BH07", "BH07 ", " BH07", "BH08", "BH08 ", " BH08"}) {
    h.texts.keys.push_back(text);
    h.add(static_cast<std::uint32_t>(h.texts.keys.size() - 1));
  }
  EXPECT_EQ(h.twin("BH05"), Held::kNoRow);
  EXPECT_EQ(h.twin("BH05 "), 1u);
  EXPECT_EQ(h.twin("BH06 "), Held::kNoRow);  // made in this round
  h.pairing.begin_round(2);
  EXPECT_EQ(h.twin("BH06 "), 3u);
}

TEST(RowPairing, KeyHeadingsInCommonKeepTheFirstSidesOrder) {
  const std::vector<std::vector<std::string>> declared = {{"A", "B", "C", "B"}, {"C", "B", "D"}, {"B", "C"}};
  EXPECT_EQ(key_headings_in_common(declared), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(key_headings_in_common(std::span(declared).first(1)), (std::vector<std::string>{"A", "B", "C"}));
  const std::vector<std::vector<std::string>> twice = {{"A", "A"}, {"B"}};
  EXPECT_TRUE(key_headings_in_common(twice).empty());
}

}  // namespace
}  // namespace borelith
