/*
 * Runs detail::check_structure alone on small documents and compares every finding, flattened by
 * all_findings into "key|line|group|desc", with expected lists covering rows outside groups,
 * header-row order, field counts and line terminators.
 */
#include "rule_modules_internal.h"
#include "rule_test_support.h"

namespace borelith {
namespace {

using testing::all_findings;
using testing::parse_text;

// Only the structure pass runs, so findings from other rule modules never mix into the result.
std::vector<std::string> run(std::string_view text) {
  ParsedFile doc = parse_text(text);
  FindingsMap map;
  detail::check_structure(doc, map);
  return all_findings(map);
}

// Each key ends in "|" so that "line|group|desc" can follow it directly.
const std::string k2 = "AGS Format Rule 2|";
const std::string k2a = "AGS Format Rule 2a|";
const std::string k2b = "AGS Format Rule 2b|";
const std::string k4 = "AGS Format Rule 4|";
const std::string kNoData = "Group has no DATA rows (a group must contain one or more).";
const std::string kNoCrLf = "Line is not terminated by a carriage return + line feed (CR LF).";

TEST(Structure, GroupsAndRows) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // A complete two-column HEADING/UNIT/TYPE block, placed after a GROUP row by several cases.
  const std::string head = "\"HEADING\",\"A_A\",\"A_B\"\r\n\"UNIT\",\"\",\"\"\r\n\"TYPE\",\"X\",\"X\"\r\n";
  // Line numbers count blank lines. In the second case the rows are DATA 1, blank 2, UNIT 3, GROUP
  // AAAA 4, its header on 5 to 7, DATA 8 and GROUP BBBB 9; BBBB's no-data, UNIT and TYPE findings
  // point at its GROUP line, while its HEADING finding has no line at all. A GROUP row ending in a
  // trailing comma draws nothing, and a TYPE row with no UNIT row is only reported as lacking
  // UNIT.
  const Case cases[] = {
      {"\"GROUP\",\"AAAA\"\r\n" + head + "\"DATA\",\"1\",\"2\"\r\n", {}},
      // Rows before the first GROUP; the pass ends at it.
      {"\"DATA\",\"1\"\r\n\r\n\"UNIT\"\r\n\"GROUP\",\"AAAA\"\r\n" + head + "\"DATA\",\"1\",\"2\"\r\n\"GROUP\",\"BBBB\"\r\n",
       {k2 + "1||DATA row before any GROUP \u2014 every header and data row must belong to a GROUP.",
        k2 + "3||UNIT row before any GROUP \u2014 every header and data row must belong to a GROUP.",
        k2 + "9|BBBB|" + kNoData, k2b + "9|BBBB|UNIT row missing from group.",
        k2b + "9|BBBB|TYPE row missing from group.", k4 + "-|BBBB|HEADING row missing from group."}},
      // Field counts; the GROUP row's own fields.
      {"\"GROUP\",\"AAAA\",\"x\"\r\n\"HEADING\",\"A_A\",\"A_B\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"X\",\"X\",\"X\"\r\n"
       "\"DATA\",\"1\"\r\n\"DATA\",\"1\",\"2\"\r\n\"DATA\",\"1\",\"2\",\"3\"\r\n",
       {k4 + "1|AAAA|GROUP row has more than one data field (only the group name is allowed).",
        k4 + "3|AAAA|UNIT row field count does not match the HEADING row.",
        k4 + "4|AAAA|TYPE row field count does not match the HEADING row.",
        k4 + "5|AAAA|DATA row field count does not match the HEADING row.",
        k4 + "7|AAAA|DATA row field count does not match the HEADING row."}},
      {"\"GROUP\"\r\n" + head + "\"DATA\",\"1\",\"2\"\r\n",
       {k4 + "1||GROUP row is malformed (missing the group name)."}},
      {"\"GROUP\",\"AAAA\",\r\n" + head + "\"DATA\",\"1\",\"2\"\r\n", {}},
      // Misplaced UNIT (a blank line between) and a TYPE right below it.
      {"\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"A_A\"\r\n\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"X\"\r\n\"DATA\",\"1\"\r\n",
       {k2b + "4|AAAA|UNIT row is misplaced \u2014 it must be immediately below the HEADING row."}},
      {"\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"A_A\"\r\n\"UNIT\",\"\"\r\n\"DATA\",\"1\"\r\n\"TYPE\",\"X\"\r\n",
       {k2b + "5|AAAA|TYPE row is misplaced \u2014 it must be immediately below the UNIT row."}},
      // TYPE without UNIT is never misplaced; UNIT without HEADING neither.
      {"\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"A_A\"\r\n\"DATA\",\"1\"\r\n\"TYPE\",\"X\"\r\n",
       {k2b + "1|AAAA|UNIT row missing from group."}},
      {"\"GROUP\",\"AAAA\"\r\n\"UNIT\",\"\"\r\n\"TYPE\",\"X\"\r\n\"DATA\",\"1\"\r\n",
       {k4 + "-|AAAA|HEADING row missing from group."}},
      {"\"GROUP\",\"AAAA\"\r\n\"HEADING\",\"A_A\"\r\n\"TYPE\",\"X\"\r\n",
       {k2 + "1|AAAA|" + kNoData, k2b + "1|AAAA|UNIT row missing from group."}},
  };
  // The document text goes into the failure message so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST(Structure, Terminators) {
  // Lines: 1 ends in a bare LF, 2 is an empty LF line, 3 ends in a bare CR, which still ends the
  // line, UNIT and TYPE are 4 and 5, and DATA on 6 has no terminator; only Rule 2a fires, once per
  // such line.
  EXPECT_EQ(run("\"GROUP\",\"AAAA\"\n\n\"HEADING\",\"A_A\"\r\"UNIT\",\"\"\r\n\"TYPE\",\"X\"\r\n\"DATA\",\"1\""),
            (std::vector<std::string>{k2a + "1||" + kNoCrLf, k2a + "2||" + kNoCrLf, k2a + "3||" + kNoCrLf,
                                      k2a + "6||" + kNoCrLf}));
}

}  // namespace
}  // namespace borelith
