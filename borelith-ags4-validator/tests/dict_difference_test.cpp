/*
 * Checks note_dict_difference, which appends a note when a document's DICT value differs from the
 * standard value. The note gives the field name, the document value and the standard value, each
 * quoted, with control characters escaped. DICT_DESC ignores ASCII letter case while DICT_UNIT
 * does not, and non-ASCII letters are not folded. An absent document value yields no note.
 */
#include <borelith/validator/dict_difference.h>
#include <gtest/gtest.h>

namespace borelith {
namespace {

TEST(DictDifference, Notes) {
  struct Case {
    std::string_view field;
    std::optional<std::string_view> document;
    std::string_view standard;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Descriptions ignore ASCII letter case; only the standard value is trimmed.
      {"DICT_DESC", "Sample reference", "SAMPLE REFERENCE ", {}},
      {"DICT_DESC",
       "Sample reference ",
       "Sample reference",
       {"DICT_DESC \"Sample reference \" vs standard \"Sample reference\""}},
      {"DICT_DESC", "\u00e9", "\u00c9", {"DICT_DESC \"\u00e9\" vs standard \"\u00c9\""}},
      {"DICT_UNIT", "KPA", "kPa", {"DICT_UNIT \"KPA\" vs standard \"kPa\""}},
      {"DICT_UNIT", "kPa", " kPa\t", {}},
      {"DICT_PGRP", "", "LOCA", {"DICT_PGRP \"\" vs standard \"LOCA\""}},
      {"DICT_STAT", std::nullopt, "KEY", {}},
      {"DICT_DTYP", "X\n", "X", {"DICT_DTYP \"X\\n\" vs standard \"X\""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    // notes starts empty, so the expected list is exactly what one call appends.
    note_dict_difference(notes, c.field, c.document, c.standard);
    EXPECT_EQ(notes, c.expected) << c.field << " " << c.document.value_or("<none>");
  }
}

}  // namespace
}  // namespace borelith
