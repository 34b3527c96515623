#include <gtest/gtest.h>

#include <arrow_stream_reader.h>

#include <string>
#include <vector>

#include <borelith/parse/reader.h>
#include <borelith/platform/arrow_export.h>

#include "group_tables.h"
#include "row_identity.h"

namespace borelith::py {
namespace {

using arrow_testing::Cell;
using arrow_testing::ReadTable;

std::string record(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ",\"" : "\"") + fields[i] + "\"";
  return line + "\r\n";
}

ParsedFile parse(const std::string& text) {
  auto doc = parse_ags4(text, ParseOptions{});
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

ReadTable read(const TableResult& table) {
  EXPECT_TRUE(table.has_value());
  ArrowArrayStream stream{};
  arrow::export_stream(*table, &stream);
  ReadTable out = arrow_testing::read_stream(&stream);
  EXPECT_EQ(out.error, "");
  return out;
}

std::vector<std::string> names(const ReadTable& t) {
  std::vector<std::string> out;
  for (const auto& c : t.columns) out.push_back(c.name);
  return out;
}

const std::string kLocaSamp = record({"GROUP", "LOCA"}) + record({"HEADING", "LOCA_ID", "LOCA_TYPE"}) +
                              record({"UNIT", "", ""}) + record({"TYPE", "ID", "PA"}) + record({"DATA", "BH1", "CP"}) +
                              record({"DATA", " BH2 ", "RC"}) + record({"GROUP", "SAMP"}) +
                              record({"HEADING", "LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"}) +
                              record({"UNIT", "", "m", "", "", ""}) + record({"TYPE", "ID", "2DP", "X", "PA", "ID"}) +
                              record({"DATA", "BH2", "1.50", "1", "B", "S1"}) + record({"DATA", "BH1"});

TEST(RowIdentity, WorkedExample) {
  const ParsedFile doc = parse(kLocaSamp);
  const ParsedGroup& loca = *doc.group("LOCA");
  const KeyList keys = {{"LOCA_ID", true, 0}};
  // The message: code, key count, then name and value, lengths as 4 bytes
  // little-endian: 30 bytes for BH1.
  const std::string message("\x04\0\0\0LOCA\x01\0\0\0\x07\0\0\0LOCA_ID\x03\0\0\0BH1", 30);
  ContentHash expected;
  const Sha256Digest digest = sha256(message);
  std::copy_n(digest.begin(), 16, expected.begin());
  expected[6] = static_cast<std::uint8_t>((expected[6] & 0x0F) | 0x80);
  expected[8] = static_cast<std::uint8_t>((expected[8] & 0x3F) | 0x80);
  const ContentHash id = row_key_uuid("LOCA", keys, 0, loca);
  EXPECT_EQ(id, expected);
  EXPECT_EQ(uuid_text(id), "a7025a6f-d9b8-83b6-8fad-81c0c744edbc");
  // Trimmed values: " BH2 " is BH2.
  const ParsedGroup& samp = *doc.group("SAMP");
  EXPECT_EQ(row_key_uuid("LOCA", keys, 1, loca), row_key_uuid("LOCA", keys, 0, samp));
}

TEST(RowIdentity, KeyListsFromTheRegistryAndTheDictGroup) {
  const std::vector<std::string> headings = {"A_ID", "A_X", "A_ID"};
  const std::vector<DictHeading> definitions = {
      {"A_ID", "KEY+REQUIRED", "ID", {}, ""}, {"A_X", " KEY", "X", {}, ""}, {"A_Y", "key", "X", {}, ""},
      {"A_Z", "OTHER", "X", {}, ""}};
  // A status segment with a blank is no KEY; a repeated heading resolves to
  // its last occurrence; a KEY heading the row lacks stays, not present.
  EXPECT_EQ(key_heading_names(definitions, headings),
            (KeyList{{"A_ID", true, 2}, {"A_Y", false, 0}}));

  // A group the registry lacks: its DICT rows, any status holding KEY in
  // any case, even inside a longer word.
  const ParsedFile doc = parse(
      record({"GROUP", "DICT"}) +
      record({"HEADING", "DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP", "DICT_PGRP"}) +
      record({"DATA", "GROUP", "ZZZA", "", "", "", "-"}) + record({"DATA", "HEADING", "ZZZA", "ZZZA_ID", "key", "ID", ""}) +
      record({"DATA", "HEADING", "ZZZA", "ZZZA_M", "monkey", "X", ""}) +
      record({"DATA", "HEADING", "ZZZA", "ZZZA_N", "OTHER", "X", ""}) +
      record({"DATA", "GROUP", "ZZZB", "", "", "", "ZZZA"}) +
      record({"DATA", "HEADING", "ZZZB", "ZZZB_ID", "KEY", "ID", ""}) + record({"GROUP", "ZZZA"}) +
      record({"HEADING", "ZZZA_ID", "ZZZA_N"}) + record({"DATA", "1", "x"}) + record({"GROUP", "ZZZB"}) +
      record({"HEADING", "ZZZA_ID", "ZZZB_ID"}) + record({"DATA", "1", "2"}) + record({"GROUP", "ZZZC"}) +
      record({"HEADING", "ZZZC_ID"}) + record({"DATA", "1"}));
  const FileDictOverlay overlay = file_dict_overlay(doc);
  EXPECT_EQ(reading_table_columns(doc.group("ZZZA")->headings, overlay, "ZZZA"),
            (KeyList{{"ZZZA_ID", true, 0}, {"ZZZA_M", false, 0}}));

  // Parent "-" is none; a DICT parent takes its own key list.
  const auto a = row_identity(overlay, *doc.group("ZZZA"));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->parent_code);
  const auto b = row_identity(overlay, *doc.group("ZZZB"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->parent_code, "ZZZA");
  EXPECT_EQ(b->parent_keys, (KeyList{{"ZZZA_ID", true, 0}, {"ZZZA_M", false, 0}}));
  // Neither in the registry nor declared: no identity.
  EXPECT_FALSE(row_identity(overlay, *doc.group("ZZZC")));
}

TEST(RowIdentity, RegistryGroupsTakeTheirRegistryParent) {
  const ParsedFile doc = parse(kLocaSamp + record({"GROUP", "PROJ"}) + record({"HEADING", "PROJ_ID"}) +
                               record({"DATA", "P1"}));
  const auto loca = row_identity(file_dict_overlay(doc), *doc.group("LOCA"));
  ASSERT_TRUE(loca);
  EXPECT_EQ(loca->keys, (KeyList{{"LOCA_ID", true, 0}}));
  EXPECT_EQ(loca->parent_code, "PROJ");
  EXPECT_EQ(loca->parent_keys, (KeyList{{"PROJ_ID", false, 0}}));  // LOCA lacks PROJ_ID
  const auto proj = row_identity(file_dict_overlay(doc), *doc.group("PROJ"));
  ASSERT_TRUE(proj);
  EXPECT_FALSE(proj->parent_code);
}

TEST(GroupTables, TypedTableColumnsAndIdentities) {
  const ParsedFile doc = parse(kLocaSamp);
  const ReadTable loca = read(typed_group_table(file_dict_overlay(doc), *doc.group("LOCA"), {.content_hash = true}));
  EXPECT_EQ(names(loca), (std::vector<std::string>{"_id", "_parent_id", "LOCA_ID", "LOCA_TYPE", "_content_hash"}));
  EXPECT_EQ(loca.columns[0].flags, ARROW_FLAG_NULLABLE);
  EXPECT_EQ(loca.columns[4].flags, 0);  // _content_hash is never null
  const ReadTable samp = read(typed_group_table(file_dict_overlay(doc), *doc.group("SAMP")));
  EXPECT_EQ(names(samp)[0], "_id");
  // BH2's sample points at BH2; the short row (its key BH1) at BH1.
  EXPECT_EQ(samp.columns[1].cells[0], loca.columns[0].cells[1]);
  EXPECT_EQ(samp.columns[1].cells[1], loca.columns[0].cells[0]);
  EXPECT_EQ(samp.columns[3].cells[0], Cell(1.5));
  EXPECT_EQ(samp.columns[3].cells[1], Cell());
  // Without keys the first column is the first heading's.
  EXPECT_EQ(names(read(typed_group_table(file_dict_overlay(doc), *doc.group("SAMP"), {.with_keys = false})))[0], "LOCA_ID");
}

TEST(GroupTables, KeyPrefixAndLineNumbers) {
  const ParsedFile doc = parse(kLocaSamp);
  const FileDictOverlay dict = file_dict_overlay(doc);
  const ReadTable plain = read(typed_group_table(dict, *doc.group("SAMP")));
  const ReadTable scoped = read(typed_group_table(
      dict, *doc.group("SAMP"), {.content_hash = true, .key_prefix = "0123abcd:", .line_numbers = true}));
  EXPECT_EQ(names(scoped), (std::vector<std::string>{"_id", "_parent_id", "LOCA_ID", "SAMP_TOP", "SAMP_REF",
                                                      "SAMP_TYPE", "SAMP_ID", "_line", "_content_hash"}));
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t r = 0; r < 2; ++r)
      EXPECT_EQ(scoped.columns[c].cells[r], Cell("0123abcd:" + std::get<std::string>(plain.columns[c].cells[r])));
  }
  // The lines of SAMP's two DATA records.
  EXPECT_EQ(scoped.columns[7].cells, (std::vector<Cell>{std::int64_t{11}, std::int64_t{12}}));
  EXPECT_EQ(scoped.columns[7].flags, 0);
  // A slice of rows is those rows of the whole table, every column alike
  // (the parent of a slice's first row is digested, not copied from a row
  // before the slice).
  const ReadTable second = read(typed_group_table(
      dict, *doc.group("SAMP"),
      {.content_hash = true, .key_prefix = "0123abcd:", .line_numbers = true, .first_row = 1, .row_count = 5}));
  ASSERT_EQ(second.columns.size(), scoped.columns.size());
  for (std::size_t c = 0; c < second.columns.size(); ++c)
    EXPECT_EQ(second.columns[c].cells, std::vector<Cell>{scoped.columns[c].cells[1]}) << scoped.columns[c].name;
  EXPECT_TRUE(read(typed_group_table(dict, *doc.group("SAMP"), {.first_row = 9})).columns[0].cells.empty());
}

