#include "group_tables.h"

#include <string>
#include <string_view>
#include <vector>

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

// Appends one Utf8 column whose row r holds the identifier text of
// `value(r)`, or null where that gives none.
template <class Value>
void identifier_column(std::vector<arrow::Field>& fields, Columns& columns, const char* name, std::int64_t rows,
                       bool nullable, Value value) {
  arrow::Utf8Builder b;
  b.reserve(rows, static_cast<std::size_t>(rows) * kUuidTextLength);
  char text[kUuidTextLength];
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::optional<ContentHash> id = value(static_cast<std::size_t>(r));
    if (!id) {
      b.append_null();
      continue;
    }
    write_uuid_text(*id, text);
    (void)b.append(std::string_view(text, kUuidTextLength));  // 36 bytes a row stay far below the limit
  }
  fields.push_back({name, DataType::utf8(), nullable});
  columns.push_back(b.finish());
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

TableResult typed_group_table(const ParsedFile& doc, const ParsedGroup& group, bool content_hash, bool with_keys) {
  const std::int64_t rows = rows_of(group);
  std::vector<arrow::Field> fields;
  Columns columns;

  if (with_keys) {
    if (const std::optional<RowIdentity> identity = row_identity(doc, group)) {
      KeyDigest digest;  // one for the whole table
      std::vector<std::string_view> values;
      identifier_column(fields, columns, "_id", rows, true, [&](std::size_t r) -> std::optional<ContentHash> {
        row_key_values(identity->keys, r, group, values);
        return digest.uuid(group.code, identity->keys, values);
      });
      // Child rows come in runs under one parent: a row whose parent key
      // values are the previous row's shares its identifier.
      std::vector<std::string_view> previous;
      ContentHash previous_id{};
      identifier_column(fields, columns, "_parent_id", rows, true, [&](std::size_t r) -> std::optional<ContentHash> {
        if (!identity->parent_code) return std::nullopt;
        row_key_values(identity->parent_keys, r, group, values);
        if (r == 0 || values != previous) {
          previous_id = digest.uuid(*identity->parent_code, identity->parent_keys, values);
          previous.swap(values);
        }
        return previous_id;
      });
    }
  }

  if (auto ok = arrow_cols(fields, columns, group.headings, group.types, group.units, group.rows.size(), group); !ok)
    return unexpected(std::move(ok).error());

  if (content_hash) {
    std::vector<ContentEntry> entries(group.headings.size());
    identifier_column(fields, columns, "_content_hash", rows, false, [&](std::size_t r) -> std::optional<ContentHash> {
      const ParsedRow& row = group.rows[r];
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto cell = cell_text(group, row, static_cast<std::uint32_t>(i));
        entries[i] = ContentEntry{group.headings[i], field_at(group.units, i), field_at(group.types, i),
                                  cell.value_or(std::string_view())};
      }
      return row_content_hash(group.code, entries);
    });
  }
  return one_batch_table(std::move(fields), std::move(columns), rows);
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

}  // namespace borelith::py
