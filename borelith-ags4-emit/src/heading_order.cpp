// Columns into the standard dictionary's heading order.
#include "row_order_internal.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace borelith {
namespace {

// Position j takes the item that stood at perm[j]; items beyond the
// permutation keep their places after it.
template <class T>
void permute(std::vector<T>& items, const std::vector<std::size_t>& perm) {
  std::vector<T> out;
  out.reserve(items.size());
  for (std::size_t from : perm) out.push_back(std::move(items[from]));
  for (std::size_t i = perm.size(); i < items.size(); ++i) out.push_back(std::move(items[i]));
  items = std::move(out);
}

}  // namespace

std::vector<std::size_t> column_order(std::string_view code, std::span<const std::string> headings,
                                      const DictView& view) {
  const std::size_t width = headings.size();
  std::vector<std::size_t> perm(width);
  std::iota(perm.begin(), perm.end(), 0);
  const HeadingOrder order = group_heading_order(view, code);
  if (order.empty()) return perm;

  constexpr std::size_t kUnranked = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> rank(width, kUnranked);
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == headings[c]) {
        rank[c] = i;
        break;
      }
    }
  }
  // Unranked columns sort after every ranked one; among themselves the
  // stable sort keeps them in input order.
  std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
  return perm;
}

bool is_identity(std::span<const std::size_t> perm) {
  for (std::size_t j = 0; j < perm.size(); ++j) {
    if (perm[j] != j) return false;
  }
  return true;
}

void order_header(GroupMatrix& header, const std::vector<std::size_t>& perm) {
  if (is_identity(perm)) return;
  // Units and TYPEs come one per heading; a list cut short would be written
  // with empty fields (TYPE "X") anyway, so padding it changes no output.
  const std::size_t width = header.headings.size();
  header.units.resize(std::max(header.units.size(), width));
  header.types.resize(std::max(header.types.size(), width));
  permute(header.headings, perm);
  permute(header.units, perm);
  permute(header.types, perm);
}

GroupMatrix order_group_columns(GroupMatrix group, const DictView& view) {
  const std::size_t width = group.headings.size();
  for (const auto& row : group.rows) {
    if (row.size() != width) return group;
  }
  const std::vector<std::size_t> perm = column_order(group.code, group.headings, view);
  if (is_identity(perm)) return group;
  order_header(group, perm);
  for (auto& row : group.rows) permute(row, perm);
  return group;
}

}  // namespace borelith