TEST(GroupTables, ParentIdentifiersOfRowRunsEqualFreshOnes) {
  // Runs under one parent, a run break back to an earlier parent and a
  // blank-padded repeat: each row's "_parent_id" is the one computed afresh.
  std::string text = record({"GROUP", "SAMP"}) + record({"HEADING", "SAMP_ID", "LOCA_ID", "SAMP_TOP"}) +
                     record({"TYPE", "ID", "ID", "2DP"});
  for (const char* loca : {"BH1", "BH1", "BH2", " BH2", "BH1", "", "BH3"})
    text += record({"DATA", std::string("S") + loca, loca, "1.0"});
  text += record({"DATA", "S9"});  // short: the empty LOCA_ID
  const ParsedFile doc = parse(text);
  const ParsedGroup& samp = *doc.group("SAMP");
  const ReadTable t = read(typed_group_table(file_dict_overlay(doc), samp));
  const KeyList parent_keys = {{"LOCA_ID", true, 1}};
  ASSERT_EQ(t.columns[1].cells.size(), samp.rows.size());
  for (std::size_t r = 0; r < samp.rows.size(); ++r)
    EXPECT_EQ(t.columns[1].cells[r], Cell(uuid_text(row_key_uuid("LOCA", parent_keys, r, samp)))) << r;
  EXPECT_EQ(t.columns[1].cells[0], t.columns[1].cells[1]);
  EXPECT_NE(t.columns[1].cells[1], t.columns[1].cells[2]);
  EXPECT_EQ(t.columns[1].cells[2], t.columns[1].cells[3]);
  EXPECT_EQ(t.columns[1].cells[4], t.columns[1].cells[0]);
  EXPECT_EQ(t.columns[1].cells[5], t.columns[1].cells[7]);
}

