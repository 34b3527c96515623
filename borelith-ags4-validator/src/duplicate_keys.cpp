/*
 * Finds the rows of a group that share their KEY values, giving for each row the first row with
 * the same tuple and how many rows hold it. If no key is given, a key heading is missing, or no
 * two rows share a tuple, nothing is kept: every row is its own first row with a count of one.
 */
#include <borelith/validator/duplicate_keys.h>

#include "lookup_indexes_internal.h"

namespace borelith {

DuplicateKeys::DuplicateKeys(const ParsedGroup& group, std::span<const std::string> keys)
    : DuplicateKeys(group, keys, detail::NameIndex(group.headings)) {}

DuplicateKeys::DuplicateKeys(const ParsedGroup& group, std::span<const std::string> keys,
                             const detail::NameIndex& heading_columns) {
  if (keys.empty()) return;
  std::vector<std::uint32_t> columns;
  columns.reserve(keys.size());
  for (const std::string& name : keys) {
    const auto column = heading_columns.find(name);
    // A KEY heading absent from the group leaves every row unduplicated.
    if (!column) return;
    columns.push_back(*column);
  }
  if (detail::tuples_ascend(group, columns)) return;  // no two rows share their keys
  auto counts = std::make_unique<const detail::TupleCounts>(group, std::move(columns));
  // The counts are kept only when there are fewer distinct tuples than rows, for example 5 rows
  // over 4 tuples.
  if (counts->distinct() < group.rows.size()) counts_ = std::move(counts);
}

DuplicateKeys::DuplicateKeys(const ParsedGroup& group, const DictView& view)
    : DuplicateKeys(group, headings_with_status(view, group.code, "KEY")) {}

DuplicateKeys::DuplicateKeys(DuplicateKeys&&) noexcept = default;
DuplicateKeys& DuplicateKeys::operator=(DuplicateKeys&&) noexcept = default;
DuplicateKeys::~DuplicateKeys() = default;

std::uint32_t DuplicateKeys::first_of_row(std::size_t row) const {
  return counts_ ? counts_->first_of_row(row) : static_cast<std::uint32_t>(row);
}

std::uint32_t DuplicateKeys::count_of_row(std::size_t row) const {
  return counts_ ? counts_->count_of_row(row) : 1;
}

std::string_view DuplicateKeys::cell(std::size_t row, std::size_t i) const { return counts_->cell(row, i); }

}  // namespace borelith
