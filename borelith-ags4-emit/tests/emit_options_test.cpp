/*
 * Checks the functions that turn caller text into emit settings, by calling each one directly on
 * literal inputs without running an emit. Row order and DICT row handling parse without regard to
 * ASCII case once surrounding blanks are dropped, and a refusal quotes the argument with escapes.
 * The TRAN stamp is built from all five required values or from none of them. The error texts for
 * a strict refusal and a failed verdict are pinned exactly.
 */
#include <borelith/emit/emit_error.h>
#include <borelith/emit/emit_options.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borelith {
namespace {

TEST(EmitOptions, RowOrderAndDictRowsParse) {
  struct Case {
    std::string text;
    std::optional<RowOrder> row_order;
  };
  // Blanks around the word may be spaces, tabs or U+00A0, and all of them are dropped. A space
  // inside the word, a trailing comma, the plural, the empty text and a text of blanks only are
  // all refused.
  const Case cases[] = {
      {" key\t", RowOrder::Key}, {"KEY", RowOrder::Key}, {"Key", RowOrder::Key}, {"input", RowOrder::Input},
      {"\u00a0input\u00a0", RowOrder::Input}, {"keys", {}}, {"ke y", {}}, {"input,", {}}, {"", {}}, {"  ", {}},
      {"\u0130nput", {}},  // only ASCII letters are lower-cased
  };
  for (const Case& c : cases) {
    auto parsed = parse_row_order(c.text);
    // The presence check comes first and is fatal, so a refused case never dereferences
    // c.row_order below.
    ASSERT_EQ(parsed.has_value(), c.row_order.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, *c.row_order) << c.text;
    }
  }
  EXPECT_EQ(*parse_dict_rows("PRUNE"), DictRows::Prune);
  // dict_rows accepts the same surrounding blanks as row order, here a U+00A0 before the word and
  // a space after it.
  EXPECT_EQ(*parse_dict_rows("\u00a0keep "), DictRows::Keep);
}

TEST(EmitOptions, RefusalsQuoteTheArgumentAsPassed) {
  // The argument is quoted as it was passed, untrimmed, with C-style escapes. The third case shows
  // a line feed written as \n and a quote written as \".
  EXPECT_EQ(parse_row_order("keys").error(), "unknown row_order \"keys\"; expected one of input, key");
  EXPECT_EQ(parse_row_order("").error(), "unknown row_order \"\"; expected one of input, key");
  EXPECT_EQ(parse_row_order(" a\n\"b ").error(), "unknown row_order \" a\\n\\\"b \"; expected one of input, key");
  EXPECT_EQ(parse_dict_rows("Drop").error(), "unknown dict_rows \"Drop\"; expected one of keep, prune");
}

// stamp_tran returns an Expected whose value is itself optional. The outer layer carries the
// refusal that lists what is missing, and the inner layer says whether a stamp exists at all.
TEST(TranStamp, WholeOrNothing) {
  using S = std::optional<std::string_view>;
  const S none;
  // Nothing given, or only blanks: no stamp and no refusal.
  auto absent = stamp_tran(none, none, none, none, none, none, none);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  // Spaces, tabs and empty texts all count as not given, so seven blanks give the same result as
  // seven nullopts.
  auto blanks = stamp_tran(" ", "\t", "", " ", " ", " ", "");
  ASSERT_TRUE(blanks.has_value());
  EXPECT_FALSE(blanks->has_value());

  // Values are kept as passed; a blank description is dropped.
  auto full = stamp_tran(" 1 ", " 2024-01-31 ", " P ", " R ", " S ", "", "rem");
  ASSERT_TRUE(full.has_value() && full->has_value());
  // Padded values keep their spaces, and the empty description becomes nullopt.
  EXPECT_EQ(**full, (TranStamp{" 1 ", " 2024-01-31 ", " P ", " R ", " S ", std::nullopt, "rem"}));

  struct Case {
    S issue, date, producer, recipient, status, remarks;
    std::vector<std::string> missing;
  };
  // The missing list always follows the fixed order issue, date, producer, recipient, status.
  // Remarks alone do not count as a stamp, so all five required values are reported missing.
  const Case cases[] = {
      {"1", "d", "p", "r", none, none, {"status"}},
      {none, "d", none, none, "s", none, {"issue", "producer", "recipient"}},
      {none, none, none, none, none, "only remarks", {"issue", "date", "producer", "recipient", "status"}},
  };
  for (const Case& c : cases) {
    auto r = stamp_tran(c.issue, c.date, c.producer, c.recipient, c.status, none, c.remarks);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().missing, c.missing);
  }
  EXPECT_EQ(incomplete_tran_message(IncompleteTran{{"issue", "producer", "recipient"}}),
            "incomplete TRAN: missing issue, producer, recipient. All five are REQUIRED headings "
            "(TRAN_ISNO/DATE/PROD/RECV/STAT), so a partial stamp would emit a TRAN that fails Rule 10b. Supply all "
            "five, or none to omit TRAN and let Rule 14 report the gap.");
}

// The strict count is the sum of the list sizes under every rule key. Here two keys hold three
// findings across three severities, so the text says 3 and not 2.
TEST(EmitError, VerdictTexts) {
  // The strict refusal counts every finding of the map, whatever its tier.
  FindingsMap three;
  three["AGS Format Rule 1"].push_back(Finding{1, "", "e", {}, Severity::Error});
  three["AGS Format Rule 1"].push_back(Finding{1, "", "w", {}, Severity::Warning});
  three["AGS Format Rule 2"].push_back(Finding{2, "", "f", {}, Severity::Fyi});
  EXPECT_EQ(EmitError::strict_rejected(three).message(), "ags4 emit: strict mode rejected output (3 finding(s))");
  EXPECT_EQ(EmitError::verdict_failed("not a parseable AGS4 file: no GROUP rows found").message(),
            "ags4 emit: building the output's verdict failed: not a parseable AGS4 file: no GROUP rows found");
}

}  // namespace
}  // namespace borelith