// Identifiers are made in batches of rows and digested side by side: every
// "_id" and "_parent_id" equals the one computed afresh for its row alone,
// across batch boundaries, runs that cross them, short rows and key values
// long enough to be digested another way.
TEST(GroupTables, BatchedIdentifiersEqualFreshOnes) {
  std::string text = record({"GROUP", "SAMP"}) +
                     record({"HEADING", "LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "SAMP_REM"}) +
                     record({"TYPE", "ID", "2DP", "X", "PA", "ID", "X"});
  std::uint32_t state = 7;
  auto next = [&](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  std::string loca = "BH1";
  for (int r = 0; r < 1300; ++r) {
    if (next(9) == 0) loca = "BH" + std::to_string(next(40)) + std::string(next(5) == 0 ? next(700) : 0, 'x');
    if (next(50) == 0) {
      text += record({"DATA", loca, "1.5"});  // short: the missing keys are empty
      continue;
    }
    text += record({"DATA", loca, std::to_string(next(100)) + ".00", std::to_string(r % 7), next(2) ? "B" : " U ",
                    "S" + std::to_string(r), "x"});
  }
  const ParsedFile doc = parse(text);
  const ParsedGroup& samp = *doc.group("SAMP");
  const auto identity = row_identity(file_dict_overlay(doc), samp);
  ASSERT_TRUE(identity && identity->parent_code);
  const ReadTable t = read(typed_group_table(file_dict_overlay(doc), samp));
  ASSERT_EQ(t.columns[0].cells.size(), samp.rows.size());
  for (std::size_t r = 0; r < samp.rows.size(); ++r) {
    EXPECT_EQ(t.columns[0].cells[r], Cell(uuid_text(row_key_uuid("SAMP", identity->keys, r, samp)))) << r;
    EXPECT_EQ(t.columns[1].cells[r], Cell(uuid_text(row_key_uuid("LOCA", identity->parent_keys, r, samp)))) << r;
  }
  // A slice that starts inside a run and inside a batch: the same rows.
  const ReadTable slice = read(typed_group_table(file_dict_overlay(doc), samp, {.first_row = 301, .row_count = 600}));
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(slice.columns[c].cells,
              std::vector<Cell>(t.columns[c].cells.begin() + 301, t.columns[c].cells.begin() + 901));
  }
}

TEST(GroupTables, AGroupWithoutHeadingsOrKeysIsATableOfRowsWithoutColumns) {
  const ParsedFile doc = parse(record({"GROUP", "ZZZZ"}) + record({"DATA", "1"}) + record({"DATA", "2", "3"}));
  const TableResult table = typed_group_table(file_dict_overlay(doc), *doc.group("ZZZZ"));
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)->num_rows(), 2);
  EXPECT_TRUE((*table)->schema()->fields.empty());
  EXPECT_EQ(names(read(typed_group_table(file_dict_overlay(doc), *doc.group("ZZZZ"), {.content_hash = true}))),
            (std::vector<std::string>{"_content_hash"}));
}

