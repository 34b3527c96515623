// Which DATA rows of one group Rule 10a calls duplicates: rows whose cells
// under every KEY heading of the group are the same texts, byte for byte
// (not trimmed, letter case counting; a cell a row is too short for reads
// as the empty text), each KEY heading read at its first column. A group
// without KEY headings, or whose HEADING row lacks one of them, has no
// duplicates: Rule 10a reports the missing heading instead.
//
// The one definition of a duplicate row: the rule reports these rows, and a
// merge folds two rows of one input only when they are such duplicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/dict_view.h>

namespace borelith {
namespace detail {
class NameIndex;
class TupleCounts;
}

class DuplicateKeys {
 public:
  // The rows of `group` under the KEY headings `keys`, in their order.
  DuplicateKeys(const ParsedGroup& group, std::span<const std::string> keys);
  // The same, with the columns of the group's headings already indexed.
  DuplicateKeys(const ParsedGroup& group, std::span<const std::string> keys, const detail::NameIndex& columns);
  // Under the group's KEY headings in `view` (headings_with_status), which
  // should read the document's own DICT group (DictView::with_document).
  DuplicateKeys(const ParsedGroup& group, const DictView& view);
  DuplicateKeys(DuplicateKeys&&) noexcept;
  DuplicateKeys& operator=(DuplicateKeys&&) noexcept;
  ~DuplicateKeys();

  // Whether any two rows are duplicates.
  bool any() const { return counts_ != nullptr; }
  // The first row holding the same KEY cells as `row`: `row` itself when no
  // earlier row does.
  std::uint32_t first_of_row(std::size_t row) const;
  // How many rows hold the KEY cells of `row` (1 when it has no duplicate).
  std::uint32_t count_of_row(std::size_t row) const;
  // KEY cell i of `row`; only for a row that has duplicates.
  std::string_view cell(std::size_t row, std::size_t i) const;

 private:
  // Kept only when some two rows are duplicates.
  std::unique_ptr<const detail::TupleCounts> counts_;
};

}  // namespace borelith
