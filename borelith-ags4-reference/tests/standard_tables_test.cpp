/*
 * Checks the generated standard-dictionary tables against the properties the lookups rely on and
 * against counts per edition. Each table entry holds a key and one or more variants, and each
 * variant's mask names the editions it covers. keys_in and parent_in count and read entries for a
 * single edition. The union tests check that a group's merged heading list puts the newest order
 * first and takes each definition from the newest edition that has it. The final test reruns the
 * Python generator and compares its output with the committed sources.
 */
#include <borelith/reference/standard_tables.h>
#include <gtest/gtest.h>

#include "generated_source.h"
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace borelith {
namespace {

std::string parent_in(std::string_view code, DictVersion ed) {
  const GroupVariant* v = find_variant(STANDARD_GROUPS, code, ed);
  // "<undefined>" keeps a missing group apart from a group whose parent is empty, such as ABBR.
  return v ? std::string(v->def.parent) : "<undefined>";
}

template <class V>
std::size_t keys_in(StandardTable<V> table, DictVersion ed) {
  std::size_t n = 0;
  // An entry counts once if any of its variants carries the edition's bit; the comparison adds 0
  // or 1.
  for (const auto& e : table) n += variant_with_bit(e, ed.bit()) != nullptr;
  return n;
}

TEST(DictVersion, EditionsInOrder) {
  std::vector<std::string_view> texts;
  for (DictVersion v : DictVersion::ALL) texts.push_back(v.text());
  EXPECT_EQ(texts, (std::vector<std::string_view>{"4.0.3", "4.0.4", "4.1", "4.1.1", "4.2"}));
  // Editions are single bits, so a mask can cover several editions: the oldest edition is 1 and
  // the newest is 16.
  EXPECT_EQ(DictVersion::V4_2.bit(), 16);
  EXPECT_EQ(DictVersion::V4_0_3.bit(), 1);
  EXPECT_EQ(fallback_edition.text(), "4.1.1");
  EXPECT_EQ(DictVersion::from_text("4.1"), DictVersion::V4_1);
  // from_text does not trim, so a leading space gives none.
  EXPECT_EQ(DictVersion::from_text(" 4.1"), std::nullopt);
  EXPECT_EQ(DictVersion::from_text("auto"), std::nullopt);
  // There are five editions, so index 5 lies past the last one.
  EXPECT_EQ(DictVersion::from_index(5), std::nullopt);
}

TEST(StandardTables, SizesPerEditionAndUnion) {
  struct Size {
    DictVersion ed;
    std::size_t groups, headings, abbreviations;
  };
  const Size sizes[] = {
      {DictVersion::V4_0_3, 124, 2093, 681}, {DictVersion::V4_0_4, 124, 2101, 681},
      {DictVersion::V4_1, 148, 2898, 3137},  {DictVersion::V4_1_1, 148, 2895, 3137},
      {DictVersion::V4_2, 171, 3412, 3426},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::string(s.ed.text()));
    EXPECT_EQ(keys_in(STANDARD_GROUPS, s.ed), s.groups);
    // The heading-order table has one entry per group in each edition, so its count must equal the
    // group count.
    EXPECT_EQ(keys_in(STANDARD_HEADING_ORDER, s.ed), s.groups);
    EXPECT_EQ(keys_in(STANDARD_HEADINGS, s.ed), s.headings);
    EXPECT_EQ(keys_in(STANDARD_ABBREVIATIONS, s.ed), s.abbreviations);
  }
  // These sizes are unions over all editions: there are 174 groups although no single edition has
  // more than 171. Groups such as ERES leave the dictionary and groups such as CPTG join it.
  EXPECT_EQ(STANDARD_GROUPS.size(), 174u);
  EXPECT_EQ(STANDARD_HEADING_ORDER.size(), 174u);
  EXPECT_EQ(STANDARD_HEADINGS.size(), 3503u);
  EXPECT_EQ(STANDARD_ABBREVIATIONS.size(), 3471u);

  // Summing the headings of every union group must give the heading table's full size, so each
  // heading key appears in exactly one group's list.
  std::size_t entries = 0, headings = 0;
  for (const UnionGroupEntry& g : union_group_entries()) {
    ++entries;
    headings += g.headings.size();
  }
  EXPECT_EQ(entries, 174u);
  EXPECT_EQ(headings, 3503u);
}

// The lookups rely on these properties of the generated data.
template <class V>
void expect_well_formed(StandardTable<V> table, std::size_t separators) {
  std::size_t most_variants = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& e = table[i];
    if (i > 0) {
      // Keys compare as bytes and must rise strictly, which rules out duplicate keys.
      EXPECT_LT(table[i - 1].key, e.key) << "keys out of byte order";
    }
    // Group and order keys contain no separator; heading and abbreviation keys contain exactly
    // one, between their two parts.
    EXPECT_EQ(static_cast<std::size_t>(std::count(e.key.begin(), e.key.end(), kKeySeparator)), separators)
        << e.key;
    ASSERT_FALSE(e.variants.empty()) << e.key;
    EditionMask seen = 0;
    for (const V& v : e.variants) {
      // Masks must be non-zero, stay within kAllEditions and not overlap, so at most one variant
      // of an entry matches any edition.
      EXPECT_NE(v.mask, 0) << e.key;
      EXPECT_EQ(v.mask & ~kAllEditions, 0) << e.key;
      EXPECT_EQ(v.mask & seen, 0) << e.key;
      seen |= v.mask;
    }
    most_variants = std::max(most_variants, e.variants.size());
  }
  EXPECT_LE(most_variants, 4u);
}