TEST(GroupTables, CompatTable) {
  const ParsedFile doc =
      parse(record({"GROUP", "T"}) + record({"HEADING", "T_A", "T_B"}) + record({"TYPE", "X"}) +
            record({"DATA", " a "}) + record({"DATA", "1", "2", "3"}) + record({"GROUP", "U"}) + record({"DATA", "x"}));
  const ReadTable t = read(compat_group_table(*doc.group("T")));
  EXPECT_EQ(names(t), (std::vector<std::string>{"HEADING", "c0", "c1"}));
  for (const auto& c : t.columns) EXPECT_EQ(c.flags, 0) << c.name;
  EXPECT_EQ(t.columns[0].cells, (std::vector<Cell>{"UNIT", "TYPE", "DATA", "DATA"}));
  EXPECT_EQ(t.columns[1].cells, (std::vector<Cell>{"", "X", " a ", "1"}));
  EXPECT_EQ(t.columns[2].cells, (std::vector<Cell>{"", "", "", "2"}));
  const ReadTable u = read(compat_group_table(*doc.group("U")));
  EXPECT_EQ(names(u), (std::vector<std::string>{"HEADING"}));
  EXPECT_EQ(u.columns[0].cells, (std::vector<Cell>{"UNIT", "TYPE", "DATA"}));
}

}  // namespace
}  // namespace borelith::py
