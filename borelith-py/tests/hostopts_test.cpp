#include "hostopts.h"

#include <gtest/gtest.h>


namespace borelith::py {
namespace {

TEST(EditionArgTest, AutomaticEditionsAndRefusals) {
  const char* kExpected = "; expected auto|4.0.3|4.0.4|4.1|4.1.1|4.2";
  struct Case {
    std::optional<std::string_view> in;
    std::optional<DictVersion> edition;  // when accepted
    std::string_view refused_as;         // quoted value in the message, when refused
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {"auto", std::nullopt, ""},
      {" auto\t", std::nullopt, ""},
      {"4.1", DictVersion::V4_1, ""},
      {" 4.1.1 ", DictVersion::V4_1_1, ""},
      {"\xc2\xa0" "4.2\xe3\x80\x80", DictVersion::V4_2, ""},  // Unicode white space trimmed
      {"4.0.3", DictVersion::V4_0_3, ""},
      {"AUTO", std::nullopt, R"("AUTO")"},
      {"Auto", std::nullopt, R"("Auto")"},
      {" 4.3 ", std::nullopt, R"("4.3")"},
      {"4.10", std::nullopt, R"("4.10")"},
      {"v4.2\n", std::nullopt, R"("v4.2")"},
      {"4.2\x01", std::nullopt, R"("4.2\u{1}")"},
  };
  for (const Case& c : cases) {
    auto got = parse_edition_arg(c.in);
    const std::string label(c.in.value_or("<none>"));
    if (c.refused_as.empty()) {
      ASSERT_TRUE(got.has_value()) << label;
      EXPECT_EQ(*got, c.edition) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error(), (Failure{FailureKind::BadArgs, "unknown edition " + std::string(c.refused_as) + kExpected}));
      EXPECT_EQ(got.error().exit_code(), 5);
    }
  }
}

TEST(EditionArgTest, LabelsMatchExactly) {
  EXPECT_EQ(dict_version_from_label("4.0.4"), DictVersion::V4_0_4);
  EXPECT_EQ(dict_version_from_label(" 4.1"), std::nullopt);
  EXPECT_EQ(dict_version_from_label("4.10"), std::nullopt);
  EXPECT_EQ(dict_version_from_label("auto"), std::nullopt);
}

TEST(EncodingArgTest, LabelsAndTheRefusalShowingTheLabelAsPassed) {
  EXPECT_EQ((*encoding_arg(std::nullopt))->id, EncodingId::Utf8);
  EXPECT_EQ((*encoding_arg(" Latin-9 "))->id, EncodingId::Iso8859_15);
  EXPECT_EQ((*encoding_arg("cp1252"))->id, EncodingId::Windows1252);
  auto refused = encoding_arg("\tno such\"label");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (Failure{FailureKind::BadArgs, R"(unknown encoding "\tno such\"label")"}));
}

TEST(EmitModeTest, ModesAndRefusals) {
  EXPECT_EQ(*parse_emit_mode(std::nullopt), EmitMode::Autofix);
  EXPECT_EQ(*parse_emit_mode(""), EmitMode::Autofix);
  EXPECT_EQ(*parse_emit_mode("  "), EmitMode::Autofix);
  EXPECT_EQ(*parse_emit_mode("REPORT"), EmitMode::Report);
  EXPECT_EQ(*parse_emit_mode(" Strict\n"), EmitMode::Strict);
  EXPECT_EQ(*parse_emit_mode("autofix"), EmitMode::Autofix);
  const struct {
    std::string_view in, message;
  } refused[] = {
      {"Auto", R"(unknown mode "auto"; expected autofix|report|strict)"},
      {" Fast ", R"(unknown mode "fast"; expected autofix|report|strict)"},
      {"r\xc3\xa9port", "unknown mode \"r\xc3\xa9port\"; expected autofix|report|strict"},
  };
  for (const auto& r : refused) {
    auto got = parse_emit_mode(r.in);
    ASSERT_FALSE(got.has_value()) << r.in;
    EXPECT_EQ(got.error(), (Failure{FailureKind::BadArgs, std::string(r.message)}));
  }
}

}  // namespace
}  // namespace borelith::py
