/*
 * Builds record batches and tables only after checking their parts against a schema.
 * RecordBatch::make checks each column's type, length and nulls against its field. Table::make
 * checks that each batch carries a schema equal to the table's. Both return the first failure as
 * an ArrowError, and otherwise move their inputs into the new object.
 */
#include <borelith/platform/arrow_table.h>

namespace borelith::arrow {

// Checks the column count first, then each column in order, stopping at the first mismatch. The
// schema and every column are dereferenced, so none may be null.
Expected<RecordBatch, ArrowError> RecordBatch::make(std::shared_ptr<const Schema> schema,
                                                    std::vector<std::shared_ptr<const Array>> columns,
                                                    std::int64_t num_rows) {
  const auto& fields = schema->fields;
  if (columns.size() != fields.size()) {
    ArrowError e{ArrowError::Kind::ColumnCount};
    e.got = static_cast<std::int64_t>(columns.size());
    e.expected = static_cast<std::int64_t>(fields.size());
    return unexpected(std::move(e));
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Array& column = *columns[i];
    const Field& field = fields[i];
    // Built before the checks so that every kind of error carries this column's index and field
    // name.
    ArrowError e{ArrowError::Kind::ColumnType, static_cast<std::int64_t>(i), field.name};
    if (!(column.type() == field.type)) {
      e.got_type = column.type().to_string();
      e.expected_type = field.type.to_string();
      return unexpected(std::move(e));
    }
    if (column.length() != num_rows) {
      e.kind = ArrowError::Kind::ColumnLength;
      e.got = column.length();
      e.expected = num_rows;
      return unexpected(std::move(e));
    }
    if (!field.nullable && column.null_count() != 0) {
      e.kind = ArrowError::Kind::NullInNonNullable;
      e.got = column.null_count();
      return unexpected(std::move(e));
    }
  }
  RecordBatch batch;
  batch.schema_ = std::move(schema);
  batch.num_rows_ = num_rows;
  batch.columns_ = std::move(columns);
  return batch;
}

namespace {

// Equal when the fields match pairwise and in order by name, type and nullability.
bool same_schema(const Schema& a, const Schema& b) {
  if (a.fields.size() != b.fields.size()) return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const Field& x = a.fields[i];
    const Field& y = b.fields[i];
    if (x.name != y.name || !(x.type == y.type) || x.nullable != y.nullable) return false;
  }
  return true;
}

}  // namespace

Expected<Table, ArrowError> Table::make(std::shared_ptr<const Schema> schema, std::vector<RecordBatch> batches) {
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // A batch that shares the table's schema pointer skips the field comparison. An empty batch
    // list is accepted.
    if (batches[i].schema() != schema && !same_schema(*batches[i].schema(), *schema))
      return unexpected(ArrowError{ArrowError::Kind::SchemaMismatch, static_cast<std::int64_t>(i)});
  }
  Table table;
  table.schema_ = std::move(schema);
  table.batches_ = std::move(batches);
  return table;
}

// Sums rows over all batches, giving zero when there are none.
std::int64_t Table::num_rows() const {
  std::int64_t n = 0;
  for (const auto& b : batches_) n += b.num_rows();
  return n;
}

}  // namespace borelith::arrow
