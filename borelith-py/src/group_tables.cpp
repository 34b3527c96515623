#include "group_tables.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/platform/huge_pages.h>
#include <borelith/platform/prefetch.h>
#include <borelith/types/arrow_cols.h>
#include <borelith/types/content_hash.h>

#include "row_identity.h"

namespace borelith::py {
namespace {

using arrow::ArrowError;
using arrow::DataType;
using Columns = std::vector<std::shared_ptr<const arrow::Array>>;

std::int64_t rows_of(const ParsedGroup& group) { return static_cast<std::int64_t>(group.rows.size()); }

// Field i of a UNIT or TYPE row, the empty text beyond its end.
std::string_view field_at(const std::vector<std::string>& list, std::size_t i) {
  return i < list.size() ? std::string_view(list[i]) : std::string_view();
}

// A Utf8 column of identifier texts, one a row and none null, written in
// place: every value is a prefix (the same for every row) and 36 bytes of
// identifier, so the offsets are known before the first row and each row's
// text goes straight to where it belongs.
class IdentifierColumn {
 public:
  IdentifierColumn(std::size_t rows, std::string_view prefix = {})
      : rows_(rows), prefix_(prefix), width_(prefix.size() + kUuidTextLength) {
    text_ = reinterpret_cast<char*>(data_.extend(rows * width_));
    auto* offsets = reinterpret_cast<std::int32_t*>(offsets_.extend((rows + 1) * sizeof(std::int32_t)));
    // Both are written whole, before anything else touches them.
    prefer_huge_pages(text_, rows * width_);
    prefer_huge_pages(offsets, (rows + 1) * sizeof(std::int32_t));
    for (std::size_t r = 0; r <= rows; ++r) offsets[r] = static_cast<std::int32_t>(r * width_);
  }
  // Whether `rows` texts of `prefix` and an identifier stay within what
  // 32-bit offsets address.
  static bool fits(std::size_t rows, std::string_view prefix = {}) {
    return rows <= arrow::Utf8Builder::kMaxBytes / (prefix.size() + kUuidTextLength);
  }

  char* at(std::size_t r) { return text_ + r * width_; }
  void put(std::size_t r, const ContentHash& id) {
    char* out = at(r);
    if (!prefix_.empty()) std::memcpy(out, prefix_.data(), prefix_.size());
    write_uuid_text(id, out + prefix_.size());
  }
  // Row r takes row `from`'s text.
  void copy(std::size_t r, std::size_t from) { std::memcpy(at(r), at(from), width_); }

  std::shared_ptr<const arrow::Array> finish() {
    return std::make_shared<const arrow::Array>(DataType::utf8(), static_cast<std::int64_t>(rows_), 0,
                                                std::vector<arrow::Buffer>{arrow::Buffer(), offsets_.finish(),
                                                                           data_.finish()});
  }

