/*
 * Tests assemble_custom_overlay, which turns a loaded dictionary into the overlay that DictView
 * consults before the standard tables. A layered dictionary keeps only its departures from the
 * standard edition. Groups and headings equal to the standard drop out, a missing unit or empty
 * description inherits the standard value, and new headings are appended to the group's order. A
 * replacing dictionary keeps every group and heading with its full order. The tests also check
 * refusal of parents that neither the edition nor the dictionary defines, and the exact byte
 * layout hashed for the digest.
 */
#include <borelith/reference/custom_dict.h>
#include <gtest/gtest.h>

#include <string>

namespace borelith {
namespace {

using Names = std::vector<std::string_view>;

// Returns an empty dictionary with only the layer mode and edition set, so each test adds just the
// groups it examines.
LoadedCustomDictionary dictionary(bool layered, DictVersion edition = DictVersion::V4_1_1) {
  LoadedCustomDictionary d;
  d.layered = layered;
  d.edition = edition;
  return d;
}

CustomDictOverlay assemble_ok(const LoadedCustomDictionary& d) {
  auto overlay = assemble_custom_overlay(d);
  if (!overlay) throw std::runtime_error(custom_dict_error_message(overlay.error()));
  return std::move(overlay).value();
}

// The standard definition of a heading, as a custom heading would repeat it.
DictHeading standard_heading(std::string_view group, std::string_view name, DictVersion edition) {
  // Dereferences the lookup, so the heading must exist in that edition. An empty standard unit
  // becomes nullopt, matching a loaded heading with no unit.
  const HeadingDef def = *heading_def(DictView{edition}, group, name);
  return {std::string(name), std::string(def.status), std::string(def.type),
          def.unit.empty() ? std::nullopt : std::optional<std::string>(def.unit), std::string(def.description)};
}

TEST(CustomOverlay, LayeredKeepsOnlyDepartures) {
  LoadedCustomDictionary d = dictionary(true);
  DictHeading same = standard_heading("LOCA", "LOCA_ID", DictVersion::V4_1_1);
  d.definitions.groups["LOCA"].headings = {same};
  CustomDictOverlay repeated = assemble_ok(d);
  // Repeating a standard heading exactly leaves nothing to overlay.
  EXPECT_TRUE(repeated.groups.empty());
  EXPECT_TRUE(repeated.headings.empty());
  EXPECT_TRUE(repeated.order_additions.empty());
  const DictView standard{DictVersion::V4_1_1};
  EXPECT_EQ(group_heading_order(DictView{DictVersion::V4_1_1, &repeated}, "LOCA").to_vector(),
            group_heading_order(standard, "LOCA").to_vector());

  // Only the status changes; no unit and an empty description keep the
  // standard ones.
  DictHeading status = same;
  status.status = "OTHER";
  status.unit.reset();
  status.description.clear();
  DictHeading added{"LOCA_XXXX", "OTHER", "X", "m", "Extra"};
  DictHeading emptied = standard_heading("LOCA", "LOCA_NATE", DictVersion::V4_1_1);
  // Unlike an absent unit or empty description, an emptied type is kept as a departure, so
  // LOCA_NATE gets type "".
  emptied.type.clear();
  d.definitions.groups["LOCA"].headings = {status, added, emptied};
  CustomDictOverlay changed = assemble_ok(d);
  // LOCA gives neither parent nor description, so no group entry is made.
  EXPECT_TRUE(changed.groups.empty());
  const CustomHeadingDef& id = changed.headings.at(heading_key("LOCA", "LOCA_ID"));
  const HeadingDef standard_id = *heading_def(standard, "LOCA", "LOCA_ID");
  EXPECT_EQ(id.status, "OTHER");
  EXPECT_EQ(id.unit, standard_id.unit);
  EXPECT_EQ(id.description, standard_id.description);
  EXPECT_EQ(changed.headings.at(heading_key("LOCA", "LOCA_XXXX")).unit, "m");
  EXPECT_EQ(changed.headings.at(heading_key("LOCA", "LOCA_NATE")).type, "");
  // Only the new heading extends the order, because LOCA_ID and LOCA_NATE are already in the
  // standard order.
  EXPECT_EQ(changed.order_additions.at("LOCA"), std::vector<std::string>{"LOCA_XXXX"});
  Names order = group_heading_order(standard, "LOCA").to_vector();
  order.push_back("LOCA_XXXX");
  EXPECT_EQ(group_heading_order(DictView{DictVersion::V4_1_1, &changed}, "LOCA").to_vector(), order);
  EXPECT_EQ(changed.edition, DictVersion::V4_1_1);
  EXPECT_TRUE(changed.layered);
}

TEST(CustomOverlay, LayeredGroupDefinitions) {
  LoadedCustomDictionary d = dictionary(true);
  const GroupDef samp = *group_def(DictView{DictVersion::V4_1_1}, "SAMP");
  // An empty parent differs from an absent one, and it replaces the standard parent LOCA.
  d.definitions.groups["SAMP"].parent = "";  // overrides the standard parent
  d.definitions.groups["PROJ"].description = std::string(group_def(DictView{DictVersion::V4_1_1}, "PROJ")->description);
  d.definitions.groups["ZZZZ"].parent = "LOCA";
  d.definitions.groups["ZZZZ"].headings = {{"ZZZZ_ID", "KEY", "ID", std::nullopt, ""}};
  CustomDictOverlay o = assemble_ok(d);
  ASSERT_TRUE(o.groups.contains("SAMP"));
  EXPECT_EQ(o.groups.at("SAMP").parent, "");
  // SAMP gives no description, so the standard one is filled in.
  EXPECT_EQ(o.groups.at("SAMP").description, samp.description);
  EXPECT_FALSE(o.groups.contains("PROJ"));  // the standard values exactly
  EXPECT_EQ(o.groups.at("ZZZZ").parent, "LOCA");
  // A new group with no description gets an empty one.
  EXPECT_EQ(o.groups.at("ZZZZ").description, "");
  EXPECT_EQ(o.order_additions.at("ZZZZ"), std::vector<std::string>{"ZZZZ_ID"});
  EXPECT_EQ(group_def(DictView{DictVersion::V4_1_1, &o}, "SAMP")->parent, "");
}

TEST(CustomOverlay, ReplacingKeepsEverything) {
  LoadedCustomDictionary d = dictionary(false, DictVersion::V4_2);
  d.definitions.groups["LOCA"].headings = {standard_heading("LOCA", "LOCA_ID", DictVersion::V4_2),
                                           {"LOCA_XXXX", "OTHER", "X", std::nullopt, "Extra"}};
  d.definitions.groups["ZZZZ"].parent = "LOCA";
  CustomDictOverlay o = assemble_ok(d);
  EXPECT_FALSE(o.layered);
  // Replacing, a LOCA with no parent given gets "" rather than the standard parent.
  EXPECT_EQ(o.groups.at("LOCA").parent, "");
  EXPECT_EQ(o.groups.at("ZZZZ").parent, "LOCA");
  EXPECT_EQ(o.headings.at(heading_key("LOCA", "LOCA_XXXX")).unit, "");
  // Every listed heading enters the order, the standard LOCA_ID included.
  EXPECT_EQ(o.order_additions.at("LOCA"), (std::vector<std::string>{"LOCA_ID", "LOCA_XXXX"}));
  // A group with no headings gets no order entry.
  EXPECT_FALSE(o.order_additions.contains("ZZZZ"));
}

TEST(CustomOverlay, UnknownParents) {
  LoadedCustomDictionary layered = dictionary(true);
  layered.definitions.groups["ZZZZ"].parent = "QQQQ";
  layered.definitions.groups["YYYY"].parent = "";  // an empty parent needs no group
  auto refused = assemble_custom_overlay(layered);
  ASSERT_FALSE(refused);
  const auto* e = std::get_if<CustomDictError::UnknownParent>(&refused.error().detail);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->group, "ZZZZ");
  EXPECT_EQ(e->parent, "QQQQ");

