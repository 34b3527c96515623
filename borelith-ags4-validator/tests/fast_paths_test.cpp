// The validator's quick answers against the long way round, on random
// documents: a record the reader marked plain skips the line-format scan,
// and the key-tuple table replaced tables of copied tuples. Each must give
// exactly what the long way gives.
#include "lookup_indexes_internal.h"
#include "rule_test_support.h"

#include <borelith/validator/validate.h>

#include <map>
#include <random>
#include <set>

namespace borelith {
namespace {

using testing::all_findings;
using testing::parse_text;

// A document of the groups the rules look at, with values drawn from small
// pools so that keys repeat, parents go missing, links miss and dates fail,
// and with malformed records here and there.
std::string random_document(std::mt19937& rng) {
  // Draws one entry uniformly from a pool; repeating an entry weights it, as the line-ending pool
  // does for CRLF.
  auto pick = [&](std::initializer_list<const char*> pool) {
    return std::string(pool.begin()[rng() % pool.size()]);
  };
  // True with a chance of p in a hundred.
  auto pct = [&](unsigned p) { return rng() % 100 < p; };
  std::string out;
  // Five documents in a hundred begin with a fixed three-byte prefix before the first record.
  if (pct(5)) out += "\xEF\xBB\xBF";
  auto record = [&](std::vector<std::string> fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += ',';
      std::string f = fields[i];
      // Fields are normally quoted with inner quotes doubled. Two percent are written bare and one
      // inner quote in ten stays single, which yields malformed records.
      if (pct(2)) {
        line += f;  // not enclosed
        continue;
      }
      std::string quoted;
      for (char c : f) {
        quoted += c;
        if (c == '"' && !pct(10)) quoted += '"';  // now and then left single
      }
      line += '"' + quoted + '"';
    }
    // Two percent of records get trailing junk. The ending is CRLF three times in five, else a
    // bare LF or a bare CR.
    if (pct(2)) line += pick({",", " ", "\"", ",\"x"});
    out += line + pick({"\r\n", "\r\n", "\r\n", "\n", "\r"});
    // Three percent of records are followed by a stray line: blank, spaces only, an unknown row
    // type, or a short DATA row.
    if (pct(3)) out += pick({"\r\n", " \r\n", "\"GARBAGE\"\r\n", "\"DATA\",\"orphan\"\r\n"});
  };
  // Writes a group's GROUP, HEADING, UNIT and TYPE records, putting each row-type label in front
  // of the fields given.
  auto group = [&](std::string code, std::vector<std::string> headings, std::vector<std::string> units,
                   std::vector<std::string> types) {
    record({"GROUP", code});
    headings.insert(headings.begin(), "HEADING");
    units.insert(units.begin(), "UNIT");
    types.insert(types.begin(), "TYPE");
    record(headings);
    record(units);
    record(types);
  };
  group("PROJ", {"PROJ_ID"}, {""}, {"ID"});
  record({"DATA", "P1"});
  group("TRAN", {"TRAN_AGS", "TRAN_DLIM", "TRAN_RCON"}, {"", "", ""}, {"X", "X", "X"});
  record({"DATA", pick({"4.1.1", "4.0.4", "4.2"}), "|", "+"});
  group("UNIT", {"UNIT_UNIT"}, {""}, {"X"});
  for (const char* u : {"m", "yyyy-mm-dd", "yyyy-mm-ddThh:mm"}) record({"DATA", u});
  group("TYPE", {"TYPE_TYPE"}, {""}, {"X"});
  for (const char* t : {"ID", "X", "2DP", "DT", "PA", "RL"}) record({"DATA", t});
  group("ABBR", {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"}, {"", "", ""}, {"X", "X", "X"});
  record({"DATA", "LOCA_TYPE", "CP", "Cable percussion (shell and auger)"});
  record({"DATA", "LOCA_TYPE", "RC", "Rotary cored"});
  group("LOCA", {"LOCA_ID", "LOCA_TYPE", "LOCA_GL", "LOCA_STAR"}, {"", "", "m", "yyyy-mm-dd"},
        {"ID", "PA", "2DP", "DT"});
  // Location ids repeat and include blank, spaced, non-ASCII and quoted ones, so keys duplicate
  // and links miss.
  auto loca_id = [&] { return pick({"BH1", "BH2", "BH3", "BH4", "BH 5", "", "BH\xC3\xA9", "BH\"6"}); };
  // rng() % 8 rows are written, so a group may have no data rows.
  for (int r = rng() % 8; r > 0; --r) {
    record({"DATA", loca_id(), pick({"CP", "RC", "XX", "cp", "CP+RC", ""}), pick({"1.00", "1.0", "x", "-2.50"}),
            pick({"2021-02-28", "2021-02-29", "2020-02-29", "2021-13-01", "", "1677-01-01"})});
  }
  group("SAMP", {"LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "SAMP_DTIM", "SAMP_LINK"},
        {"", "m", "", "", "", "yyyy-mm-ddThh:mm", ""}, {"ID", "2DP", "X", "PA", "ID", "DT", "RL"});
  for (int r = rng() % 12; r > 0; --r) {
    std::string line1 = pick({"1.00", "1.50", "2.00", "x"});
    // Every SAMP DATA row carries one field beyond the seven headings, empty two times in three.
    record({"DATA", loca_id(), line1, pick({"1", "2"}), pick({"B", "D"}), pick({"S1", "S2", "S3", ""}),
            pick({"2021-06-30T12:00", "2021-06-30T24:00", "2021-06-30", ""}),
            pick({"", "LOCA|BH1", "LOCA|BH9", "LOCA|BH1+LOCA|BH2", "LOCA", "GEOL|BH1|0.00", "SAMP|BH1|1.00"}),
            pick({"", "", "excess"})});
  }
  // GEOL appears in about half the documents, and its descriptions include a quote and a line
  // break inside a field.
  if (pct(50)) {
    group("GEOL", {"LOCA_ID", "GEOL_TOP", "GEOL_BASE", "GEOL_DESC"}, {"", "m", "m", ""}, {"ID", "2DP", "2DP", "X"});
    for (int r = rng() % 8; r > 0; --r) {
      record({"DATA", loca_id(), pick({"0.00", "1.00", "1.0"}), pick({"1.00", "2.00"}),
              pick({"CLAY", "\"SAND\" with\r\nbreak", "caf\xC3\xA9", "\xE2\x80\x94 x"})});
    }
  }
  return out;
}

// The same document with every record judged from its text.
ParsedFile without_plain_marks(ParsedFile doc) {
  // doc is taken by value, so the caller's document keeps its marks.
  for (LineRecord& rec : doc.lines) rec.plain = false;
  return doc;
}

TEST(FastPaths, PlainRecordsGiveTheFindingsTheirTextGives) {
  std::mt19937 rng(2026);
  CheckOptions options;
  options.include_warnings = true;
  options.include_fyi = true;
  std::size_t plain = 0, findings = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::string text = random_document(rng);
    const ParsedFile doc = parse_text(text);
    if (doc.lines.empty()) continue;
    for (const LineRecord& rec : doc.lines) plain += rec.plain;
    // Both runs see the same parsed document, differing only in the plain marks, so any difference
    // in findings comes from the quick path.
    auto fast = validate(doc, options, nullptr);
    auto slow = validate(without_plain_marks(doc), options, nullptr);
    // Both runs must fail or both succeed; a failed run ends the trial without comparing findings.
    ASSERT_EQ(fast.has_value(), slow.has_value()) << text;
    if (!fast) continue;
    const auto got = all_findings(fast->findings);
    ASSERT_EQ(got, all_findings(slow->findings)) << text;
    findings += got.size();
  }
  EXPECT_GT(plain, 10000u);  // the quick answer was taken, and often
  // The random documents must produce many findings, so that agreement is not trivially empty.
  EXPECT_GT(findings, 4000u);
}

// The tuples of a group's rows under `columns`, copied, as the tables of
// copied tuples saw them: a missing cell is the empty text.
std::vector<std::vector<std::string>> copied_tuples(const ParsedGroup& g, const std::vector<std::uint32_t>& columns) {
  std::vector<std::vector<std::string>> out;
  for (const ParsedRow& row : g.rows) {
    std::vector<std::string> t;
    // A kNoColumn entry gives the empty text for every row.
    for (std::uint32_t c : columns) t.emplace_back(c == detail::kNoColumn ? "" : cell_text(g, row, c).value_or(""));
    out.push_back(std::move(t));
  }
  return out;
}

TEST(FastPaths, KeyTupleTableCountsAsCopiedTuplesDo) {
  std::mt19937 rng(17);
  std::size_t repeated = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const ParsedFile doc = parse_text(random_document(rng));
    for (const auto& [code, g] : doc.groups) {
      const std::uint32_t width = 1 + rng() % 3;
      std::vector<std::uint32_t> columns;
      // One column in five is kNoColumn; the rest index 0 to 7, which can lie past a group's
      // width.
      for (std::uint32_t i = 0; i < width; ++i) columns.push_back(rng() % 5 == 0 ? detail::kNoColumn : rng() % 8);
      const detail::TupleCounts counts(g, columns);
      const auto tuples = copied_tuples(g, columns);
      std::map<std::vector<std::string>, std::uint32_t> reference;
      // first keeps each tuple's earliest row, because emplace does not overwrite an existing key.
      std::map<std::vector<std::string>, std::size_t> first;
      for (std::size_t r = 0; r < tuples.size(); ++r) {
        ++reference[tuples[r]];
        first.emplace(tuples[r], r);
      }
      ASSERT_EQ(counts.distinct(), reference.size());
      for (std::size_t r = 0; r < tuples.size(); ++r) {
        EXPECT_EQ(counts.count_of_row(r), reference[tuples[r]]);
        EXPECT_EQ(counts.first_of_row(r), first[tuples[r]]);
        const std::vector<std::string_view> asked(tuples[r].begin(), tuples[r].end());
        // count_of looks up a tuple given as views and must agree with the row's own count.
        EXPECT_EQ(counts.count_of(asked), reference[tuples[r]]);
        repeated += reference[tuples[r]] > 1;
      }
      const std::vector<std::string_view> absent(width, "absent from every row");
      // A tuple found in no row counts zero, and so does one of the wrong width.
      EXPECT_EQ(counts.count_of(absent), 0u);
      EXPECT_EQ(counts.count_of(std::vector<std::string_view>(width + 1)), 0u);

      // The distinct texts of one column, in the order they first occur.
      const std::uint32_t column = rng() % 8;
      std::vector<std::string> seen;
      std::set<std::string> known;
      for (const auto& t : copied_tuples(g, {column})) {
        if (known.insert(t[0]).second) seen.push_back(t[0]);
      }
      // distinct_cells is compared against first-occurrence order, not sorted order.
      const std::vector<std::string_view> distinct = detail::distinct_cells(g, column);
      EXPECT_EQ(std::vector<std::string>(distinct.begin(), distinct.end()), seen);
    }
  }
  // Duplicate tuples must be common, so the counts above are tested beyond one.
  EXPECT_GT(repeated, 1000u);
}

}  // namespace
}  // namespace borelith
