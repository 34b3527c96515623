/*
 * These tests check the generated class table against the union of the built-in dictionary tables.
 * Class i must match union group i in code, in heading keywords and kinds, in child lists and in
 * its signature docstring. A second test pins totals over the whole table, and a third pins
 * individual classes. The last test reruns the Python generator on the published dictionary files
 * and compares its output with the committed files, skipping when the files or python3 are
 * missing.
 */
#include <borelith/records/record_classes.h>
#include <borelith/reference/standard_tables.h>
#include <borelith/types/ags_value.h>
#include <gtest/gtest.h>

#include "generated_source.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace borelith::records {
namespace {

// This lowers ASCII letters only, so a heading named TYPE_TYPE becomes the keyword "type_type".
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The kind a heading takes from the category of its TYPE code.
ValueKind kind_of(std::string_view type_code) {
  // A TYPE code with no known category falls back to String, giving Str, as do categories not
  // listed here.
  switch (type_category(type_code).value_or(TypeCategory::String)) {
    case TypeCategory::Integer:
      return ValueKind::Int;
    case TypeCategory::Decimal:
      return ValueKind::Float;
    case TypeCategory::Datetime:
      return ValueKind::DateTime;
    case TypeCategory::Bool:
      return ValueKind::Bool;
    default:
      return ValueKind::Str;
  }
}

// This builds a keyword-only text signature: headings first, then child lists, each defaulting to
// None. For TYPE, with three headings and no lists, it yields exactly the doc checked in Examples.
std::string signature(const RecordClassDef& c) {
  std::string s = std::string(c.code) + "(*";
  for (const auto& h : c.headings) s += std::string(", ") + h.keyword + "=None";
  for (const auto& l : c.child_lists) s += std::string(", ") + l.keyword + "=None";
  return s + ")\n--\n\n";
}

// This is a linear scan. An unknown code throws out_of_range, which fails the calling test.
const RecordClassDef& find(std::string_view code) {
  for (const auto& c : RECORD_CLASSES) {
    if (c.code == code) return c;
  }
  throw std::out_of_range(std::string(code));
}

// The class table is the union of the built-in dictionary tables: one class
// per group in code order, a keyword per union heading, the kind of the
// heading's newest TYPE, one list per group naming the class as parent.
TEST(RecordClasses, FollowTheUnionOfTheDictionary) {
  // Maps each parent code to its child codes, in the order the union entries come.
  std::map<std::string, std::vector<std::string>> children;
  std::vector<UnionGroupEntry> groups;
  for (UnionGroupEntry g : union_group_entries()) {
    if (!g.parent.empty()) children[std::string(g.parent)].push_back(std::string(g.code));
    groups.push_back(std::move(g));
  }
  // The count must match before RECORD_CLASSES[i] is indexed in step with the groups.
  ASSERT_EQ(groups.size(), RECORD_CLASS_COUNT);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const RecordClassDef& c = RECORD_CLASSES[i];
    const UnionGroupEntry& g = groups[i];
    ASSERT_EQ(c.code, g.code);
    ASSERT_EQ(c.headings.size(), g.headings.size()) << c.code;
    for (std::size_t k = 0; k < g.headings.size(); ++k) {
      EXPECT_EQ(c.headings[k].keyword, lower(g.headings[k].name)) << c.code;
      EXPECT_EQ(c.headings[k].kind, kind_of(g.headings[k].def.type)) << c.code << "." << g.headings[k].name;
    }
    std::vector<std::string> expected = children[std::string(g.code)];  // already in code order
    ASSERT_EQ(c.child_lists.size(), expected.size()) << c.code;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(c.child_lists[k].child_code, expected[k]);
      // A list keyword is the child code lowered plus "s", so LOCA gives "locas", which is the
      // keyword seen in PROJ's doc.
      EXPECT_EQ(c.child_lists[k].keyword, lower(expected[k]) + "s");
    }
    EXPECT_EQ(c.doc, signature(c));
  }
}

