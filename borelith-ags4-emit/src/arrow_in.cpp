// Groups handed in as Arrow tables: each column's UNIT and TYPE resolved,
// each value turned into the text of its DATA cell, and the two entries
// that emit such groups.
#include <borelith/parse/text.h>
#include <borelith/platform/arrow_value_text.h>
#include <borelith/types/datetime.h>

#include "emit_state_internal.h"

#include <cmath>

namespace borelith {
namespace {

using arrow::Array;
using arrow::TypeId;

bool is_temporal(TypeId id) {
  return id == TypeId::Timestamp || id == TypeId::Date32 || id == TypeId::Date64 || id == TypeId::Time32 ||
         id == TypeId::Time64;
}

// The caller's text of each heading, aligned with the headings; none when
// the caller gave no map for the group.
std::optional<std::vector<std::string>> caller_list(const std::optional<HeadingTexts>& map,
                                                    std::span<const std::string> headings) {
  if (!map) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(headings.size());
  for (const std::string& heading : headings) {
    const auto it = map->find(heading);
    out.push_back(it == map->end() ? std::string() : it->second);
  }
  return out;
}

// Writes one column of one batch as the cells of the rows from `first`.
class ColumnWriter {
 public:
  // `array` is one batch's column; `first_row` the table row of its first
  // value.
  ColumnWriter(std::string_view code, std::string_view heading, std::string_view type, std::string_view unit,
               const Array& array, std::size_t first_row)
      : code_(code), heading_(heading), render_(type), array_(array), first_row_(first_row) {
    if (is_temporal(array.type().id) && !is_blank(unit)) datetime_format_ = unit;
  }

  Expected<void, EmitError> append_to(std::span<std::vector<std::string>> rows) const {
    switch (array_.type().id) {
      case TypeId::Boolean:
        return each(rows, [&](std::int64_t i) { return render_.boolean(array_.bool_at(i)); });
      case TypeId::Int8: return signed_cells<std::int8_t>(rows);
      case TypeId::Int16: return signed_cells<std::int16_t>(rows);
      case TypeId::Int32: return signed_cells<std::int32_t>(rows);
      case TypeId::Int64: return signed_cells<std::int64_t>(rows);
      case TypeId::UInt8: return unsigned_cells<std::uint8_t>(rows);
      case TypeId::UInt16: return unsigned_cells<std::uint16_t>(rows);
      case TypeId::UInt32: return unsigned_cells<std::uint32_t>(rows);
      // Every digit of a value beyond the signed range is kept.
      case TypeId::UInt64: return unsigned_cells<std::uint64_t>(rows);
      // A Float32 is written from its exact widening to 64 bits.
      case TypeId::Float32: return real_cells<float>(rows);
      case TypeId::Float64: return real_cells<double>(rows);
      case TypeId::Utf8:
        return each(rows, [&](std::int64_t i) { return std::string(array_.utf8_at(i)); });
      case TypeId::LargeUtf8:
        return each(rows, [&](std::int64_t i) { return std::string(array_.large_utf8_at(i)); });
      default:
        return formatted_cells(rows);
    }
  }

 private:
  // Null slots are empty cells; every other slot is make(i).
  template <class Make>
  Expected<void, EmitError> each(std::span<std::vector<std::string>> rows, Make make) const {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto i = static_cast<std::int64_t>(r);
      if (array_.is_valid(i)) {
        rows[r].push_back(make(i));
      } else {
        rows[r].emplace_back();
      }
    }
    return {};
  }