TEST(StandardTables, WellFormed) {
  expect_well_formed(STANDARD_GROUPS, 0);
  expect_well_formed(STANDARD_HEADING_ORDER, 0);
  expect_well_formed(STANDARD_HEADINGS, 1);
  expect_well_formed(STANDARD_ABBREVIATIONS, 1);

  // Every group and edition: the order names exactly the defined headings.
  for (const auto& g : STANDARD_GROUPS) {
    const auto* order = find_entry(STANDARD_HEADING_ORDER, g.key);
    ASSERT_NE(order, nullptr);
    // A group and its heading order must exist in the same editions.
    EXPECT_EQ(entry_mask(g), entry_mask(*order)) << g.key;
    for (DictVersion ed : DictVersion::ALL) {
      const HeadingOrderVariant* names = variant_with_bit(*order, ed.bit());
      if (names == nullptr) continue;
      std::set<std::string_view> listed;
      for (std::string_view n : names->headings) {
        // A failed insert means the order lists the same heading twice.
        EXPECT_TRUE(listed.insert(n).second) << g.key << "." << n;
        EXPECT_NE(find_heading_variant(g.key, n, ed), nullptr) << g.key << "." << n << " " << ed.text();
      }
      // The prefix includes the separator, so the headings of group LOC cannot match keys of group
      // LOCA.
      std::string prefix = std::string(g.key) + kKeySeparator;
      std::size_t defined = 0;
      for (const auto& h : STANDARD_HEADINGS) {
        if (h.key.starts_with(prefix) && variant_with_bit(h, ed.bit())) ++defined;
      }
      // Every listed heading is defined, and the counts are equal, so the order lists exactly the
      // defined headings.
      EXPECT_EQ(defined, listed.size()) << g.key << " " << ed.text();
    }
  }
}

