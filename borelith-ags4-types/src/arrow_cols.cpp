#include <borelith/parse/text.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/arrow_cols.h>
#include <borelith/types/datetime.h>
#include <borelith/types/number.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace borelith {
namespace {

using arrow::DataType;
using arrow::TimeUnit;

// The cells of one column, trimmed; none for a cell the row does not have.
class ColumnCells {
 public:
  ColumnCells(const ParsedGroup& group, std::size_t column) : group_(group), column_(column) {}

  std::optional<std::string_view> trimmed(std::size_t row) const {
    if (row >= group_.rows.size()) return std::nullopt;
    const auto cell = cell_text(group_, group_.rows[row], static_cast<std::uint32_t>(column_));
    if (!cell) return std::nullopt;
    return trim_white_space(*cell);
  }

  // An upper bound of the column's text bytes, from the spans alone.
  std::size_t raw_bytes() const {
    std::size_t n = 0;
    for (const ParsedRow& row : group_.rows) {
      if (column_ >= row.count || row.first + column_ >= group_.spans.size()) continue;
      const Span& s = group_.spans[row.first + column_];
      n += s.end - s.start;
    }
    return n;
  }

 private:
  const ParsedGroup& group_;
  std::size_t column_;
};

// Fills a fixed-width column: `read` gives the entry of one non-empty
// trimmed cell, or none for null.
template <class T, class Read>
std::shared_ptr<const arrow::Array> fixed_column(DataType type, const ColumnCells& cells, std::size_t rows,
                                                 Read read) {
  arrow::FixedWidthBuilder<T> b(std::move(type));
  b.reserve(static_cast<std::int64_t>(rows));
  for (std::size_t r = 0; r < rows; ++r) {
    const auto cell = cells.trimmed(r);
    std::optional<T> v;
    if (cell && !cell->empty()) v = read(*cell);
    v ? b.append(*v) : b.append_null();
  }
  return b.finish();
}

std::optional<double> read_decimal(std::string_view t) {
  const auto v = parse_number(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace

Expected<void, arrow::ArrowError> arrow_cols(std::vector<arrow::Field>& fields,
                                             std::vector<std::shared_ptr<const arrow::Array>>& columns,
                                             std::span<const std::string> headings,
                                             std::span<const std::string> types,
                                             std::span<const std::string> units, std::size_t row_count,
                                             const ParsedGroup& group) {
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const std::string_view type = i < types.size() ? std::string_view(types[i]) : std::string_view("X");
    const std::string_view unit = i < units.size() ? trim_white_space(units[i]) : std::string_view();
    const ColumnCells cells(group, i);
    std::shared_ptr<const arrow::Array> column;

    switch (type_category(type).value_or(TypeCategory::String)) {
      case TypeCategory::Datetime:
        if (is_time_of_day_code(unit)) {
          column = fixed_column<std::int64_t>(DataType::time64(TimeUnit::Micro), cells, row_count,
                                              [](std::string_view t) -> std::optional<std::int64_t> {
                                                const auto tod = parse_time_of_day(t);
                                                if (!tod) return std::nullopt;
                                                return microseconds_since_midnight(*tod);
                                              });
        } else {
          column = fixed_column<std::int64_t>(DataType::timestamp(TimeUnit::Micro), cells, row_count,
                                              [unit](std::string_view t) -> std::optional<std::int64_t> {
                                                const auto dt = parse_datetime_for_format(t, unit);
                                                if (!dt) return std::nullopt;
                                                return unix_microseconds(*dt);
                                              });
        }
        break;
      case TypeCategory::Integer:
        column = fixed_column<std::int64_t>(DataType::int64(), cells, row_count, parse_integer_value);
        break;
      case TypeCategory::Decimal:
        column = fixed_column<double>(DataType::float64(), cells, row_count, read_decimal);
        break;
      case TypeCategory::Bool: {
        arrow::BooleanBuilder b;
        b.reserve(static_cast<std::int64_t>(row_count));
        for (std::size_t r = 0; r < row_count; ++r) {
          const auto cell = cells.trimmed(r);
          const auto v = cell ? parse_ags_bool(*cell) : std::nullopt;
          v ? b.append(*v) : b.append_null();
        }
        column = b.finish();
        break;
      }
      default: {
        arrow::Utf8Builder b;
        b.reserve(static_cast<std::int64_t>(row_count), cells.raw_bytes());
        for (std::size_t r = 0; r < row_count; ++r) {
          const auto cell = cells.trimmed(r);
          if (!cell || cell->empty()) {
            b.append_null();
            continue;
          }
          if (auto ok = b.append(*cell); !ok) {
            ok.error().index = static_cast<std::int64_t>(i);
            ok.error().name = headings[i];
            return unexpected(std::move(ok.error()));
          }
        }
        column = b.finish();
      }
    }
    fields.push_back({headings[i], column->type(), true});
    columns.push_back(std::move(column));
  }
  return Ok{};
}

}  // namespace borelith
