#include <borelith/types/row_key_index.h>

#include <random>

namespace borelith {

HeadingPositions heading_positions(std::span<const std::string> headings) {
  HeadingPositions positions;
  for (std::uint32_t i = 0; i < headings.size(); ++i) positions.insert_or_assign(headings[i], i);
  return positions;
}

RowKeyReader::RowKeyReader(const ParsedGroup& group, std::vector<std::uint32_t> columns)
    : group_(&group), text_(*group.text), spans_(group.spans.data()), columns_(std::move(columns)) {}

std::vector<std::string> RowKeyReader::owned_key(const ParsedRow& row) const {
  std::vector<std::string> key;
  const std::uint32_t n = size(row);
  key.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) key.emplace_back(field(row, i));
  return key;
}

KeyHashSeed KeyHashSeed::random() {
  std::random_device device;
  KeyHashSeed seed;
  seed.k0 = (static_cast<std::uint64_t>(device()) << 32) | device();
  seed.k1 = (static_cast<std::uint64_t>(device()) << 32) | device();
  return seed;
}

RowKeyIndex::RowKeyIndex(const RowKeyReader& b, std::vector<KeyForm> forms, KeyHashSeed seed)
    : b_(b), forms_(std::move(forms)), hasher_(seed), table_(b.group().rows.size()) {
  const auto& rows = b.group().rows;
  const std::size_t n = rows.size();
  first_.assign(n, kNone);
  next_.assign(n, kNone);
  taken_.assign(n, 0);
  front_.assign(n, kNone);
  back_.assign(n, kNone);
  for (std::uint32_t r = 0; r < n; ++r) {
    const auto same = [&](std::uint32_t other) { return same_key(b, rows[r], other); };
    if (const auto first = table_.find_or_insert(hash(b, rows[r]), same, r)) {
      first_[r] = *first;
      next_[back_[*first]] = r;
      back_[*first] = r;
    } else {
      first_[r] = front_[r] = back_[r] = r;
    }
  }
}

std::optional<std::uint32_t> RowKeyIndex::take(const RowKeyReader& reader, const ParsedRow& row) {
  if (expected_ < first_.size() && front_[first_[expected_]] == expected_ && same_key(reader, row, expected_)) {
    return take_front(first_[expected_]);
  }
  const auto first =
      table_.find(hash(reader, row), [&](std::uint32_t b_row) { return same_key(reader, row, b_row); });
  if (!first || front_[*first] == kNone) return std::nullopt;
  return take_front(*first);
}

std::uint32_t RowKeyIndex::take_front(std::uint32_t first) {
  const std::uint32_t r = front_[first];
  front_[first] = next_[r];
  taken_[r] = 1;
  expected_ = r + 1;
  return r;
}

bool RowKeyIndex::same_key(const RowKeyReader& reader, const ParsedRow& row, std::uint32_t b_row) {
  const ParsedRow& other = b_.group().rows[b_row];
  const std::uint32_t n = reader.size(row);
  if (n != b_.size(other)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string_view mine = reader.field(row, i), theirs = b_.field(other, i);
    if (forms_.empty() ? mine != theirs : !forms_[i].same(mine, theirs)) return false;
  }
  return true;
}

}  // namespace borelith