TEST(StandardTables, EditionsOfGroups) {
  EXPECT_NE(find_variant(STANDARD_GROUPS, "ERES", DictVersion::V4_1_1), nullptr);
  EXPECT_EQ(find_variant(STANDARD_GROUPS, "ERES", DictVersion::V4_2), nullptr);
  EXPECT_EQ(find_variant(STANDARD_GROUPS, "CPTG", DictVersion::V4_1_1), nullptr);
  EXPECT_NE(find_variant(STANDARD_GROUPS, "CPTG", DictVersion::V4_2), nullptr);
  EXPECT_EQ(find_variant(STANDARD_GROUPS, "ZZZZ", DictVersion::V4_2), nullptr);

  // PMTL's parent is PMTD in 4.0.3 and PMTG from 4.0.4 onward, so PMTL is one of the groups with
  // two variants.
  EXPECT_EQ(parent_in("PMTL", DictVersion::V4_0_3), "PMTD");
  for (DictVersion ed : {DictVersion::V4_0_4, DictVersion::V4_1, DictVersion::V4_1_1, DictVersion::V4_2}) {
    EXPECT_EQ(parent_in("PMTL", ed), "PMTG") << ed.text();
  }
  for (DictVersion ed : DictVersion::ALL) {
    // An empty parent is an empty string, not a missing group.
    EXPECT_EQ(parent_in("ABBR", ed), "") << ed.text();
    EXPECT_EQ(parent_in("SAMP", ed), "LOCA") << ed.text();
  }

  // Only PMTL, HDPH and LNMC change their group definition between editions.
  std::vector<std::string_view> multi;
  for (const auto& g : STANDARD_GROUPS) {
    if (g.variants.size() > 1) multi.push_back(g.key);
  }
  EXPECT_EQ(multi, (std::vector<std::string_view>{"HDPH", "LNMC", "PMTL"}));
}

TEST(StandardTables, HeadingAndAbbreviationLookups) {
  const HeadingVariant* id = find_heading_variant("PROJ", "PROJ_ID", DictVersion::V4_2);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->def.type, "ID");
  EXPECT_EQ(id->def.unit, "");
  EXPECT_EQ(id->def.status, "KEY+REQUIRED");
  EXPECT_EQ(id->def.description, "Project identifier");
  // Both lookups must return the same table variant, not just equal definitions.
  EXPECT_EQ(find_variant(STANDARD_HEADINGS, heading_key("PROJ", "PROJ_ID"), DictVersion::V4_2), id);
  EXPECT_EQ(find_heading_variant("LOCA", "LOCA_I", DictVersion::V4_2), nullptr);
  // "LOC" and "ALOCA_ID" joined without a separator would give the same bytes as LOCA.LOCA_ID, so
  // this checks that the separator keeps them apart.
  EXPECT_EQ(find_heading_variant("LOC", "ALOCA_ID", DictVersion::V4_2), nullptr);
  EXPECT_EQ(find_heading_variant("LOCA", "LOCA_ID_", DictVersion::V4_2), nullptr);
  EXPECT_EQ(find_heading_variant("PMTL", "PMTD_SEQ", DictVersion::V4_2), nullptr);
  EXPECT_NE(find_heading_variant("PMTL", "PMTD_SEQ", DictVersion::V4_1), nullptr);

  std::string key = heading_key("LOCA", "LOCA_ID");
  EXPECT_EQ(key, std::string("LOCA\x1fLOCA_ID"));

  // Non-ASCII descriptions survive both source encodings; spaces in codes.
  const HeadingVariant* llin = find_heading_variant("LLIN", "LLIN_425", DictVersion::V4_0_3);
  ASSERT_NE(llin, nullptr);
  EXPECT_EQ(llin->def.description, "Percentage passing 425\u00b5m sieve");
  // One variant covers both 4.0.3 and 4.1, so both lookups return the same pointer.
  EXPECT_EQ(llin, find_heading_variant("LLIN", "LLIN_425", DictVersion::V4_1));
  std::set<std::string_view> abbreviated;
  std::size_t elrg = 0;
  for (const auto& a : STANDARD_ABBREVIATIONS) {
    // Abbreviation keys begin with their heading, so the text before the separator names the
    // heading.
    std::string_view heading = a.key.substr(0, a.key.find(kKeySeparator));
    abbreviated.insert(heading);
    elrg += heading == "ELRG_CODE";
  }
  EXPECT_EQ(abbreviated.size(), 131u);
  EXPECT_EQ(elrg, 2384u);
  bool triaxial = false;
  // Abbreviation codes may contain spaces, so the match is on the text after the separator.
  for (const auto& a : STANDARD_ABBREVIATIONS) triaxial = triaxial || a.key.ends_with("\x1fTRIAXIAL CELL");
  EXPECT_TRUE(triaxial);
}

