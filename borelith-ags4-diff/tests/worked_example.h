// The delta text of the worked example: LOCA row B1 loses its LOCA_FDEP
// field between the revisions and the SAMP group is removed.
#pragma once

namespace borelith {

// A delta with one changed row and one removed group.
inline constexpr const char* kWorkedExample = R"({
  "groups": [
    {
      "code": "LOCA",
      "added": 0,
      "removed": 0,
      "changed": 1,
      "headings_added": [],
      "headings_removed": [],
      "keyed": true,
      "key_headings": [
        "LOCA_ID"
      ],
      "rows": [
        {
          "kind": "changed",
          "key": [
            "B1"
          ],
          "line_a": 12,
          "line_b": 12,
          "cells": [
            {
              "heading": "LOCA_FDEP",
              "type": "2DP",
              "a": "10.00",
              "b": null
            }
          ]
        }
      ]
    }
  ],
  "groups_added": [],
  "groups_removed": [
    "SAMP"
  ],
  "total_added": 0,
  "total_removed": 0,
  "total_changed": 1
})";

}  // namespace borelith
