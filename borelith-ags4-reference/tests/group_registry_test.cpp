/*
 * Tests the shared registry returned by GROUPS(): that it is built once even when first reached
 * from many threads, how its groups are ordered, lookup by code, ancestor chains, and the helpers
 * that list key headings. The ordering relies on detail::group_depth, which is also called
 * directly on small hand-made parent maps to pin how it treats unknown parents and cycles.
 */
#include <borelith/reference/group_registry.h>
#include <borelith/reference/standard_tables.h>
#include <gtest/gtest.h>

#include <thread>

namespace borelith {
namespace {

// Turns a chain of descriptors into their codes so chains can be compared as plain strings.
std::vector<std::string> codes(const std::vector<const GroupDescriptor*>& chain) {
  std::vector<std::string> out;
  for (const auto* g : chain) out.push_back(g->code);
  return out;
}

// First in the file so that it meets the unbuilt registry.
TEST(GroupRegistry, ConcurrentFirstAccessSeesOneRegistry) {
  // Eight threads call GROUPS() at the same moment. Each must get the same address and a fully
  // built registry of 174 groups, so construction runs once and no thread sees it half built.
  constexpr int kThreads = 8;
  const GroupRegistry* seen[kThreads] = {};
  std::size_t sizes[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &GROUPS();
      sizes[i] = seen[i]->size();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], &GROUPS());
    EXPECT_EQ(sizes[i], 174u);
  }
}

TEST(GroupRegistry, OrderByDepthThenCode) {
  const GroupRegistry& r = GROUPS();
  ASSERT_EQ(r.size(), 174u);
  std::vector<std::string> first;
  for (std::size_t i = 0; i < 16; ++i) first.push_back(r.groups()[i].code);
  EXPECT_EQ(first, (std::vector<std::string>{"ABBR", "DICT", "FILE", "LBSG", "PREM", "PROJ", "STND", "TRAN", "TYPE",
                                             "UNIT", "LBST", "LOCA", "BKFL", "CDIA", "CHIS", "CORE"}));

  detail::ParentMap parents;
  // An empty view marks a group with no parent, matching what group_depth treats as a root.
  for (const auto& g : r.groups()) parents[g.code] = g.parent ? std::string_view(*g.parent) : std::string_view();
  std::map<unsigned, int> histogram;
  unsigned last = 0;
  for (const auto& g : r.groups()) {
    unsigned depth = detail::group_depth(parents, g.code);
    // Depth never decreases along groups(), and equal depths are ordered by code. For example, the
    // ten roots ABBR through UNIT come first, then LBST and LOCA at depth 1.
    EXPECT_GE(depth, last) << g.code;
    last = depth;
    ++histogram[depth];
  }
  EXPECT_EQ(histogram, (std::map<unsigned, int>{{0, 10}, {1, 2}, {2, 50}, {3, 86}, {4, 22}, {5, 3}, {6, 1}}));

  std::size_t headings = 0;
  for (const auto& g : r.groups()) {
    headings += g.headings.size();
    // find returns a pointer into the same storage that groups() exposes.
    EXPECT_EQ(r.find(g.code), &g);
  }
  EXPECT_EQ(headings, 3503u);
}

// Depth counts parent steps that reach a known group. AAAA to root BBBB gives 1. A parent missing
// from the map (QQQQ) ends the walk without adding a step, so CCCC is 0. The XXXX/YYYY cycle stops
// at a bound of 65 instead of looping forever.
TEST(GroupRegistry, GroupDepthStopsAtUnknownParentsAndCycles) {
  detail::ParentMap parents{{"AAAA", "BBBB"}, {"BBBB", ""}, {"CCCC", "QQQQ"}, {"XXXX", "YYYY"}, {"YYYY", "XXXX"}};
  EXPECT_EQ(detail::group_depth(parents, "AAAA"), 1u);
  EXPECT_EQ(detail::group_depth(parents, "BBBB"), 0u);
  EXPECT_EQ(detail::group_depth(parents, "CCCC"), 0u);
  EXPECT_EQ(detail::group_depth(parents, "NONE"), 0u);
  EXPECT_EQ(detail::group_depth(parents, "XXXX"), 65u);
}

// Unknown codes give nullptr and an empty chain. A chain starts with the group itself and climbs
// to the root. ERES's contents come from the 4.1.1 variant in STANDARD_GROUPS.
TEST(GroupRegistry, Descriptors) {
  EXPECT_EQ(registry_group("ZZZZ"), nullptr);
  EXPECT_TRUE(ancestor_chain("ZZZZ").empty());
  EXPECT_EQ(codes(ancestor_chain("PROJ")), (std::vector<std::string>{"PROJ"}));
  EXPECT_EQ(codes(ancestor_chain("SAMP")), (std::vector<std::string>{"SAMP", "LOCA", "PROJ"}));

  const GroupDescriptor* eres = registry_group("ERES");
  ASSERT_NE(eres, nullptr);
  EXPECT_EQ(eres->contents, find_variant(STANDARD_GROUPS, "ERES", DictVersion::V4_1_1)->def.description);
  const GroupDescriptor* pmtl = registry_group("PMTL");
  ASSERT_NE(pmtl, nullptr);
  EXPECT_EQ(pmtl->parent, std::optional<std::string>("PMTG"));
  EXPECT_EQ(pmtl->headings.back().name, "PMTD_SEQ");
  EXPECT_EQ(registry_group("ABBR")->parent, std::nullopt);

  const GroupDescriptor* stnd = registry_group("STND");
  ASSERT_NE(stnd, nullptr);
  auto ref = std::find_if(stnd->headings.begin(), stnd->headings.end(),
                          [](const DictHeading& h) { return h.name == "STND_REF"; });
  ASSERT_NE(ref, stnd->headings.end());
  // A heading with no unit holds nullopt, not an empty string.
  EXPECT_EQ(ref->unit, std::nullopt);
  const DictHeading& loca_gl = *std::find_if(registry_group("LOCA")->headings.begin(),
                                             registry_group("LOCA")->headings.end(),
                                             [](const DictHeading& h) { return h.name == "LOCA_GL"; });
  EXPECT_EQ(loca_gl.unit, std::optional<std::string>("m"));
}

// group_key_headings lists KEY headings in column order. inherited_key_names gives SAMP only
// LOCA_ID and gives the root PROJ nothing.
TEST(GroupRegistry, KeyHeadings) {
  const GroupDescriptor* samp = registry_group("SAMP");
  ASSERT_NE(samp, nullptr);
  EXPECT_EQ(group_key_headings(*samp),
            (std::vector<std::string_view>{"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"}));
  EXPECT_EQ(group_key_headings(*registry_group("LOCA")), (std::vector<std::string_view>{"LOCA_ID"}));
  EXPECT_EQ(inherited_key_names(*samp), (std::set<std::string>{"LOCA_ID"}));
  EXPECT_TRUE(inherited_key_names(*registry_group("PROJ")).empty());

  // A parent the registry does not know contributes nothing.
  GroupDescriptor orphan{"QQQQ", "", std::string("NONE"), {{"LOCA_ID", "KEY", "ID", std::nullopt, ""}}};
  // The orphan declares LOCA_ID as a KEY, but its parent NONE is not in the registry, so nothing
  // is inherited.
  EXPECT_TRUE(inherited_key_names(orphan).empty());
}

}  // namespace
}  // namespace borelith
