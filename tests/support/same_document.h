// The strongest check of the document builder: what a writer recorded while
// writing equals what the reader makes of the written bytes.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <gtest/gtest.h>

namespace borelith::testing {

// Lines (number, terminator, plainness, text), GROUP rows, groups (headings, units,
// TYPEs, their lines and offsets) and every cell's text compared; the two
// shared texts may be laid out differently.
inline void expect_same_document(const ParsedFile& built, const ParsedFile& parsed) {
  EXPECT_EQ(built.group_order, parsed.group_order);
  EXPECT_EQ(built.source_len, parsed.source_len);
  EXPECT_EQ(built.record_count, parsed.record_count);
  EXPECT_EQ(built.had_bom, parsed.had_bom);
  EXPECT_EQ(built.source_true, parsed.source_true);
  ASSERT_EQ(built.group_records.size(), parsed.group_records.size());
  for (std::size_t i = 0; i < built.group_records.size(); ++i) {
    EXPECT_EQ(built.group_records[i].code, parsed.group_records[i].code);
    EXPECT_EQ(built.group_records[i].offset, parsed.group_records[i].offset);
    EXPECT_EQ(built.group_records[i].line, parsed.group_records[i].line);
  }
  ASSERT_EQ(built.lines.size(), parsed.lines.size());
  for (std::size_t i = 0; i < built.lines.size(); ++i) {
    EXPECT_EQ(built.lines[i].line, parsed.lines[i].line);
    EXPECT_EQ(built.lines[i].crlf, parsed.lines[i].crlf);
    EXPECT_EQ(built.lines[i].plain, parsed.lines[i].plain) << "line " << i + 1;
    EXPECT_EQ(record_text(built, built.lines[i]), record_text(parsed, parsed.lines[i])) << "line " << i + 1;
  }
  ASSERT_EQ(built.groups.size(), parsed.groups.size());
  for (const auto& [code, b] : built.groups) {
    const ParsedGroup* p = parsed.group(code);
    ASSERT_NE(p, nullptr) << code;
    EXPECT_EQ(b.headings, p->headings) << code;
    EXPECT_EQ(b.units, p->units) << code;
    EXPECT_EQ(b.types, p->types) << code;
    EXPECT_EQ(b.heading_line, p->heading_line) << code;
    EXPECT_EQ(b.unit_line, p->unit_line) << code;
    EXPECT_EQ(b.type_line, p->type_line) << code;
    EXPECT_EQ(b.group_line, p->group_line) << code;
    EXPECT_EQ(b.group_offset, p->group_offset) << code;
    ASSERT_EQ(b.rows.size(), p->rows.size()) << code;
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
      ASSERT_EQ(b.rows[r].line, p->rows[r].line) << code;
      ASSERT_EQ(b.rows[r].count, p->rows[r].count) << code << " row " << r;
      for (std::uint32_t c = 0; c < b.rows[r].count; ++c) {
        EXPECT_EQ(cell_text(b, b.rows[r], c), cell_text(*p, p->rows[r], c)) << code << " row " << r << " cell " << c;
      }
    }
  }
}

}  // namespace borelith::testing