  template <class T>
  Expected<void, EmitError> signed_cells(std::span<std::vector<std::string>> rows) const {
    return each(rows, [&](std::int64_t i) {
      const auto v = static_cast<std::int64_t>(array_.value_at<T>(i));
      return render_.integer(v < 0, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    });
  }

  template <class T>
  Expected<void, EmitError> unsigned_cells(std::span<std::vector<std::string>> rows) const {
    return each(rows, [&](std::int64_t i) { return render_.integer(false, array_.value_at<T>(i)); });
  }

  // NaN and the infinities are empty cells, as nulls are.
  template <class T>
  Expected<void, EmitError> real_cells(std::span<std::vector<std::string>> rows) const {
    return each(rows, [&](std::int64_t i) {
      const double v = static_cast<double>(array_.value_at<T>(i));
      return std::isfinite(v) ? render_.real(v) : std::string();
    });
  }

  Expected<void, EmitError> formatted_cells(std::span<std::vector<std::string>> rows) const {
    // The formatter holds the array it formats; this one is borrowed for
    // the call, so it is handed over with an owner that frees nothing.
    const arrow::ValueText text(std::shared_ptr<const Array>(std::shared_ptr<const Array>(), &array_));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto i = static_cast<std::int64_t>(r);
      std::string cell;
      if (!text.is_null(i)) {
        if (auto appended = text.append(cell, i); !appended) {
          return unexpected(EmitError::value_without_text(code_, heading_, array_.type().to_string(),
                                                          static_cast<std::int64_t>(first_row_ + r),
                                                          appended.error().message));
        }
        if (datetime_format_) {
          if (auto fitted = datetime_text_for_format(cell, *datetime_format_)) cell = std::move(*fitted);
        }
      }
      rows[r].push_back(std::move(cell));
    }
    return {};
  }

  std::string_view code_;
  std::string_view heading_;
  ValueRenderer render_;
  const Array& array_;
  std::size_t first_row_;
  std::optional<std::string_view> datetime_format_;
};

}  // namespace

Expected<GroupMatrix, EmitError> arrow_column_strings(GroupTableInput input, const DictView& view) {
  GroupMatrix out;
  out.code = std::move(input.code);
  const arrow::Table& table = *input.table;
  for (const arrow::Field& field : table.schema()->fields) out.headings.push_back(field.name);
  const auto units = caller_list(input.units, out.headings);
  const auto types = caller_list(input.types, out.headings);
  UnitsAndTypes resolved = resolve_unit_type(out.code, out.headings, units ? &*units : nullptr,
                                             types ? &*types : nullptr, view);
  out.units = std::move(resolved.units);
  out.types = std::move(resolved.types);

  const std::size_t width = out.headings.size();
  out.rows.resize(static_cast<std::size_t>(table.num_rows()));
  std::size_t first = 0;
  for (const arrow::RecordBatch& batch : table.batches()) {
    const auto rows = std::span(out.rows).subspan(first, static_cast<std::size_t>(batch.num_rows()));
    for (auto& row : rows) row.reserve(width);
    for (std::size_t c = 0; c < width; ++c) {
      const ColumnWriter column(out.code, out.headings[c], out.types[c], out.units[c], *batch.columns()[c], first);
      if (auto written = column.append_to(rows); !written) return unexpected(std::move(written).error());
    }
    first += rows.size();
  }
  return out;
}

namespace {

// The inputs as the emit's group source: each converted when its turn
// comes and released with it; a DICT input read ahead is converted from a
// copy that shares its buffers.
GroupSource table_source(std::vector<GroupTableInput>& inputs, const DictView& view) {
  return GroupSource{
      inputs.size(),
      [&inputs](std::size_t i) -> std::string_view { return inputs[i].code; },
      [&inputs, &view](std::size_t i, bool keep) {
        return arrow_column_strings(keep ? inputs[i] : std::move(inputs[i]), view);
      },
  };
}

}  // namespace

Expected<EmitOutcome, EmitError> emit_from_arrow(std::vector<GroupTableInput> inputs, const EmitOptions& options) {
  const DictView view = emit_view(options);
  EmitState state(options, view);
  if (auto fed = feed_groups(state, table_source(inputs, view)); !fed) return unexpected(std::move(fed).error());
  inputs.clear();
  return assemble_document(std::move(state));
}

Expected<std::string, EmitError> emit_from_arrow_unchecked(std::vector<GroupTableInput> inputs, DictVersion edition) {
  EmitOptions options;
  options.mode = EmitMode::Report;
  options.edition = edition;
  const DictView view = emit_view(options);
  EmitState state(options, view);
  state.records_document = false;
  if (auto fed = feed_groups(state, table_source(inputs, view)); !fed) return unexpected(std::move(fed).error());
  inputs.clear();
  return write_text(std::move(state));
}

}  // namespace borelith
