#include "compat_emit.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include <borelith/platform/arrow_value_text.h>

namespace borelith::py {
namespace {

using arrow::Array;
using arrow::TypeId;

// The cells of one column of one batch, as text.
class CompatColumn {
 public:
  explicit CompatColumn(std::shared_ptr<const Array> array) : array_(std::move(array)) {
    switch (array_->type().id) {
      case TypeId::Boolean:
      case TypeId::Int8:
      case TypeId::Int16:
      case TypeId::Int32:
      case TypeId::Int64:
      case TypeId::UInt8:
      case TypeId::UInt16:
      case TypeId::UInt32:
      case TypeId::UInt64:
      case TypeId::Float32:
      case TypeId::Float64:
      case TypeId::Utf8:
      case TypeId::LargeUtf8: break;
      default: text_.emplace(array_);
    }
  }

  const Array& array() const { return *array_; }

  // The text of row r, valid until the next call.
  Expected<std::string_view, arrow::ValueTextError> cell(std::int64_t r) {
    const Array& a = *array_;
    if (text_) {
      if (text_->is_null(r)) return std::string_view();
      scratch_.clear();
      if (auto ok = text_->append(scratch_, r); !ok) return unexpected(std::move(ok).error());
      return std::string_view(scratch_);
    }
    if (!a.is_valid(r)) return std::string_view();
    switch (a.type().id) {
      case TypeId::Utf8: return a.utf8_at(r);
      case TypeId::LargeUtf8: return a.large_utf8_at(r);
      case TypeId::Boolean: return std::string_view(a.bool_at(r) ? "True" : "False");
      case TypeId::Int8: return digits(a.value_at<std::int8_t>(r));
      case TypeId::Int16: return digits(a.value_at<std::int16_t>(r));
      case TypeId::Int32: return digits(a.value_at<std::int32_t>(r));
      case TypeId::Int64: return digits(a.value_at<std::int64_t>(r));
      case TypeId::UInt8: return digits(a.value_at<std::uint8_t>(r));
      case TypeId::UInt16: return digits(a.value_at<std::uint16_t>(r));
      case TypeId::UInt32: return digits(a.value_at<std::uint32_t>(r));
      case TypeId::UInt64: return digits(a.value_at<std::uint64_t>(r));
      case TypeId::Float32: return float_text(a.value_at<float>(r));
      default: return float_text(a.value_at<double>(r));
    }
  }

 private:
  template <class Int>
  std::string_view digits(Int v) {
    const auto end = std::to_chars(digits_, digits_ + sizeof digits_, v).ptr;
    return std::string_view(digits_, static_cast<std::size_t>(end - digits_));
  }

  // "3.0" for a whole number below 1e16 in magnitude, else the shortest
  // positional text of the 64-bit value.
  std::string_view float_text(double v) {
    scratch_.clear();
    arrow::append_float64_text(scratch_, v);
    if (std::isfinite(v) && std::fabs(v) < 1e16 && v == std::trunc(v)) scratch_ += ".0";
    return scratch_;
  }

  std::shared_ptr<const Array> array_;
  std::optional<arrow::ValueText> text_;  // the types without a text rule of their own
  std::string scratch_;
  char digits_[24];
};

Expected<void, EmitError> write_group(RecordSink& sink, const GroupTable& group, bool first) {
  if (auto ok = write_group_start(sink, group.code, first); !ok) return ok;
  const auto& fields = group.table->schema()->fields;
  std::vector<std::string_view> record;
  record.reserve(fields.size());
  for (const auto& f : fields) record.push_back(f.name);
  if (auto ok = write_quoted_record(sink, record); !ok) return ok;

  std::int64_t row = 0;  // in the whole table
  for (const arrow::RecordBatch& batch : group.table->batches()) {
    std::vector<CompatColumn> columns;
    columns.reserve(batch.columns().size());
    for (const auto& c : batch.columns()) columns.emplace_back(c);
    for (std::int64_t r = 0; r < batch.num_rows(); ++r, ++row) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        auto text = columns[c].cell(r);
        if (!text)
          return unexpected(EmitError::value_without_text(group.code, fields[c].name,
                                                          columns[c].array().type().to_string(), row,
                                                          text.error().message));
        record[c] = *text;
      }
      if (auto ok = write_quoted_record(sink, record); !ok) return ok;
    }
  }
  return Ok{};
}

}  // namespace

Expected<void, EmitError> write_compat_groups(RecordSink& sink, std::span<const GroupTable> tables) {
  for (std::size_t i = 0; i < tables.size(); ++i)
    if (auto ok = write_group(sink, tables[i], i == 0); !ok) return ok;
  if (tables.empty()) return Ok{};
  return sink.append("\r\n");  // the empty line after the last group
}

}  // namespace borelith::py