  // A group that exists only in later editions is no parent for 4.1.1.
  layered.definitions.groups["ZZZZ"].parent = "CPTG";
  EXPECT_FALSE(assemble_custom_overlay(layered));
  // Declaring CPTG in the dictionary, even with no fields, makes it a valid parent.
  layered.definitions.groups["CPTG"];
  EXPECT_TRUE(assemble_custom_overlay(layered));

  LoadedCustomDictionary replacing = dictionary(false, DictVersion::V4_2);
  replacing.definitions.groups["ZZZZ"].parent = "LOCA";
  // Replacing, standard groups are not parents, so LOCA must be declared in the dictionary.
  EXPECT_FALSE(assemble_custom_overlay(replacing));
  replacing.definitions.groups["LOCA"];
  EXPECT_TRUE(assemble_custom_overlay(replacing));
}

TEST(CustomOverlay, DigestInputBytes) {
  CustomDictOverlay o;
  o.edition = DictVersion::V4_1;
  o.layered = false;
  o.groups["ZZZZ"] = {"", "Z"};
  o.groups["AAAA"] = {"ZZZZ", ""};
  o.headings[heading_key("ZZZZ", "ZZZZ_ID")] = {"ID", "", "KEY", "Id"};
  o.headings[heading_key("AAAA", "AAAA_X")] = {"2DP", "m", "", ""};
  o.order_additions["ZZZZ"] = {"ZZZZ_ID"};
  o.order_additions["AAAA"] = {"AAAA_X", "AAAA_Y"};
  // The input is the edition text and a layer byte, 0 here. Then come G records for code, parent
  // and description, H records for group, name, type, unit, status and description, and O records
  // that list order additions. Fields after the first start with \x1F, records end with \x1E and
  // order names end with \x1D. AAAA comes before ZZZZ in each kind although ZZZZ was inserted
  // first. The literals are split because a hex escape takes every following hex digit, so
  // "\x1F2DP" or "\x1DAAAA_Y" would not end where intended.
  const std::string expected = std::string("4.1\0", 4) +
                               "GAAAA\x1FZZZZ\x1F\x1E"
                               "GZZZZ\x1F\x1FZ\x1E"
                               "HAAAA\x1F" "AAAA_X\x1F" "2DP\x1Fm\x1F\x1F\x1E"
                               "HZZZZ\x1FZZZZ_ID\x1FID\x1F\x1FKEY\x1FId\x1E"
                               "OAAAA\x1F" "AAAA_X\x1D" "AAAA_Y\x1D\x1E"
                               "OZZZZ\x1FZZZZ_ID\x1D\x1E";
  EXPECT_EQ(custom_overlay_digest_input(o), expected);
  o.layered = true;
  // Layered mode changes only the byte after the edition text, to 1.
  EXPECT_EQ(custom_overlay_digest_input(o).substr(0, 4), "4.1\x01");
}

}  // namespace
}  // namespace borelith