 private:
  std::size_t rows_;
  std::string_view prefix_;
  std::size_t width_;
  char* text_ = nullptr;
  arrow::detail::BufferBuilder offsets_;
  arrow::detail::BufferBuilder data_;
};

// The refusal of an identifier column past what 32-bit offsets address
// (some 59 million rows).
ArrowError too_many_identifiers(const char* name) {
  ArrowError error{ArrowError::Kind::TextTooLong};
  error.name = name;
  return error;
}

// A Utf8 column of `rows` nulls.
std::shared_ptr<const arrow::Array> null_text_column(std::size_t rows) {
  arrow::detail::BufferBuilder validity;
  arrow::detail::BufferBuilder offsets;
  arrow::Buffer bits;
  if (rows != 0) {
    validity.append_zeros((rows + 7) / 8);
    bits = validity.finish();
  }
  offsets.append_zeros((rows + 1) * sizeof(std::int32_t));
  arrow::detail::BufferBuilder data;
  return std::make_shared<const arrow::Array>(DataType::utf8(), static_cast<std::int64_t>(rows),
                                              static_cast<std::int64_t>(rows),
                                              std::vector<arrow::Buffer>{bits, offsets.finish(), data.finish()});
}

// Starts fetching the text of row `row`, when there is one: the rows are
// read one after the other, but the text and the cells' places lie apart.
void prefetch_row(const ParsedGroup& group, std::size_t row) {
  if (row >= group.rows.size() || group.text == nullptr) return;
  const ParsedRow& parsed = group.rows[row];
  if (parsed.count == 0 || parsed.first >= group.spans.size()) return;
  const char* text = group.text->data() + group.spans[parsed.first].start;
  prefetch_line(text);
  prefetch_line(text + 64);
}

// Appends "_id" and "_parent_id" of the `rows` rows of `group` from `first`
// on under `identity`, each text after `prefix`. Child rows come in runs
// under one parent: a row whose parent key values are the previous row's
// (its parent's message is the one before) takes the previous row's text
// without a digest; the first row of the table is always digested. Rows go
// in batches: their messages first, then the digests of the batch at once.
Expected<void, ArrowError> identity_columns(std::vector<arrow::Field>& fields, Columns& columns,
                                            const ParsedGroup& group, std::size_t first, std::size_t rows,
                                            const RowIdentity& identity, std::string_view prefix) {
  constexpr std::size_t kBatch = 256, kAhead = 8;
  if (!IdentifierColumn::fits(rows, prefix)) return unexpected(too_many_identifiers("_id"));
  KeyDigests ids_made(group.code, identity.keys);
  IdentifierColumn ids(rows, prefix);
  std::optional<KeyDigests> parents_made;
  std::optional<IdentifierColumn> parents;
  if (identity.parent_code) {
    parents_made.emplace(*identity.parent_code, identity.parent_keys);
    parents.emplace(rows, prefix);
  }
  // Per row of the batch: the message of its parent identifier, or
  // kRepeated when the row's parent is the row before's.
  std::vector<std::size_t> parent_message(kBatch);
  for (std::size_t start = 0; start < rows; start += kBatch) {
    const std::size_t end = std::min(rows, start + kBatch);
    ids_made.clear();
    if (parents) parents_made->clear();
    for (std::size_t r = start; r < end; ++r) {
      prefetch_row(group, first + r + kAhead);
      ids_made.add(group, first + r);  // message r - start
      if (parents) parent_message[r - start] = parents_made->add_unless_repeated(group, first + r);
    }
    ids_made.digest();
    if (parents) parents_made->digest();
    for (std::size_t r = start; r < end; ++r) {
      ids.put(r, ids_made.uuid(r - start));
      if (!parents) continue;
      const std::size_t message = parent_message[r - start];
      message == KeyDigests::kRepeated ? parents->copy(r, r - 1) : parents->put(r, parents_made->uuid(message));
    }
  }
  fields.push_back({"_id", DataType::utf8(), true});
  columns.push_back(ids.finish());
  fields.push_back({"_parent_id", DataType::utf8(), true});
  columns.push_back(parents ? parents->finish() : null_text_column(rows));
  return Ok{};
}

TableResult one_batch_table(std::vector<arrow::Field> fields, Columns columns, std::int64_t rows) {
  auto schema = std::make_shared<const arrow::Schema>(arrow::Schema{std::move(fields)});
  auto batch = arrow::RecordBatch::make(schema, std::move(columns), rows);
  if (!batch) return unexpected(std::move(batch).error());
  auto table = arrow::Table::make(schema, {std::move(*batch)});
  if (!table) return unexpected(std::move(table).error());
  return std::make_shared<const arrow::Table>(std::move(*table));
}

}  // namespace

TableResult typed_group_table(const FileDictOverlay& dict, const ParsedGroup& group,
                              const TypedTableOptions& options) {
  const std::size_t first = std::min(options.first_row, group.rows.size());
  const std::size_t rows = std::min(options.row_count, group.rows.size() - first);
  const std::span<const ParsedRow> range = std::span(group.rows).subspan(first, rows);
  std::vector<arrow::Field> fields;
  Columns columns;

  if (options.with_keys) {
    if (const std::optional<RowIdentity> identity = row_identity(dict, group)) {
      if (auto ok = identity_columns(fields, columns, group, first, rows, *identity, options.key_prefix); !ok)
        return unexpected(std::move(ok).error());
    }
  }

  if (auto ok = arrow_cols(fields, columns, group.headings, group.types, group.units, rows, group, first); !ok)
    return unexpected(std::move(ok).error());

  if (options.line_numbers) {
    arrow::FixedWidthBuilder<std::int64_t> lines(DataType::int64());
    lines.reserve(static_cast<std::int64_t>(rows));
    for (const ParsedRow& row : range) lines.append(row.line);
    fields.push_back({"_line", DataType::int64(), false});
    columns.push_back(lines.finish());
  }

  if (options.content_hash) {
    if (!IdentifierColumn::fits(rows)) return unexpected(too_many_identifiers("_content_hash"));
    std::vector<ContentEntry> entries(group.headings.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      entries[i] = ContentEntry{group.headings[i], field_at(group.units, i), field_at(group.types, i), {}};
    RowContentHasher hasher(group.code, entries);
    std::vector<std::string_view> cells(entries.size());
    IdentifierColumn hashes(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const ParsedRow& row = range[r];
      for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = cell_text(group, row, static_cast<std::uint32_t>(i)).value_or(std::string_view());
      hashes.put(r, hasher.hash(cells));
    }
    fields.push_back({"_content_hash", DataType::utf8(), false});
    columns.push_back(hashes.finish());
  }
  return one_batch_table(std::move(fields), std::move(columns), static_cast<std::int64_t>(rows));
}

TableResult compat_group_table(const ParsedGroup& group) {
  const std::size_t k = group.headings.size();
  const std::int64_t rows = rows_of(group) + 2;
  std::vector<arrow::Field> fields;
  Columns columns;
  fields.reserve(k + 1);
  columns.reserve(k + 1);

  arrow::Utf8Builder tags;
  tags.reserve(rows, static_cast<std::size_t>(rows) * 4);
  (void)tags.append("UNIT");
  (void)tags.append("TYPE");
  for (std::size_t r = 0; r < group.rows.size(); ++r) (void)tags.append("DATA");  // 4 bytes a row
  fields.push_back({"HEADING", DataType::utf8(), false});
  columns.push_back(tags.finish());

  // Filled row by row, the way the cells lie in the document's text.
  std::vector<arrow::Utf8Builder> cells(k);
  Expected<void, ArrowError> ok;
  std::size_t failed = 0;
  for (std::size_t i = 0; ok && i < k; ++i) {
    failed = i;
    cells[i].reserve(rows, static_cast<std::size_t>(rows) * 8);
    ok = cells[i].append(field_at(group.units, i));
    if (ok) ok = cells[i].append(field_at(group.types, i));
  }
  const std::string_view text = *group.text;
  for (std::size_t r = 0; ok && r < group.rows.size(); ++r) {
    const ParsedRow& row = group.rows[r];
    const Span* spans = row_spans(group, row);
    for (std::size_t i = 0; ok && i < k; ++i) {
      failed = i;
      ok = cells[i].append(i < row.count ? text.substr(spans[i].start, spans[i].end - spans[i].start)
                                         : std::string_view());
    }
  }
  if (!ok) {
    ok.error().index = static_cast<std::int64_t>(failed + 1);
    ok.error().name = "c" + std::to_string(failed);
    return unexpected(std::move(ok).error());
  }
  for (std::size_t i = 0; i < k; ++i) {
    fields.push_back({"c" + std::to_string(i), DataType::utf8(), false});
    columns.push_back(cells[i].finish());
  }
  return one_batch_table(std::move(fields), std::move(columns), rows);
}

bool is_row_identity_column(std::string_view name) {
  return name == "_id" || name == "_parent_id" || name == "_content_hash";
}

TableResult without_row_identities(std::shared_ptr<const arrow::Table> table) {
  const std::vector<arrow::Field>& fields = table->schema()->fields;
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < fields.size(); ++c) {
    if (!is_row_identity_column(fields[c].name)) kept.push_back(c);
  }
  if (kept.size() == fields.size()) return table;
  auto schema = std::make_shared<arrow::Schema>();
  for (const std::size_t c : kept) schema->fields.push_back(fields[c]);
  std::vector<arrow::RecordBatch> batches;
  batches.reserve(table->batches().size());
  for (const arrow::RecordBatch& batch : table->batches()) {
    Columns columns;
    for (const std::size_t c : kept) columns.push_back(batch.columns()[c]);
    auto made = arrow::RecordBatch::make(schema, std::move(columns), batch.num_rows());
    if (!made) return unexpected(std::move(made).error());
    batches.push_back(std::move(*made));
  }
  auto made = arrow::Table::make(std::move(schema), std::move(batches));
  if (!made) return unexpected(std::move(made).error());
  return std::make_shared<const arrow::Table>(std::move(*made));
}

}  // namespace borelith::py
