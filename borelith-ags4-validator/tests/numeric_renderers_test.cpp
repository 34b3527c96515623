/*
 * Checks three formatters that write a double to a given digit count (scientific, significant
 * figures, fixed decimals), and the suffix-keyed table that selects among them in order.
 */
#include <borelith/validator/numeric_renderers.h>
#include <gtest/gtest.h>

namespace borelith {
namespace {

TEST(NumericRenderers, Texts) {
  EXPECT_EQ(render_scientific(2, 1234.5), "1.23e3");
  EXPECT_EQ(render_scientific(3, 1234.56), "1.235e3");
  EXPECT_EQ(render_scientific(2, 0.00123), "1.23e-3");
  EXPECT_EQ(render_scientific(2, 0.0), "0.00e0");
  // A count of zero still keeps the decimal point.
  EXPECT_EQ(render_scientific(0, 1234.5), "1.e3");
  EXPECT_EQ(render_significant(2, 123.456), "120");
  EXPECT_EQ(render_significant(3, 0.0), "0.00");
  // The double nearest 2.675 lies just below it, so it rounds down.
  EXPECT_EQ(render_decimals(2, 2.675), "2.67");
  EXPECT_EQ(render_decimals(2, -0.001), "-0.00");
  // Counts beyond 30 write 30 digits, however large they are.
  EXPECT_EQ(render_decimals(40, 1.0), "1." + std::string(30, '0'));
  EXPECT_EQ(render_decimals(std::uint64_t{1} << 32, 1.0), "1." + std::string(30, '0'));
  EXPECT_EQ(render_scientific(std::uint64_t{1} << 40, 1.0), "1." + std::string(30, '0') + "e0");
  // The count is capped at 30 significant digits; one stands before the point, leaving 29 after.
  EXPECT_EQ(render_significant((std::uint64_t{1} << 32) + 2, 1.0), "1." + std::string(29, '0'));
}

TEST(NumericRenderers, ChosenBySuffixInOrder) {
  ASSERT_EQ(kNumericRenderers.size(), 3u);
  EXPECT_EQ(kNumericRenderers[0].suffix, "SCI");
  EXPECT_EQ(kNumericRenderers[1].suffix, "SF");
  EXPECT_EQ(kNumericRenderers[2].suffix, "DP");
  // Rounding 9.96 to two figures carries into a new leading digit.
  EXPECT_EQ(kNumericRenderers[1].render(2, 9.96), "10");
}

}  // namespace
}  // namespace borelith