TEST(RecordClasses, TotalsAndShape) {
  std::size_t headings = 0, lists = 0, parents = 0;
  std::map<ValueKind, std::size_t> kinds;
  std::set<std::string> listed;
  for (const auto& c : RECORD_CLASSES) {
    headings += c.headings.size();
    lists += c.child_lists.size();
    // This counts classes that have at least one child list.
    parents += !c.child_lists.empty();
    std::set<std::string> names;
    for (const auto& h : c.headings) {
      ++kinds[h.kind];
      EXPECT_NE(std::string_view(h.keyword).find('_'), std::string_view::npos);
      names.insert(h.keyword);
    }
    for (const auto& l : c.child_lists) {
      // A child code may appear in one list only, so no group sits under two parent classes.
      EXPECT_TRUE(listed.insert(l.child_code).second) << l.child_code << " sits in two lists";
      names.insert(l.keyword);
    }
    // A set smaller than the field count means a heading and a list, or two of either, share a
    // keyword.
    EXPECT_EQ(names.size(), c.headings.size() + c.child_lists.size()) << c.code;
    // No keyword may be "walk", the name of the method every class defines.
    EXPECT_FALSE(names.count("walk"));
  }
  EXPECT_EQ(headings, 3503u);
  EXPECT_EQ(lists, 164u);
  EXPECT_EQ(parents, 43u);
  // Groups never named in any list are roots.
  EXPECT_EQ(RECORD_CLASS_COUNT - listed.size(), 10u);  // the roots
  EXPECT_EQ(kinds[ValueKind::Str], 2114u);
  EXPECT_EQ(kinds[ValueKind::Float], 1020u);
  EXPECT_EQ(kinds[ValueKind::Int], 269u);
  EXPECT_EQ(kinds[ValueKind::DateTime], 81u);
  EXPECT_EQ(kinds[ValueKind::Bool], 19u);
}

TEST(RecordClasses, Examples) {
  EXPECT_STREQ(find("TYPE").doc, "TYPE(*, type_type=None, type_desc=None, file_fset=None)\n--\n\n");
  EXPECT_STREQ(find("PROJ").doc,
               "PROJ(*, proj_id=None, proj_name=None, proj_loc=None, proj_clnt=None, proj_cont=None, "
               "proj_eng=None, proj_memo=None, file_fset=None, locas=None)\n--\n\n");
  const auto& loca = find("LOCA");
  // 97 fields stay under the constructor's kMaxKeywords limit of 128.
  EXPECT_EQ(loca.headings.size() + loca.child_lists.size(), 97u);
  EXPECT_EQ(find("SAMP").child_lists.size(), 56u);
  EXPECT_EQ(find("ELRG").headings.size(), 58u);
  // Headings only older editions have come last; an older parent is not kept.
  const auto& pmtl = find("PMTL");
  EXPECT_STREQ(pmtl.headings.back().keyword, "pmtd_seq");
  EXPECT_TRUE(find("PMTD").child_lists.empty());
  // The record-link headings hold text.
  for (auto [code, kw] : {std::pair{"SAMP", "samp_link"}, {"ISTG", "istg_link"}, {"ISTA", "ista_rect"},
                          {"ISTA", "ista_recb"}}) {
    bool seen = false;
    for (const auto& h : find(code).headings) {
      if (h.keyword == std::string_view(kw)) {
        seen = true;
        EXPECT_EQ(h.kind, ValueKind::Str) << kw;
      }
    }
    EXPECT_TRUE(seen) << kw;
  }
}

// The committed class table is what the generator makes of the published
// dictionary files.
TEST(RecordClasses, MatchTheGenerator) {
  const std::filesystem::path inputs = BORELITH_AGS_DICTIONARY_DIR;
  if (!std::filesystem::exists(inputs / "Standard_dictionary_v4_2.ags")) {
    GTEST_SKIP() << "no standard dictionary files at " << inputs;
  }
  // The test is skipped, not failed, when python3 cannot be run.
  if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::filesystem::path source = BORELITH_SOURCE_DIR;
  const std::filesystem::path out = testing::fresh_temp_dir("gen-records");
  // The generator writes the record sources into a fresh temporary directory, which is then
  // compared with the committed generated directory.
  std::string cmd = "python3 '" + (source / "tools/gen_dictionary.py").string() + "' --input '" + inputs.string() +
                    "' --records-output '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  testing::expect_same_files(out, source / "records/src/generated", 1);
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace borelith::records