TEST(UnionGroupEntries, NewestDefinitionsAndUnionOrder) {
  // The entries are copied once so that each find call scans a vector.
  std::vector<UnionGroupEntry> all(union_group_entries().begin(), union_group_entries().end());
  auto find = [&](std::string_view code) -> const UnionGroupEntry& {
    for (const auto& e : all) {
      if (e.code == code) return e;
    }
    throw std::runtime_error("missing");
  };
  const UnionGroupEntry& pmtl = find("PMTL");
  EXPECT_EQ(pmtl.parent, "PMTG");
  ASSERT_FALSE(pmtl.headings.empty());
  // PMTD_SEQ exists only in editions before 4.2, so it comes after the whole 4.2 order and adds
  // one to the length.
  EXPECT_EQ(pmtl.headings.back().name, "PMTD_SEQ");
  // The newest order comes first.
  const HeadingOrderVariant* newest = find_variant(STANDARD_HEADING_ORDER, "PMTL", DictVersion::V4_2);
  ASSERT_NE(newest, nullptr);
  for (std::size_t i = 0; i < newest->headings.size(); ++i) EXPECT_EQ(pmtl.headings[i].name, newest->headings[i]);
  // The 4.2 order fills the first positions, so the merged list is exactly one heading longer.
  EXPECT_EQ(pmtl.headings.size(), newest->headings.size() + 1);
  // A heading only older editions have carries the newest definition it has.
  EXPECT_EQ(pmtl.headings.back().def.description,
            find_heading_variant("PMTL", "PMTD_SEQ", DictVersion::V4_1)->def.description);

  EXPECT_EQ(find("ERES").description, find_variant(STANDARD_GROUPS, "ERES", DictVersion::V4_1_1)->def.description);
  EXPECT_EQ(find("ABBR").parent, "");

  // Every union heading carries the definition of the newest edition that
  // defines it for the group.
  for (const auto& e : all) {
    for (const auto& h : e.headings) {
      const auto* entry = find_heading_entry(e.code, h.name);
      ASSERT_NE(entry, nullptr);
      const HeadingVariant* expected = nullptr;
      for (DictVersion ed : DictVersion::ALL) {
        // Editions are visited from oldest to newest, so the last match is the newest edition that
        // defines the heading.
        if (const auto* v = variant_with_bit(*entry, ed.bit())) expected = v;
      }
      // Comparing data() pointers checks that the union refers to the same stored text, not merely
      // equal text.
      EXPECT_EQ(h.def.description.data(), expected->def.description.data()) << e.code << "." << h.name;
    }
  }
}

// The committed tables are what the generator makes of the published files.
TEST(StandardTables, MatchTheGenerator) {
  // The input directory and source directory are fixed at build time. The test is skipped when the
  // dictionary files or python3 are absent.
  const std::filesystem::path inputs = BORELITH_AGS_DICTIONARY_DIR;
  if (!std::filesystem::exists(inputs / "Standard_dictionary_v4_2.ags")) {
    GTEST_SKIP() << "no standard dictionary files at " << inputs;
  }
  if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::filesystem::path source = BORELITH_SOURCE_DIR;
  // A fresh directory keeps output from earlier runs out of the comparison.
  const std::filesystem::path out = testing::fresh_temp_dir("gen-dict");
  std::string cmd = "python3 '" + (source / "tools/gen_dictionary.py").string() + "' --input '" + inputs.string() +
                    "' --output '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // The generator's output must match the committed generated sources.
  testing::expect_same_files(out, source / "borelith-ags4-reference/src/generated", 4);
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace borelith
