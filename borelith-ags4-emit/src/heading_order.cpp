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

GroupMatrix order_group_columns(GroupMatrix group, const DictView& view) {
  const HeadingOrder order = group_heading_order(view, group.code);
  if (order.empty()) return group;
  const std::size_t width = group.headings.size();
  for (const auto& row : group.rows) {
    if (row.size() != width) return group;
  }

  constexpr std::size_t kUnranked = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> rank(width, kUnranked);
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == group.headings[c]) {
        rank[c] = i;
        break;
      }
    }
  }
  // Unranked columns sort after every ranked one; among themselves the
  // stable sort keeps them in input order.
  std::vector<std::size_t> perm(width);
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
  bool moved = false;
  for (std::size_t j = 0; j < width; ++j) moved = moved || perm[j] != j;
  if (!moved) return group;

  // Units and TYPEs come one per heading; a list cut short would be written
  // with empty fields (TYPE "X") anyway, so padding it changes no output.
  group.units.resize(std::max(group.units.size(), width));
  group.types.resize(std::max(group.types.size(), width));
  permute(group.headings, perm);
  permute(group.units, perm);
  permute(group.types, perm);
  for (auto& row : group.rows) permute(row, perm);
  return group;
}

}  // namespace borelith
