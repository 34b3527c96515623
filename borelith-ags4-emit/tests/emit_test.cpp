// The emitter end to end: the group writer and the document it builds, the
// document writer with DICT pruning, the synthesised metadata groups, the
// verdict's three modes, and the merge's entry.
#include <borelith/emit/emit.h>
#include <borelith/parse/reader.h>
#include <borelith/reference/group_registry.h>
#include <gtest/gtest.h>

#include "emit_test_support.h"
#include "record_layout.h"
#include "same_document.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace borelith {

// Writes the builder's private limit_ directly. The write-failure test uses this to shrink the
// space to 40 so that one small group overruns it.
struct BuilderLimitForTests {
  static void set(DocumentBuilder& b, std::uint64_t limit) { b.limit_ = limit; }
};

namespace {

using testing::column_cells;
using testing::matrix;
using testing::Rows;
using testing::write_groups;
using testing::written_text;

// The codes come back in the order the groups appear in the document, which is what the order
// assertions below compare against.
std::vector<std::string> codes_of(const ParsedFile& doc) { return doc.group_order; }

// ---- the document the writer builds equals the parse of what it wrote -------

std::string slurp(const std::filesystem::path& path) {
  // The file is opened in binary mode so CRLF line ends reach the parser byte for byte, with no
  // newline translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A parsed document's groups as matrices; line breaks inside cells, which
// no AGS4 output can carry, become spaces.
std::vector<GroupMatrix> matrices_of(const ParsedFile& doc) {
  // Sample files may hold line breaks inside quoted cells, and the writer refuses those. Folding
  // each CR and LF to a space lets every parsed sample be written back.
  auto fold = [](std::string s) {
    for (char& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    return s;
  };
  std::vector<GroupMatrix> out;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup& g = *doc.group(code);
    GroupMatrix m;
    m.code = fold(code);
    for (const auto& h : g.headings) m.headings.push_back(fold(h));
    for (const auto& u : g.units) m.units.push_back(fold(u));
    for (const auto& t : g.types) m.types.push_back(fold(t));
    for (const ParsedRow& row : g.rows) {
      // Passing row.count gives as many texts as the row actually held, so ragged rows stay ragged
      // in the matrix.
      std::vector<std::string> cells = row_texts(g, row, row.count);
      for (auto& c : cells) c = fold(std::move(c));
      m.rows.push_back(std::move(cells));
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Groups as a caller might hand them: quotes, commas, non-ASCII text,
// ragged rows, groups without headings or rows, codes repeated.
std::vector<GroupMatrix> random_groups(std::mt19937& rng) {
  // The pieces include quotes, commas, tabs, the empty text and multi-byte UTF-8 sequences, but no
  // CR or LF, so no random group is refused for a line break.
  const std::vector<std::string> alphabet = {"a", "B", "1", ".", " ", "\"", "\xC3\xA9", ",", "", "\xE2\x80\xA8", "\t"};
  // DICT and TRAN are among the codes, so pruning and the rule that the caller's TRAN wins also
  // meet random input.
  const std::vector<std::string> codes = {"LOCA", "GEOL", "XUSR", "DICT", "TRAN", "PROJ"};
  auto text = [&] {
    std::string s;
    // A count of 0 to 4 pieces is drawn, and a draw of 0 yields an empty text.
    for (int n = rng() % 5; n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  std::vector<GroupMatrix> groups;
  for (int g = 1 + rng() % 5; g > 0; --g) {
    GroupMatrix m;
    m.code = codes[rng() % codes.size()];
    for (int c = rng() % 5; c > 0; --c) m.headings.push_back(m.code + "_" + text());
    // There is one unit per heading plus, half the time, one surplus unit.
    for (std::size_t c = 0; c < m.headings.size() + rng() % 2; ++c) m.units.push_back(text());
    // rng() is drawn again on every pass, so the loop can stop one short. The types then number
    // the headings or one fewer.
    for (std::size_t c = 0; c + rng() % 2 < m.headings.size(); ++c) m.types.push_back(rng() % 2 ? "X" : text());
    for (int r = rng() % 6; r > 0; --r) {
      std::vector<std::string> row;
      // The bound is drawn again on each pass, so row lengths scatter around the heading count and
      // produce both short and long rows.
      for (std::size_t c = 0; c < m.headings.size() + 1 - rng() % 3; ++c) row.push_back(text());
      m.rows.push_back(std::move(row));
    }
    groups.push_back(std::move(m));
  }
  return groups;
}

// The document the builder made while writing must equal a fresh parse of the written bytes under
// default parse options. SCOPED_TRACE tags any failure with the document's name.
void expect_builder_matches_reader(std::vector<GroupMatrix> groups, const EmitOptions& options,
                                   const std::string& name) {
  SCOPED_TRACE(name);
  auto written = write_groups(std::move(groups), options);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  auto parsed = parse_ags4(written_text(*written), ParseOptions{});
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  testing::expect_same_document(written->doc, *parsed);
}

// Five sample files and forty random documents are each written twice: once under default options
// and once with every option switched on.
TEST(BuiltDocument, EqualsTheParseOfTheWrittenBytes) {
  std::vector<std::pair<std::string, std::vector<GroupMatrix>>> documents;
  for (const char* path : {"../samples/site-investigation.ags", "../tests/fixtures/northfield-relief-road.ags",
                           "../borelith-ags4-validator/tests/golden/every_rule.ags",
                           "../borelith-ags4-validator/tests/golden/several_rules.ags",
                           "../borelith-ags4-validator/tests/golden/empty_link_marks.ags"}) {
    ParseOptions o;
    o.allow_replacement = true;
    auto doc = parse_ags4(slurp(path), o);
    ASSERT_TRUE(doc.has_value()) << path;
    documents.emplace_back(path, matrices_of(*doc));
  }
  // A fixed seed makes the forty random documents the same on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) documents.emplace_back("random " + std::to_string(i), random_groups(rng));

  EmitOptions plain;
  EmitOptions everything;
  everything.row_order = RowOrder::Key;
  everything.dict_rows = DictRows::Prune;
  everything.synthesise_metadata = true;
  // The producer and description values hold a quote and a comma, so the synthesised TRAN row
  // needs escaping.
  everything.tran = TranStamp{"1", "2024-01-31", "P \"q\"", "R", "S", "d,e", std::nullopt};
  for (const auto& [name, groups] : documents) {
    expect_builder_matches_reader(groups, plain, name);
    expect_builder_matches_reader(groups, everything, name + ", key order, pruned, synthesised");
  }
}

// ---- the group writer ----------------------------------------------------------

TEST(GroupWriter, WritesRecordsByTheOneRule) {
  // The span writer's bytes and refusals are the record writer's.
  std::mt19937 rng(11);
  // Even trials draw only from the first six pieces, which hold no line break. Odd trials draw
  // from all of them, CR and LF included, so roughly half the trials exercise the refusal path.
  const std::vector<std::string> pieces = {"a", "\"", "\"\"", "", ",", "\xC3\xA9", "\r", "\n", " ", "DATA", "\xE2\x80\xA8"};
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<std::string> texts;
    for (int f = rng() % 6; f > 0; --f) {
      std::string field;
      for (int n = rng() % 4; n > 0; --n) field += pieces[rng() % (trial % 2 ? pieces.size() : 6)];
      texts.push_back(field);
    }
    const std::vector<std::string_view> fields(texts.begin(), texts.end());
    // Both buffers start with "before", so the check covers appending after existing text. The
    // outputs are compared before the refusal branch, so a refusal must also leave the two buffers
    // identical.
    std::string expected = "before";
    BufferSink sink(expected);
    auto by_rule = write_quoted_record(sink, fields);
    std::string actual = "before";
    std::vector<FieldSpan> spans;
    auto by_spans = detail::lay_out_record<std::string_view>(actual, fields, &spans);
    ASSERT_EQ(by_rule.has_value(), by_spans.has_value());
    EXPECT_EQ(actual, expected);
    if (!by_rule) {
      EXPECT_EQ(by_spans.error(), by_rule.error());
      continue;
    }
    // There is one span for each field after the tag, and no spans for an empty record.
    ASSERT_EQ(spans.size(), fields.empty() ? 0 : fields.size() - 1);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      // Each span covers one field's escaped text. Unescaping it must give back the input field,
      // and doubled must be set exactly when that field holds a quote.
      EXPECT_EQ(unescape_field(std::string_view(actual).substr(spans[i].start, spans[i].end - spans[i].start)),
                fields[i + 1]);
      EXPECT_EQ(spans[i].doubled, fields[i + 1].find('"') != std::string_view::npos);
    }
    // The second member of the result is the offset where the record's CRLF begins.
    EXPECT_EQ(actual.substr(by_spans->second, 2), "\r\n");
  }
}

TEST(GroupWriter, RecordsAndSeparators) {
  // Group A has one unit and no types, which the output fills with "" and "X" per column. Its rows
  // are of differing lengths. Group B has a surplus unit, which is dropped, and no rows.
  GroupMatrix a = matrix("A", {"A_X", "A_Y"}, {{"1", "say \"hi\""}, {"short"}, {"l", "o", "ng"}});
  a.units = {"m"};
  a.types = {};
  GroupMatrix b = matrix("B", {"B_X"}, {});
  b.units = {"kPa", "surplus"};
  b.types = {"2DP"};
  auto written = write_groups({a, b}, EmitOptions{});
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written_text(*written),
            "\"GROUP\",\"A\"\r\n\"HEADING\",\"A_X\",\"A_Y\"\r\n\"UNIT\",\"m\",\"\"\r\n\"TYPE\",\"X\",\"X\"\r\n"
            "\"DATA\",\"1\",\"say \"\"hi\"\"\"\r\n\"DATA\",\"short\"\r\n\"DATA\",\"l\",\"o\",\"ng\"\r\n"
            "\r\n"
            "\"GROUP\",\"B\"\r\n\"HEADING\",\"B_X\"\r\n\"UNIT\",\"kPa\"\r\n\"TYPE\",\"2DP\"\r\n");
  const ParsedFile& doc = written->doc;
  EXPECT_EQ(column_cells(doc, "A", "A_Y"), (std::vector<std::string>{"say \"hi\"", "<none>", "o"}));
  // Lines count from the first GROUP record; the separator is line 8.
  EXPECT_EQ(doc.group(std::string("A"))->group_line, 1u);
  EXPECT_EQ(doc.lines[7].line, 8u);
  EXPECT_EQ(doc.group(std::string("B"))->group_line, 9u);
}

TEST(GroupWriter, GroupWithoutHeadings) {
  auto written = write_groups({matrix("XNON", {}, {{}})}, EmitOptions{});
  ASSERT_TRUE(written.has_value());
  // A row with no cells is still written, as a bare "DATA" record.
  EXPECT_EQ(written_text(*written), "\"GROUP\",\"XNON\"\r\n\"HEADING\"\r\n\"UNIT\"\r\n\"TYPE\"\r\n\"DATA\"\r\n");
}

TEST(GroupWriter, LineBreaksAreRefusedWithTheirField) {
  const DictView view{DictVersion::V4_1_1};
  const EmitOptions options;
  EmitState state(options, view);
  ASSERT_TRUE(write_group(state, matrix("LOCA", {"LOCA_ID"}, {{"BH1"}})).has_value());
  const std::size_t before = state.builder.text.size();
  // The group code holds a line feed. Field indices count the tag as 0, so the code is field 1 of
  // the GROUP record.
  auto refused = write_group(state, matrix("LO\nCA", {"LOCA_ID"}, {}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), EmitError::embedded_newline("GROUP", 1));
  // The separator stands; nothing of the refused record does.
  EXPECT_EQ(state.builder.text.substr(before), "\r\n");

  auto cell = write_groups({matrix("LOCA", {"LOCA_ID", "LOCA_TYPE", "LOCA_REM"}, {{"BH1", "CP", "a\r\nb"}})},
                           EmitOptions{});
  ASSERT_FALSE(cell.has_value());
  // The refused cell is the third after the tag, so it is field 3.
  EXPECT_EQ(cell.error(), EmitError::embedded_newline("DATA", 3));
}

TEST(GroupWriter, OutputBeyondTheSpanSpaceIsAWriteFailure) {
  const DictView view{DictVersion::V4_1_1};
  const EmitOptions options;
  EmitState state(options, view);
  // A limit of 40 bytes is too small for this group's records, so writing fails with TooLarge.
  BuilderLimitForTests::set(state.builder, 40);
  auto refused = write_group(state, matrix("LOCA", {"LOCA_ID"}, {{"BH1"}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "ags4 emit: write failed: verdict record: TooLarge");
}

// ---- the document writer --------------------------------------------------------

TEST(DocumentWriter, NoGroupsNoDocument) {
  // With no groups there is nothing to parse, so building the verdict fails. With synthesis
  // switched on, a lone TYPE group holding X is produced instead.
  auto none = write_groups({}, EmitOptions{});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(),
            "ags4 emit: building the output's verdict failed: not a parseable AGS4 file: no GROUP rows found");
  EmitOptions synthesise;
  synthesise.synthesise_metadata = true;
  auto typed = write_groups({}, synthesise);
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(codes_of(typed->doc), (std::vector<std::string>{"TYPE"}));
  EXPECT_EQ(column_cells(typed->doc, "TYPE", "TYPE_TYPE"), (std::vector<std::string>{"X"}));
}

GroupMatrix dict_group(Rows rows) {
  return matrix("DICT", {"DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT"}, std::move(rows));
}

EmitOptions prune() {
  EmitOptions o;
  o.dict_rows = DictRows::Prune;
  return o;
}

// Under Prune the DICT group moves after the other groups. Its kept rows stay in input order, and
// "Group" counts as a group row while "groups" does not.
TEST(DocumentWriter, PruningKeepsWhatDefinesTheOutput) {
  const GroupMatrix dict = dict_group({
      {"GROUP", "LOCA", "", ""},                // a standard group: dropped
      {"HEADING", "LOCA", "LOCA_XTRA", "OTHER"},  // used by LOCA: kept
      {"HEADING", "PROJ", "PROJ_ID", "KEY"},     // a standard heading: dropped
      {"HEADING", "XXXX", "XXXX_ABC", "OTHER"},  // XXXX absent, its heading used elsewhere: kept
      {"HEADING", "XXXX", "XXXX_DEF", "OTHER"},  // used nowhere: dropped
      {"Group", "XUSR", "", ""},                 // a present user group: kept
      {"groups", "XNOT", "", ""},                // not a group row, no heading: kept
      {"GROUP", "XABS", "", ""},                 // absent: dropped
      {"HEADING", "", "X_Y", ""},                // no DICT_GRP: kept
  });
  auto written = write_groups({dict, matrix("LOCA", {"LOCA_ID", "LOCA_XTRA"}, {{"BH1", "1"}}),
                               matrix("XUSR", {"XUSR_ID", "XXXX_ABC"}, {{"1", "2"}})},
                              prune());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(codes_of(written->doc), (std::vector<std::string>{"LOCA", "XUSR", "DICT"}));
  EXPECT_EQ(column_cells(written->doc, "DICT", "DICT_GRP"),
            (std::vector<std::string>{"LOCA", "XXXX", "XUSR", "XNOT", ""}));
  EXPECT_EQ(column_cells(written->doc, "DICT", "DICT_HDNG"),
            (std::vector<std::string>{"LOCA_XTRA", "XXXX_ABC", "", "", "X_Y"}));
}

// The only row here defines a standard heading, and Prune drops it.
TEST(DocumentWriter, ADictGroupOfDroppedRows) {
  const GroupMatrix dict = dict_group({{"HEADING", "PROJ", "PROJ_ID", "KEY"}});
  // A non-standard heading is present: the group is written whole.
  auto whole = write_groups({dict, matrix("LOCA", {"LOCA_ID", "LOCA_XTRA"}, {})}, prune());
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(column_cells(whole->doc, "DICT", "DICT_HDNG"), (std::vector<std::string>{"PROJ_ID"}));
  // Every present heading is standard: no DICT group at all.
  auto none = write_groups({dict, matrix("LOCA", {"LOCA_ID"}, {})}, prune());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(codes_of(none->doc), (std::vector<std::string>{"LOCA"}));
  // Without a DICT_GRP column: written unchanged after the other groups.
  auto unchanged = write_groups({matrix("DICT", {"DICT_HDNG"}, {{"PROJ_ID"}}), matrix("LOCA", {"LOCA_ID"}, {})},
                                prune());
  ASSERT_TRUE(unchanged.has_value());
  // Without DICT_GRP nothing can be filtered, but the group still moves after the others.
  EXPECT_EQ(codes_of(unchanged->doc), (std::vector<std::string>{"LOCA", "DICT"}));
  // Keep: in its place, unfiltered.
  auto kept = write_groups({dict, matrix("LOCA", {"LOCA_ID"}, {})}, EmitOptions{});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(codes_of(kept->doc), (std::vector<std::string>{"DICT", "LOCA"}));
}

// ---- metadata synthesis ----------------------------------------------------------

EmitOptions synthesise(std::optional<TranStamp> stamp = std::nullopt) {
  EmitOptions o;
  o.synthesise_metadata = true;
  o.tran = std::move(stamp);
  return o;
}

// The stamp has neither a description nor remarks.
const TranStamp kStamp{"1", "2024-01-31", "Producer", "Recipient", "Final", std::nullopt, std::nullopt};

// Units and TYPEs are gathered from every group, trimmed, stripped of duplicates and blanks, and
// sorted by bytes. LOCA's " m ", GEOL's "m" and the PU cell " m " all become one "m", and " DT "
// becomes "DT". The PU column's own unit text "UNIT" is not listed, but its cells are.
TEST(Metadata, UnitsAndTypesInByteOrder) {
  GroupMatrix loca = matrix("LOCA", {"LOCA_ID", "LOCA_NATE", "LOCA_XTRA", "LOCA_UNIT"},
                            {{"BH1", "1.00", "x", "mm"}, {"BH2", "2.00", "y", " m "}, {"BH3"}},
                            {"ID", "2DP", "X", "PU"});
  loca.units = {"", " m ", "kPa", "UNIT"};
  GroupMatrix geol = matrix("GEOL", {"GEOL_TOP"}, {}, {" DT "});
  geol.units = {"m"};
  auto written = write_groups({loca, geol}, synthesise());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(codes_of(written->doc), (std::vector<std::string>{"LOCA", "GEOL", "UNIT", "TYPE"}));
  EXPECT_EQ(column_cells(written->doc, "UNIT", "UNIT_UNIT"), (std::vector<std::string>{"kPa", "m", "mm"}));
  EXPECT_EQ(column_cells(written->doc, "UNIT", "UNIT_DESC"), (std::vector<std::string>{"kPa", "m", "mm"}));
  EXPECT_EQ(column_cells(written->doc, "TYPE", "TYPE_TYPE"), (std::vector<std::string>{"2DP", "DT", "ID", "PU", "X"}));
}

// The caller's TYPE group stays exactly as given, even though it lacks LOCA's ID, and no second
// TYPE group is added.
TEST(Metadata, CallerGroupsAreNotReplaced) {
  auto written = write_groups({matrix("TYPE", {"TYPE_TYPE", "TYPE_DESC"}, {{"X", "text"}}),
                               matrix("LOCA", {"LOCA_ID"}, {{"BH1"}}, {"ID"})},
                              synthesise());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(codes_of(written->doc), (std::vector<std::string>{"TYPE", "LOCA"}));
  EXPECT_EQ(column_cells(written->doc, "TYPE", "TYPE_TYPE"), (std::vector<std::string>{"X"}));
}

// Cells of PA columns are split at "+", and blank cells give no code. The resulting codes are
// sorted, and each description is the dictionary's entry for that code or, failing that, the code
// itself.
TEST(Metadata, AbbreviationsSplitAtTheConcatenator) {
  const GroupMatrix samp = matrix("SAMP", {"LOCA_ID", "SAMP_TYPE"}, {{"BH1", "U"}, {"BH1", "U+B"}, {"BH1", ""}},
                                  {"ID", "PA"});
  auto plain = write_groups({samp}, synthesise());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(column_cells(plain->doc, "ABBR", "ABBR_CODE"), (std::vector<std::string>{"B", "U"}));
  const DictView view{DictVersion::V4_1_1};
  const auto described = [&](std::string_view code) {
    const auto d = abbreviation_def(view, "SAMP_TYPE", code);
    return std::string(d ? *d : code);
  };
  EXPECT_EQ(column_cells(plain->doc, "ABBR", "ABBR_DESC"), (std::vector<std::string>{described("B"), described("U")}));

  // The caller's TRAN names ";" as the concatenator.
  const GroupMatrix tran = matrix("TRAN", {"TRAN_ISNO", "TRAN_RCON"}, {{"1", " ; "}});
  const GroupMatrix xsmp = matrix("XSMP", {"XSMP_CODE"}, {{"A;B"}, {"C+D"}}, {"PA"});
  auto semicolon = write_groups({tran, xsmp}, synthesise());
  ASSERT_TRUE(semicolon.has_value());
  EXPECT_EQ(column_cells(semicolon->doc, "ABBR", "ABBR_CODE"), (std::vector<std::string>{"A", "B", "C+D"}));
  // A blank TRAN_RCON leaves "+".
  auto blank = write_groups({matrix("TRAN", {"TRAN_RCON"}, {{" "}}), xsmp}, synthesise());
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(column_cells(blank->doc, "ABBR", "ABBR_CODE"), (std::vector<std::string>{"A;B", "C", "D"}));
}

TEST(Metadata, TranFromTheStamp) {
  TranStamp stamp = kStamp;
  stamp.description = "desc";
  auto written = write_groups({matrix("LOCA", {"LOCA_ID"}, {{"BH1"}}, {"ID"})}, synthesise(stamp));
  ASSERT_TRUE(written.has_value());
  // TRAN is synthesised right after the caller's groups. UNIT and TYPE follow it, because they
  // also cover TRAN's own columns.
  EXPECT_EQ(codes_of(written->doc), (std::vector<std::string>{"LOCA", "TRAN", "UNIT", "TYPE"}));
  const ParsedGroup& tran = *written->doc.group(std::string("TRAN"));
  EXPECT_EQ(tran.headings.size(), 9u);  // eight, and the description
  EXPECT_EQ(column_cells(written->doc, "TRAN", "TRAN_AGS"), (std::vector<std::string>{"4.1.1"}));
  EXPECT_EQ(column_cells(written->doc, "TRAN", "TRAN_DESC"), (std::vector<std::string>{"desc"}));
  EXPECT_EQ(column_cells(written->doc, "TRAN", "TRAN_RCON"), (std::vector<std::string>{"+"}));
  // Its units and TYPEs are defined too.
  EXPECT_EQ(column_cells(written->doc, "UNIT", "UNIT_UNIT"), (std::vector<std::string>{"yyyy-mm-dd"}));
  EXPECT_EQ(column_cells(written->doc, "TYPE", "TYPE_TYPE"), (std::vector<std::string>{"DT", "ID", "X"}));
  // Columns in the edition's dictionary order.
  std::vector<std::string> order;
  for (std::string_view h : group_heading_order(DictView{DictVersion::V4_1_1}, "TRAN")) {
    if (std::find(tran.headings.begin(), tran.headings.end(), h) != tran.headings.end()) order.emplace_back(h);
  }
  EXPECT_EQ(tran.headings, order);
}

// With synthesis off, the stamp still yields a TRAN group, but no UNIT or TYPE group.
TEST(Metadata, AStampIsWrittenWithoutSynthesisUnlessTheCallerGaveTran) {
  // A complete stamp is no longer dropped when synthesis is off.
  EmitOptions stamped;
  stamped.tran = kStamp;
  auto written = write_groups({matrix("LOCA", {"LOCA_ID"}, {{"BH1"}})}, stamped);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(codes_of(written->doc), (std::vector<std::string>{"LOCA", "TRAN"}));
  EXPECT_EQ(column_cells(written->doc, "TRAN", "TRAN_PROD"), (std::vector<std::string>{"Producer"}));
  // The caller's own TRAN wins.
  auto own = write_groups({matrix("TRAN", {"TRAN_ISNO"}, {{"7"}})}, stamped);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(codes_of(own->doc), (std::vector<std::string>{"TRAN"}));
  EXPECT_EQ(column_cells(own->doc, "TRAN", "TRAN_ISNO"), (std::vector<std::string>{"7"}));
  // A stamp value holding a line break is refused where the TRAN row is written.
  stamped.tran->recipient = "a\nb";
  auto refused = write_groups({matrix("LOCA", {"LOCA_ID"}, {{"BH1"}})}, stamped);
  ASSERT_FALSE(refused.has_value());
  // The earlier write supplies TRAN_RECV's column. Its field index is 1 plus that column, since
  // the tag is field 0.
  const std::vector<std::string>& headings = written->doc.group(std::string("TRAN"))->headings;
  const auto recv = std::find(headings.begin(), headings.end(), "TRAN_RECV");
  ASSERT_NE(recv, headings.end());
  EXPECT_EQ(refused.error(), EmitError::embedded_newline("DATA", 1 + static_cast<std::size_t>(recv - headings.begin())));
}

// The caller's groups come first, then DICT moved there by Prune, then the synthesised TRAN, UNIT
// and TYPE.
TEST(Metadata, SynthesisedGroupsComeLast) {
  auto written = write_groups({dict_group({{"HEADING", "LOCA", "LOCA_XTRA", ""}}),
                               matrix("LOCA", {"LOCA_ID", "LOCA_XTRA"}, {{"BH1", "1"}})},
                              [] {
                                EmitOptions o = synthesise(kStamp);
                                o.dict_rows = DictRows::Prune;
                                return o;
                              }());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(codes_of(written->doc), (std::vector<std::string>{"LOCA", "DICT", "TRAN", "UNIT", "TYPE"}));
}

// ---- the verdict ----------------------------------------------------------------

MergedGroup text_group(std::string code, std::vector<std::string> headings, std::vector<std::string> types,
                       std::vector<std::vector<std::string>> rows) {
  MergedGroup g;
  g.code = std::move(code);
  g.headings = std::move(headings);
  g.types = std::move(types);
  // Every unit is nullopt, so each heading takes the dictionary's unit when rendered, as the
  // rendering test below shows.
  g.units = std::vector<std::optional<std::string>>(g.headings.size());  // the dictionary's
  for (const auto& row : rows) {
    const std::vector<std::optional<std::string_view>> cells(row.begin(), row.end());
    g.rows.append(cells);
  }
  return g;
}

// A complete document but for one LOCA cell.
std::vector<MergedGroup> document_with(std::string loca_nate) {
  return {
      text_group("PROJ", {"PROJ_ID", "PROJ_NAME"}, {"ID", "X"}, {{"P1", "say \"hi\""}}),
      text_group("LOCA", {"LOCA_ID", "LOCA_NATE"}, {"ID", "2DP"}, {{"BH1", std::move(loca_nate)}}),
  };
}

// Each mode runs with synthesis and a stamp, so the clean document lacks none of the metadata
// groups and can come back with no findings.
EmitOptions mode(EmitMode m) {
  EmitOptions o = synthesise(kStamp);
  o.mode = m;
  return o;
}

// The total is the sum of the lists under every rule key, which matches the count in the strict
// message.
std::size_t count_findings(const FindingsMap& findings) {
  std::size_t n = 0;
  for (const auto& [key, list] : findings) n += list.size();
  return n;
}

TEST(Verdict, ReportStrictAndAutofix) {
  // Clean output: every mode returns it unchanged, with nothing applied.
  const auto clean = document_with("1.50");
  auto report = emit_merged(clean, mode(EmitMode::Report));
  ASSERT_TRUE(report.has_value()) << report.error().message();
  // gtest evaluates the streamed text only when the expectation fails, so begin() is never
  // dereferenced on an empty map.
  EXPECT_TRUE(report->findings.empty()) << report->findings.begin()->second.front().desc;
  // The output ends with its last record: the unescaped copy of the quoted
  // cell that the built document keeps after it is not part of it.
  EXPECT_TRUE(report->output.ends_with("\r\n"));
  // Only the doubled-quote form may appear. Finding the raw text would mean bytes from past the
  // end of the last record had leaked into the output.
  EXPECT_EQ(report->output.find("say \"hi\""), std::string::npos);
  EXPECT_NE(report->output.find("\"say \"\"hi\"\"\""), std::string::npos);
  for (EmitMode m : {EmitMode::Strict, EmitMode::Autofix}) {
    auto other = emit_merged(clean, mode(m));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->output, report->output);
    EXPECT_TRUE(other->applied.empty());
    EXPECT_EQ(other->fixes_applied, 0u);
  }

  // A 2DP cell written "1.5": reported, refused, or fixed to "1.50".
  const auto short_decimal = document_with("1.5");
  auto reported = emit_merged(short_decimal, mode(EmitMode::Report));
  ASSERT_TRUE(reported.has_value());
  ASSERT_TRUE(reported->findings.contains("AGS Format Rule 8"));
  EXPECT_NE(reported->output.find("\"1.5\""), std::string::npos);

  auto strict = emit_merged(short_decimal, mode(EmitMode::Strict));
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().kind, EmitError::Kind::StrictRejected);
  // The strict refusal carries the same findings map that the report returned.
  EXPECT_EQ(strict.error().findings, reported->findings);
  EXPECT_EQ(strict.error().message(), "ags4 emit: strict mode rejected output (" +
                                          std::to_string(count_findings(reported->findings)) + " finding(s))");

  auto fixed = emit_merged(short_decimal, mode(EmitMode::Autofix));
  ASSERT_TRUE(fixed.has_value());
  ASSERT_EQ(fixed->applied.size(), 1u);
  EXPECT_EQ(fix_kind_name(fixed->applied[0].kind), "reformat_numeric");
  EXPECT_EQ(fixed->fixes_applied, fixed->applied.size());
  // Reformatting turns "1.5" into "1.50". The fixed bytes then equal those of the clean document,
  // and no findings remain.
  EXPECT_EQ(fixed->output, report->output);  // the fixed bytes are the clean document's
  EXPECT_TRUE(fixed->findings.empty());
}

TEST(Verdict, AutofixWithNothingSafeToApplyIsAReport) {
  // Missing TRAN, UNIT and TYPE groups: error findings that no fix mends.
  EmitOptions bare;
  bare.mode = EmitMode::Report;
  auto report = emit_merged(document_with("1.50"), bare);
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->findings.empty());
  bare.mode = EmitMode::Autofix;
  auto autofix = emit_merged(document_with("1.50"), bare);
  ASSERT_TRUE(autofix.has_value());
  EXPECT_EQ(autofix->output, report->output);
  EXPECT_EQ(autofix->findings, report->findings);
  EXPECT_EQ(autofix->fixes_applied, 0u);

  // A heading given twice: renaming it is risky, so nothing is applied.
  const auto twice = std::vector<MergedGroup>{text_group("PROJ", {"PROJ_ID", "PROJ_NAME", "PROJ_NAME"},
                                                         {"ID", "X", "X"}, {{"P1", "a", "b"}})};
  auto risky_report = emit_merged(twice, mode(EmitMode::Report));
  auto risky_autofix = emit_merged(twice, mode(EmitMode::Autofix));
  ASSERT_TRUE(risky_report.has_value() && risky_autofix.has_value());
  EXPECT_TRUE(risky_report->findings.contains("AGS Format Rule 7"));
  EXPECT_EQ(risky_autofix->output, risky_report->output);
  EXPECT_EQ(risky_autofix->findings, risky_report->findings);
  EXPECT_TRUE(risky_autofix->applied.empty());
}

TEST(Verdict, StrictCountsEveryFindingOfTheMap) {
  // "x" in a 2DP column, together with the missing metadata groups, gives more than one finding.
  auto strict = emit_merged(document_with("x"), EmitOptions{.mode = EmitMode::Strict});
  ASSERT_FALSE(strict.has_value());
  EXPECT_GT(count_findings(strict.error().findings), 1u);
  EXPECT_FALSE(strict.error().findings.contains("AGS Format Rule 20"));
}

// ---- the merge's entry ----------------------------------------------------------

TEST(MergedGroups, RenderedWithTheirColumnsUnitsAndTypes) {
  MergedGroup g;
  g.code = "LOCA";
  g.headings = {"LOCA_ID", "LOCA_NATE", "LOCA_XTRA"};
  // A nullopt unit takes the dictionary's unit, while " " was given and must be kept. An empty
  // type takes the dictionary's, or "X" for a heading the dictionary lacks.
  g.units = std::vector<std::optional<std::string>>{std::nullopt, " ", "kN"};
  g.types = std::vector<std::string>{"", "2DP", ""};
  using Cells = std::vector<std::optional<std::string_view>>;
  // The row carries a fourth cell beyond the three headings, and the rendered row keeps it.
  ASSERT_TRUE(g.rows.append(Cells{"BH1", std::nullopt, " 1.5 ", "extra"}));
  ASSERT_TRUE(g.rows.append(Cells{"BH2", "1.5"}));
  ASSERT_TRUE(g.rows.append(Cells{}));
  const GroupMatrix m = render_merged_group(g, DictView{DictVersion::V4_1_1});
  const auto loca_id = heading_def(DictView{DictVersion::V4_1_1}, "LOCA", "LOCA_ID");
  const auto loca_nate = heading_def(DictView{DictVersion::V4_1_1}, "LOCA", "LOCA_NATE");
  ASSERT_TRUE(loca_id && loca_nate);
  // A unit no input gave is the dictionary's; a given one, blank included,
  // is kept as given.
  EXPECT_EQ(m.units, (std::vector<std::string>{std::string(loca_id->unit), " ", "kN"}));
  // This proves the " " came from the input and was not also the dictionary's unit.
  EXPECT_NE(loca_nate->unit, " ");
  EXPECT_EQ(m.types, (std::vector<std::string>{std::string(loca_id->type), "2DP", "X"}));
  // Texts stay as they are, an absent cell is empty, and rows keep their
  // length.
  EXPECT_EQ(m.rows, (Rows{{"BH1", "", " 1.5 ", "extra"}, {"BH2", "1.5"}, {}}));
}

TEST(MergedGroups, LargeGroupsStreamAsIfHeldWhole) {
  // Headings out of the dictionary's order: every block of rows is
  // reordered alike.
  MergedGroup g;
  g.code = "LOCA";
  // LOCA_GL is given before LOCA_ID, but the output puts ID first in dictionary order, with each
  // row's cells swapped to match.
  g.headings = {"LOCA_GL", "LOCA_ID"};
  g.units = std::vector<std::optional<std::string>>{"m", ""};
  g.types = std::vector<std::string>{"2DP", "ID"};
  std::string expected =
      "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_ID\",\"LOCA_GL\"\r\n\"UNIT\",\"\",\"m\"\r\n"
      "\"TYPE\",\"ID\",\"2DP\"\r\n";
  for (int r = 0; r < 40000; ++r) {
    // For example, r = 100 gives id "BH100" and gl "3.50", since 100 % 97 is 3.
    const std::string id = "BH" + std::to_string(r), gl = std::to_string(r % 97) + ".50";
    using Cells = std::vector<std::optional<std::string_view>>;
    ASSERT_TRUE(g.rows.append(Cells{gl, id}));
    expected += "\"DATA\",\"" + id + "\",\"" + gl + "\"\r\n";
  }
  // Rows already in KEY order: the key order holds the group whole, the
  // input order streams it.
  auto held = emit_merged({g}, EmitOptions{.row_order = RowOrder::Key, .mode = EmitMode::Report});
  auto out = emit_merged({g}, EmitOptions{.mode = EmitMode::Report});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_TRUE(held.has_value()) << held.error().message();
  EXPECT_EQ(out->output, expected);
  EXPECT_EQ(held->output, expected);
}

TEST(MergedGroups, KeyOrderSortsTheRowsWhereTheyLieAsAMatrixWouldBe) {
  // Headings out of the dictionary's order, a numeric KEY among texts,
  // blanks and non-numbers, over several blocks of rows; and a ragged group,
  // which keeps its order.
  MergedGroup samp;
  samp.code = "SAMP";
  samp.headings = {"SAMP_TOP", "SAMP_REF", "LOCA_ID", "SAMP_TYPE", "SAMP_ID"};
  samp.types = std::vector<std::string>{"2DP", "X", "ID", "PA", "ID"};
  const char* ids[] = {"BH10", "BH2", "BH10A", "", "bh2"};
  const char* tops[] = {"1.50", "1.5", "15E-1", "0.25", "", "abc", "-3", "1e400"};
  using Cells = std::vector<std::optional<std::string_view>>;
  std::mt19937 rng(11);
  // Two full blocks plus 123 rows means the rows span three blocks, the last one partial.
  const std::size_t n = 2 * MergedRows::kRowsPerBlock + 123;
  for (std::size_t r = 0; r < n; ++r) {
    const std::string ref = std::to_string(rng() % 50), id = "S" + std::to_string(r);
    ASSERT_TRUE(samp.rows.append(
        Cells{tops[rng() % 8], ref, ids[rng() % 5], rng() % 7 == 0 ? std::nullopt : std::optional<std::string_view>("U"),
              id}));
  }
  // The second row lacks LOCA_ID, so this group is ragged.
  MergedGroup ragged = text_group("LOCA", {"LOCA_GL", "LOCA_ID"}, {"2DP", "ID"}, {{"1.50", "BH9"}, {"2.50"}, {"0", "BH1"}});
  const EmitOptions key{.row_order = RowOrder::Key, .mode = EmitMode::Report};
  // emit_view gives the view the emit itself uses for these options, so the matrices rendered here
  // match what emit_merged renders.
  const DictView view = emit_view(key);
  auto held = write_groups({render_merged_group(samp, view), render_merged_group(ragged, view)}, key);
  auto streamed = emit_merged({samp, ragged}, key);
  ASSERT_TRUE(held.has_value()) << held.error().message();
  ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
  EXPECT_EQ(streamed->output, written_text(*held));
  // Key order must differ from input order here, or the equality above would prove nothing.
  EXPECT_NE(streamed->output, emit_merged({samp, ragged}, EmitOptions{.mode = EmitMode::Report})->output);
}

TEST(MergedGroups, ARowNotAsWideAsTheHeadingsKeepsTheColumnsInInputOrder) {
  // The second row is short, so the headings stay GL then ID as given instead of taking dictionary
  // order.
  auto out = emit_merged({text_group("LOCA", {"LOCA_GL", "LOCA_ID"}, {"2DP", "ID"}, {{"1.50", "BH1"}, {"2.50"}})},
                         EmitOptions{.mode = EmitMode::Report});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->output,
            "\"GROUP\",\"LOCA\"\r\n\"HEADING\",\"LOCA_GL\",\"LOCA_ID\"\r\n\"UNIT\",\"m\",\"\"\r\n"
            "\"TYPE\",\"2DP\",\"ID\"\r\n\"DATA\",\"1.50\",\"BH1\"\r\n\"DATA\",\"2.50\"\r\n");
}

TEST(MergedGroups, RowsKeepTheirCells) {
  MergedRows rows;
  using Cells = std::vector<std::optional<std::string_view>>;
  // An empty text and nullopt are distinct cells and must both survive.
  const Cells first{"", std::nullopt, "a\"b", "long text beyond any short-string buffer"};
  ASSERT_TRUE(rows.append(first));
  ASSERT_TRUE(rows.append(Cells{std::nullopt}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.row(0), first);
  EXPECT_EQ(rows.cell(0, 2), "a\"b");
  EXPECT_EQ(rows.row_size(1), 1u);
  EXPECT_EQ(rows.cell(1, 0), std::nullopt);

  // Across blocks; written blocks can be given back.
  const std::size_t n = 2 * MergedRows::kRowsPerBlock + 5;
  for (std::size_t r = rows.size(); r < n; ++r) {
    const std::string text = std::to_string(r);
    ASSERT_TRUE(rows.append(Cells{text, std::nullopt}));
  }
  EXPECT_EQ(rows.size(), n);
  // The first row has 4 cells and the second has 1, making 5. Rows 2 to n-1 have 2 each, giving 5
  // + 2(n-2).
  EXPECT_EQ(rows.cell_count(), 5 + 2 * (n - 2));
  EXPECT_EQ(rows.cell(MergedRows::kRowsPerBlock, 0), std::to_string(MergedRows::kRowsPerBlock));
  // Row kRowsPerBlock is the first row of the second block. Releasing before kRowsPerBlock + 1
  // frees only the first block, so that row stays readable.
  rows.release_before(MergedRows::kRowsPerBlock + 1);
  EXPECT_EQ(rows.cell(n - 1, 0), std::to_string(n - 1));
  EXPECT_EQ(rows.cell(MergedRows::kRowsPerBlock, 1), std::nullopt);
}

}  // namespace
}  // namespace borelith
