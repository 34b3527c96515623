/*
 * Tests revision_delta_json, which renders a RevisionDelta as indented JSON text. The cases are a
 * hand-built delta against the shared worked example, a default-constructed delta, and one-sided
 * rows whose strings need escaping.
 */
#include <borelith/diff/revision_delta.h>
#include <gtest/gtest.h>

#include "worked_example.h"

#include <string>

namespace borelith {
namespace {

TEST(RevisionDeltaJson, WorkedExample) {
  RevisionDelta delta;
  GroupDelta loca;
  loca.code = "LOCA";
  loca.changed = 1;
  loca.keyed = true;
  loca.key_headings = {"LOCA_ID"};
  // Fields in order are kind, key texts, line_a, line_b and cells; the cell's absent b value is
  // written as null.
  loca.rows.push_back({RowDeltaKind::Changed, {"B1"}, 12, 12, {{"LOCA_FDEP", "2DP", "10.00", std::nullopt}}});
  delta.groups.push_back(loca);
  // SAMP appears only in groups_removed; the expected text gives it no entry under groups.
  delta.groups_removed = {"SAMP"};
  delta.total_changed = 1;
  EXPECT_EQ(revision_delta_json(delta), kWorkedExample);
}

TEST(RevisionDeltaJson, EmptyDelta) {
  // Every array is written empty and every total as 0; nothing is omitted.
  EXPECT_EQ(revision_delta_json({}),
            "{\n"
            "  \"groups\": [],\n"
            "  \"groups_added\": [],\n"
            "  \"groups_removed\": [],\n"
            "  \"total_added\": 0,\n"
            "  \"total_removed\": 0,\n"
            "  \"total_changed\": 0\n"
            "}");
}

TEST(RevisionDeltaJson, AddedAndRemovedRowsWriteNullLinesAndEscapedTexts) {
  RevisionDelta delta;
  GroupDelta g;
  // The non-ASCII UTF-8 bytes of the code appear unescaped in the expected JSON.
  g.code = "X\xC3\xA9";
  g.added = 1;
  g.removed = 1;
  g.headings_added = {"H\"1"};
  g.rows.push_back({RowDeltaKind::Removed, {"a\\b", "t\tn\nq\x01"}, 7, std::nullopt, {}});
  // An empty key is written as an empty array.
  g.rows.push_back({RowDeltaKind::Added, {}, std::nullopt, 9, {}});
  delta.groups.push_back(g);
  delta.groups_added = {"NEW1"};
  delta.total_added = 1;
  delta.total_removed = 1;
  EXPECT_EQ(revision_delta_json(delta), R"({
  "groups": [
    {
      "code": "Xé",
      "added": 1,
      "removed": 1,
      "changed": 0,
      "headings_added": [
        "H\"1"
      ],
      "headings_removed": [],
      "keyed": false,
      "key_headings": [],
      "rows": [
        {
          "kind": "removed",
          "key": [
            "a\\b",
            "t\tn\nq\u0001"
          ],
          "line_a": 7,
          "line_b": null,
          "cells": []
        },
        {
          "kind": "added",
          "key": [],
          "line_a": null,
          "line_b": 9,
          "cells": []
        }
      ]
    }
  ],
  "groups_added": [
    "NEW1"
  ],
  "groups_removed": [],
  "total_added": 1,
  "total_removed": 1,
  "total_changed": 0
})");
}

}  // namespace
}  // namespace borelith
