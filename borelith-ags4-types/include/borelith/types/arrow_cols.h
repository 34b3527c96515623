// The typed Arrow columns of one parsed group: one column per heading, typed
// by the heading's TYPE (and, for date-times, its UNIT), every cell parsed
// under that type. A cell that does not parse is null; nothing else fails.
#pragma once

#include <borelith/parse/parsed_file.h>
#include <borelith/platform/arrow_array.h>
#include <borelith/platform/arrow_error.h>
#include <borelith/platform/arrow_table.h>
#include <borelith/platform/expected.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace borelith {

// Appends one nullable field (named by the heading as written) and one array
// of `row_count` entries per heading. Heading i takes types[i] as its TYPE
// ("X" beyond the list) and units[i] as its UNIT (empty beyond the list):
//   DT with UNIT hh:mm, hh:mm:ss or hh:mm:ss.sss -> Time64[us]
//   DT otherwise                                 -> Timestamp[us], no zone
//   0DP -> Int64;  nDP, nSF, nSCI -> Float64;  YN -> Boolean
//   every other code                             -> Utf8 (trimmed cells)
// Cells are read from `group`, entry r from its row first_row + r; rows
// beyond the group's rows and cells beyond a short row are null. The only
// failure is a text column past 2^31 - 1 bytes (TextTooLong, naming the
// column); the lists are then left as they were.
Expected<void, arrow::ArrowError> arrow_cols(std::vector<arrow::Field>& fields,
                                             std::vector<std::shared_ptr<const arrow::Array>>& columns,
                                             std::span<const std::string> headings,
                                             std::span<const std::string> types,
                                             std::span<const std::string> units, std::size_t row_count,
                                             const ParsedGroup& group, std::size_t first_row = 0);

}  // namespace borelith
