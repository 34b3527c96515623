// The Arrow tables the module hands out for one parsed group: the typed
// table of Reading.table_for and the all-text table of parse_compat_arrow.
// Plain C++, no interpreter: the native tests reach them directly. Each
// table is one record batch; nothing is cached, every call builds anew.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/arrow_error.h>
#include <borelith/platform/arrow_table.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/file_dict_overlay.h>

namespace borelith::py {

using TableResult = Expected<std::shared_ptr<const arrow::Table>, arrow::ArrowError>;

// What a typed table holds besides the group's columns, and which rows.
struct TypedTableOptions {
  bool content_hash = false;
  bool with_keys = true;
  std::string_view key_prefix;  // starts every "_id" and "_parent_id" value
  bool line_numbers = false;
  // The group's rows first_row, first_row + 1, ...: row_count of them, or
  // fewer where the group ends.
  std::size_t first_row = 0;
  std::size_t row_count = std::numeric_limits<std::size_t>::max();
};

// The typed table of `group`, one row per DATA row of the range `options`
// gives (`dict`: the definitions of the DICT group of the group's document,
// file_dict_overlay):
//   "_id", "_parent_id"  Utf8, nullable, with `with_keys` and a row identity
//                        (row_identity.h), each value `key_prefix` then the
//                        identifier; "_parent_id" null without parent
//   the group's columns  one per heading, typed by arrow_cols
//   "_line"              Int64, not nullable, with `line_numbers`: the
//                        line of the row's DATA record
//   "_content_hash"      Utf8, not nullable, with `content_hash`: the row's
//                        content fingerprint (row_content_hash)
// A group with neither headings nor an identity gives a table of its rows
// and no column. Fails only for a text column past what 32-bit offsets
// address.
TableResult typed_group_table(const FileDictOverlay& dict, const ParsedGroup& group,
                              const TypedTableOptions& options = {});

// Whether `name` is one of the row-identity columns typed_group_table adds
// ("_id", "_parent_id", "_content_hash"). No AGS4 heading has such a name
// (a heading begins with a letter), so the typed emit leaves them out and a
// table read with its identities writes back as it was read.
bool is_row_identity_column(std::string_view name);

// `table` without its row-identity columns; the same table when it has none.
TableResult without_row_identities(std::shared_ptr<const arrow::Table> table);

// The all-text table of `group`: a row per UNIT, TYPE and DATA row, the
// column "HEADING" holding "UNIT", "TYPE" and "DATA", then "c0", "c1", ...
// one per heading with field i of each row (the empty text for a field the
// row lacks; fields beyond the headings left out). Utf8, never null.
TableResult compat_group_table(const ParsedGroup& group);

}  // namespace borelith::py
