#include <borelith/parse/text.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/arrow_cols.h>
#include <borelith/types/datetime.h>
#include <borelith/types/number.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace borelith {
namespace {

using arrow::DataType;
using arrow::TimeUnit;

// How a column reads its cells.
enum class Reading : std::uint8_t { TimeOfDay, DateTime, Integer, Decimal, Bool, Text };

std::optional<double> read_decimal(std::string_view t) {
  const auto v = parse_number(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// One column being filled: cells arrive row by row, trimmed, none for a
// cell the row does not have. Fixed-width entries are null for an empty
// cell or one that does not read under the column's type.
class ColumnBuilder {
 public:
  ColumnBuilder(std::string_view type, std::string_view unit) : unit_(unit) {
    switch (type_category(type).value_or(TypeCategory::String)) {
      case TypeCategory::Datetime:
        if (is_time_of_day_code(unit)) {
          reading_ = Reading::TimeOfDay;
          ints_.emplace(DataType::time64(TimeUnit::Micro));
        } else {
          reading_ = Reading::DateTime;
          ints_.emplace(DataType::timestamp(TimeUnit::Micro));
          const DtFormatCheck format = is_dt_format(unit);
          year_or_month_ = format.is_format && (format.trimmed_length == 4 || format.trimmed_length == 7);
        }
        break;
      case TypeCategory::Integer:
        reading_ = Reading::Integer;
        ints_.emplace(DataType::int64());
        break;
      case TypeCategory::Decimal:
        reading_ = Reading::Decimal;
        doubles_.emplace(DataType::float64());
        break;
      case TypeCategory::Bool:
        reading_ = Reading::Bool;
        break;
      default:
        reading_ = Reading::Text;
    }
  }

  bool is_text() const { return reading_ == Reading::Text; }

  void reserve(std::int64_t rows, std::size_t text_bytes) {
    if (ints_) ints_->reserve(rows);
    if (doubles_) doubles_->reserve(rows);
    if (reading_ == Reading::Bool) bools_.reserve(rows);
    if (reading_ == Reading::Text) text_.reserve(rows, text_bytes);
  }

  // A cell the row has. Fails only for a text column past what 32-bit
  // offsets address. (The cell comes as a plain view, never wrapped: this
  // runs once a cell, and a wrapped view went through memory on every call.)
  Expected<void, arrow::ArrowError> append(std::string_view cell) {
    switch (reading_) {
      case Reading::TimeOfDay:
        append_int(cell, [](std::string_view t) -> std::optional<std::int64_t> {
          const auto tod = parse_time_of_day(t);
          if (!tod) return std::nullopt;
          return microseconds_since_midnight(*tod);
        });
        break;
      case Reading::DateTime:
        append_int(cell, [this](std::string_view t) -> std::optional<std::int64_t> {
          // Only "yyyy" and "yyyy-mm" read otherwise than parse_datetime.
          const auto dt = year_or_month_ ? parse_datetime_for_format(t, unit_) : parse_datetime(t);
          if (!dt) return std::nullopt;
          return unix_microseconds(*dt);
        });
        break;
      case Reading::Integer:
        append_int(cell, parse_integer_value);
        break;
      case Reading::Decimal: {
        const auto v = !cell.empty() ? read_decimal(cell) : std::nullopt;
        v ? doubles_->append(*v) : doubles_->append_null();
        break;
      }
      case Reading::Bool: {
        const auto v = parse_ags_bool(cell);
        v ? bools_.append(*v) : bools_.append_null();
        break;
      }
      case Reading::Text:
        if (cell.empty()) {
          text_.append_null();
          break;
        }
        return text_.append(cell);
    }
    return Ok{};
  }

  // A cell the row does not have: null whatever the type.
  void append_missing() {
    if (ints_) {
      ints_->append_null();
    } else if (doubles_) {
      doubles_->append_null();
    } else if (reading_ == Reading::Bool) {
      bools_.append_null();
    } else {
      text_.append_null();
    }
  }

  std::shared_ptr<const arrow::Array> finish() {
    if (ints_) return ints_->finish();
    if (doubles_) return doubles_->finish();
    if (reading_ == Reading::Bool) return bools_.finish();
    return text_.finish();
  }

 private:
  template <class Read>
  void append_int(std::string_view cell, Read read) {
    const auto v = !cell.empty() ? read(cell) : std::nullopt;
    v ? ints_->append(*v) : ints_->append_null();
  }

  Reading reading_ = Reading::Text;
  std::string_view unit_;  // trimmed
  bool year_or_month_ = false;
  std::optional<arrow::FixedWidthBuilder<std::int64_t>> ints_;
  std::optional<arrow::FixedWidthBuilder<double>> doubles_;
  arrow::BooleanBuilder bools_;
  arrow::Utf8Builder text_;
};

}  // namespace

Expected<void, arrow::ArrowError> arrow_cols(std::vector<arrow::Field>& fields,
                                             std::vector<std::shared_ptr<const arrow::Array>>& columns,
                                             std::span<const std::string> headings,
                                             std::span<const std::string> types,
                                             std::span<const std::string> units, std::size_t row_count,
                                             const ParsedGroup& group, std::size_t first_row) {
  const std::size_t k = headings.size();
  std::vector<ColumnBuilder> builders;
  builders.reserve(k);
  for (std::size_t i = 0; i < k; ++i)
    builders.emplace_back(i < types.size() ? std::string_view(types[i]) : std::string_view("X"),
                          i < units.size() ? trim_white_space(units[i]) : std::string_view());

  // The rows a table reads (entry r is row first_row + r), and for each the
  // cells it has: at most `count`, and none past the group's spans.
  const std::span<const ParsedRow> rows =
      std::span(group.rows).subspan(std::min(first_row, group.rows.size()));
  const std::size_t stored = std::min(row_count, rows.size());
  const auto cells_of = [&](const ParsedRow& row) -> std::size_t {
    if (row.first >= group.spans.size()) return 0;
    return std::min<std::size_t>({row.count, group.spans.size() - row.first, k});
  };

  // Text columns take their bytes at once: an upper bound from the spans.
  std::vector<std::size_t> text_columns;
  for (std::size_t i = 0; i < k; ++i)
    if (builders[i].is_text()) text_columns.push_back(i);
  std::vector<std::size_t> text_bytes(k, 0);
  if (!text_columns.empty()) {
    for (std::size_t r = 0; r < stored; ++r) {
      const ParsedRow& row = rows[r];
      const Span* spans = group.spans.data() + row.first;
      const std::size_t n = cells_of(row);
      for (const std::size_t i : text_columns) {
        if (i >= n) break;
        text_bytes[i] += spans[i].end - spans[i].start;
      }
    }
  }
  for (std::size_t i = 0; i < k; ++i) builders[i].reserve(static_cast<std::int64_t>(row_count), text_bytes[i]);

  // Filled row by row, the way the cells lie in the document's text, so
  // that the text and the spans are read once, in order.
  const std::string_view text = group.text ? std::string_view(*group.text) : std::string_view();
  for (std::size_t r = 0; r < row_count; ++r) {
    const Span* spans = nullptr;
    std::size_t n = 0;
    if (r < stored) {
      spans = group.spans.data() + rows[r].first;
      n = cells_of(rows[r]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view cell = trim_white_space(text.substr(spans[i].start, spans[i].end - spans[i].start));
      if (auto ok = builders[i].append(cell); !ok) {
        ok.error().index = static_cast<std::int64_t>(i);
        ok.error().name = headings[i];
        return unexpected(std::move(ok.error()));
      }
    }
    for (std::size_t i = n; i < k; ++i) builders[i].append_missing();
  }

  for (std::size_t i = 0; i < k; ++i) {
    std::shared_ptr<const arrow::Array> column = builders[i].finish();
    fields.push_back({headings[i], column->type(), true});
    columns.push_back(std::move(column));
  }
  return Ok{};
}

}  // namespace borelith
