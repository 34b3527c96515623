// Fields, schemas, record batches and tables: what the engine hands out as
// a typed table, and what it will take in.
#pragma once

#include <borelith/platform/arrow_array.h>
#include <borelith/platform/arrow_error.h>
#include <borelith/platform/expected.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace borelith::arrow {

struct Schema {
  std::vector<Field> fields;
};

// Columns of equal length under one schema; immutable once made.
class RecordBatch {
 public:
  // Checks one column per field, each of its field's type, `num_rows` long,
  // and without nulls where its field is not nullable.
  static Expected<RecordBatch, ArrowError> make(std::shared_ptr<const Schema> schema,
                                                std::vector<std::shared_ptr<const Array>> columns,
                                                std::int64_t num_rows);

  const std::shared_ptr<const Schema>& schema() const { return schema_; }
  std::int64_t num_rows() const { return num_rows_; }
  const std::vector<std::shared_ptr<const Array>>& columns() const { return columns_; }

 private:
  RecordBatch() = default;
  std::shared_ptr<const Schema> schema_;
  std::int64_t num_rows_ = 0;
  std::vector<std::shared_ptr<const Array>> columns_;
};

// A schema and the batches that share it.
class Table {
 public:
  // Refuses a batch whose schema is not the table's (SchemaMismatch).
  static Expected<Table, ArrowError> make(std::shared_ptr<const Schema> schema, std::vector<RecordBatch> batches);

  const std::shared_ptr<const Schema>& schema() const { return schema_; }
  const std::vector<RecordBatch>& batches() const { return batches_; }
  std::int64_t num_rows() const;

 private:
  Table() = default;
  std::shared_ptr<const Schema> schema_;
  std::vector<RecordBatch> batches_;
};

}  // namespace borelith::arrow
